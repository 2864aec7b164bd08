#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/status.h"
#include "kittest/row_name.h"
#include "kittest/scoped_env.h"
#include "kittest/with_ids.h"
#include "trust/trust.h"

namespace {

namespace fs = std::filesystem;

// The rows below expect this number in the text of the reason, so a change here has to be made
// there too.
constexpr uid_t kOtherUid = 65534;

// A fresh folder of root's, mode 0755, in the temporary folder.
class TrustTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root to make files of root's and of another user's";
        }
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/trust-test.XXXXXX";
        // mkdtemp replaces the six X's in place, hence the writable string. root_ is set only
        // after it succeeds, so a failure leaves TearDown nothing to remove.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
        // A refused folder above root_ would make the accepted cases fail and could let a refused
        // one pass for the wrong reason.
        if (const std::string why = trust::UntrustedReason(root_); !why.empty()) {
            GTEST_SKIP() << "the temporary folder itself is not root's: " << why;
        }
    }
    void TearDown() override {
        // TearDown also runs after a skipped or failed SetUp, when root_ may still be empty.
        if (!root_.empty()) {
            fs::remove_all(root_);
        }
    }

public:
    // Public because the row functions call it from outside the class. Missing parent folders are
    // made as root's; one that exists keeps its mode and owner, so a special folder must be made
    // with Dir first.
    fs::path File(const fs::path& rel, mode_t mode = 0644, uid_t owner = 0) {
        fs::path p = root_ / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
        // The umask cuts the mode of a new file: under 022 a 0666 file would come out as 0644, no
        // longer writable by others. chmod sets the exact bits.
        EXPECT_EQ(chmod(p.c_str(), mode), 0);
        EXPECT_EQ(lchown(p.c_str(), owner, 0), 0);
        return p;
    }
    fs::path Dir(const fs::path& rel, mode_t mode, uid_t owner = 0) {
        fs::path p = root_ / rel;
        fs::create_directories(p);
        EXPECT_EQ(chmod(p.c_str(), mode), 0);
        EXPECT_EQ(lchown(p.c_str(), owner, 0), 0);
        return p;
    }

private:
    fs::path root_;
};

TEST_F(TrustTest, FileOfRootsInRootsFoldersIsTrusted) {
    EXPECT_EQ(trust::UntrustedReason(File("lib/m.so")), "");
}

TEST_F(TrustTest, RootsStickyFolderWritableByAllIsTrusted) {
    // The sticky bit (01000) lets only root or an entry's owner rename or delete it here, so
    // others cannot replace m.so despite 0777.
    Dir("shared", 01777);
    EXPECT_EQ(trust::UntrustedReason(File("shared/m.so")), "");
}

TEST_F(TrustTest, RootsLinkInRootsFolderToRootsFileIsTrusted) {
    const fs::path target = File("lib/real.so");
    const fs::path link = Dir("d", 0755) / "m.so";
    fs::create_symlink(target, link);
    EXPECT_EQ(trust::UntrustedReason(link), "");
}

struct Row {
    const char* name;
    // Called in the test body, since the table is built before SetUp has made a folder to work in.
    std::function<fs::path(TrustTest&)> make;
    const char* expected;  // a part of the reason
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base.
class UntrustedPlace : public TrustTest, public ::testing::WithParamInterface<Row> {};

TEST_P(UntrustedPlace, IsReportedWithItsReason) {
    const fs::path p = GetParam().make(*this);
    const std::string why = trust::UntrustedReason(p);
    // A trusted path gives an empty reason, in which the fragment is not found, so the row fails.
    EXPECT_NE(why.find(GetParam().expected), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(
    Trust, UntrustedPlace,
    ::testing::Values(
        Row{"file_of_another_user", [](TrustTest& fx) { return fx.File("m.so", 0644, kOtherUid); },
            "is owned by uid 65534, not root"},
        Row{"file_writable_by_others", [](TrustTest& fx) { return fx.File("m.so", 0666); },
            "is writable by other users"},
        Row{"file_writable_by_group", [](TrustTest& fx) { return fx.File("m.so", 0664); },
            "is writable by its group"},
        Row{"folder_writable_by_others_without_sticky_bit",
            [](TrustTest& fx) {
                fx.Dir("open", 0777);
                return fx.File("open/m.so");
            },
            "the folder"},
        Row{"sticky_folder_of_another_user",
            [](TrustTest& fx) {
                fx.Dir("theirs", 01777, kOtherUid);
                return fx.File("theirs/m.so");
            },
            "is owned by uid 65534"},
        Row{"folder_of_another_user_higher_up",
            [](TrustTest& fx) {
                // Only this folder is the other user's; File then makes b and c as root's, so the
                // reason has to come from three levels above the file.
                fx.Dir("a", 0755, kOtherUid);
                return fx.File("a/b/c/m.so");
            },
            "is owned by uid 65534"},
        Row{"link_planted_by_another_user",
            [](TrustTest& fx) {
                const fs::path target = fx.File("real.so");
                fs::path link = fx.Dir("d", 0755) / "m.so";
                fs::create_symlink(target, link);
                // lchown changes the link itself; chown would follow it and give away real.so
                // instead.
                EXPECT_EQ(lchown(link.c_str(), kOtherUid, 0), 0);
                return link;
            },
            "is owned by uid 65534"},
        Row{"roots_link_into_a_folder_others_can_write",
            [](TrustTest& fx) {
                // The link, its folder and real.so are root's and closed to other writers, so only
                // the target's folder can give the reason.
                fx.Dir("open", 0777);
                const fs::path target = fx.File("open/real.so");
                fs::path link = fx.Dir("d", 0755) / "m.so";
                fs::create_symlink(target, link);
                return link;
            },
            "is writable by other users"},
        Row{"missing_file", [](TrustTest& fx) { return fx.Dir("d", 0755) / "absent.so"; },
            "cannot be examined"},
        Row{"relative_path", [](TrustTest&) { return fs::path("lib/m.so"); },
            "is not an absolute path"}),
    kittest::RowName());

// Which ids make a process privileged, what it then makes of a variable that names a place, and
// whether a window program may start.
struct IdsRow {
    const char* name;
    kittest::Ids ids;
    // True in the rows where a real id differs from its effective one, raised or lowered; root
    // with equal ids is not privileged.
    bool privileged;
};

class ProcessIds : public ::testing::TestWithParam<IdsRow> {};

TEST_P(ProcessIds, DecideWhetherPathVariablesAreBelievedAndWindowsStart) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to take up other ids";
    }
    const kittest::ScopedEnv place("VESKO_SIM_FILE", "/somewhere/p.sim");
    const IdsRow& row = GetParam();
    const int result = kittest::RunWithIds(row.ids, [] {
        const char* value = trust::PathVariable("VESKO_SIM_FILE");
        const bool honoured = value != nullptr && std::string(value) == "/somewhere/p.sim";
        const base::Status window = trust::WindowMayStart("pinscope");
        // A refusal says why and what to do instead, naming the program.
        const bool refusedWithReason =
            !window.IsOk() && window.Message().find("raised rights") != std::string::npos &&
            window.Message().find("join the group lp") != std::string::npos &&
            window.Message().find("making pinscope set-user-ID") != std::string::npos;
        return (trust::ProcessIsPrivileged() ? 2 : 0) | (honoured ? 1 : 0) |
               (window.IsOk() ? 0 : 4) | (refusedWithReason ? 8 : 0);
    });
    EXPECT_EQ(result, row.privileged ? 2 | 4 | 8 : 1)
        << "1: the variable was honoured; 2: privileged; 4: a window is refused; 8: with the "
           "reason and what to do";
}

INSTANTIATE_TEST_SUITE_P(
    Trust, ProcessIds,
    ::testing::Values(
        IdsRow{"root_with_its_own_ids", {0, 0, 0, 0}, false},
        IdsRow{"another_user_with_its_own_ids", {kOtherUid, kOtherUid, 65534, 65534}, false},
        IdsRow{"raised_effective_uid", {kOtherUid, 0, 65534, 65534}, true},
        IdsRow{"lowered_effective_uid", {0, kOtherUid, 0, 0}, true},
        IdsRow{"raised_effective_gid", {kOtherUid, kOtherUid, 65534, 0}, true}),
    kittest::RowName());

}  // namespace
