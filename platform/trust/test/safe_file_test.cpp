// The safe-file rules tried as an attacker would: uid 65534 plants links and files in a sticky
// folder, then the victim (root, or a plain account, uid 65533) changes a file there through the
// rules, in a process of its own. Whatever is planted and whatever the victim owns elsewhere must
// come through untouched, and the refusal must say what is wrong.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "kittest/as_account.h"
#include "kittest/row_name.h"
#include "kittest/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The reasons in kAttacks spell this uid out as 65534, so the two must agree.
constexpr uid_t kAttacker = kittest::kOtherAccount;

struct Victim {
    const char* name;
    uid_t uid;
};

// Root is tried because the kernel's sticky rule does not hold it back, so there the refusal must
// come from the rules under test; the plain account shows that they do not lean on root's powers.
const Victim kVictims[] = {{"root", 0}, {"plain_user", 65533}};

using kittest::Outcome;

// base/        root's, 0755, every account may pass
//   probe      the program under test
//   shared/    root's, sticky and writable by all (chmod 1777)
//   vault/     the victim's own folder, holding "secret" with "precious" in it
class SafeFileFixture {
public:
    // Must run as root, which alone can hand the vault to another account. A failed ASSERT only
    // leaves this function, but gtest then skips the test body.
    void Prepare(uid_t victim) {
        victim_ = victim;
        ASSERT_NO_THROW(base_ = kittest::MakePassableScratchFolder("safe-file"));
        fs::copy_file(SAFE_FILE_PROBE, base_ / "probe");
        ASSERT_EQ(::chmod((base_ / "probe").c_str(), 0755), 0);
        ASSERT_NO_THROW(kittest::MakeStickySharedFolder(base_ / "shared"));
        fs::create_directory(base_ / "vault");
        std::ofstream(base_ / "vault" / "secret") << "precious";
        ASSERT_EQ(::chown((base_ / "vault").c_str(), victim, victim), 0);
        ASSERT_EQ(::chown((base_ / "vault" / "secret").c_str(), victim, victim), 0);
        ASSERT_EQ(::chmod((base_ / "vault" / "secret").c_str(), 0644), 0);
    }

    // base_ is still empty when SetUp skipped, as gtest runs TearDown even then. The error code
    // keeps a failed removal from throwing.
    void Clean() const {
        std::error_code ignored;
        if (!base_.empty()) {
            fs::remove_all(base_, ignored);
        }
    }

    // What the attacker does, as the attacker.
    void Plant(const std::string& shell) const {
        const Outcome out = kittest::RunShellAs(kAttacker, base_, shell);
        ASSERT_EQ(out.status, 0) << "planting failed: " << shell << "\n" << out.errors;
    }

    // Runs the probe in its own process under the victim's uid, so the kernel judges its calls by
    // that account's rights. The default text is also passed for "remove", which ignores it.
    Outcome Act(const std::string& action, const std::string& target,
                const std::string& text = "victim's bytes") const {
        return kittest::RunAs(
            victim_, {(base_ / "probe").string(), action, (base_ / target).string(), text});
    }

    fs::path operator/(const std::string& rel) const { return base_ / rel; }
    uid_t Victim() const { return victim_; }

private:
    fs::path base_;
    uid_t victim_ = 0;
};

// One row of the table: plant sets the scene in a freshly prepared base folder, then the probe
// runs action on target and must fail with reason in its message.
struct Attack {
    const char* behaviour;
    const char* action;  // of the probe
    const char* target;  // below the base folder
    std::function<void(const SafeFileFixture&)> plant;
    const char* reason;  // a part of the refusal
    // The entry the attacker planted and that must stay as it was, if any.
    const char* planted;
};

void LinkOnTheWay(const SafeFileFixture& f) {
    f.Plant("ln -s ../vault shared/sub");
}
void LinkAtTheName(const SafeFileFixture& f) {
    f.Plant("ln -s ../vault/secret shared/out");
}
void AttackersFile(const SafeFileFixture& f) {
    f.Plant("printf theirs > shared/out && chmod 666 shared/out");
}
// The kernel's protected_hardlinks stops the attacker from linking a file of the victim's on this
// machine; where it is off the attacker can, so root makes the link the attacker would.
void HardLinkToTheVictimsFile(const SafeFileFixture& f) {
    fs::create_hard_link(f / "vault/secret", f / "shared/out");
}
void OpenFolderWithoutStickyBit(const SafeFileFixture& f) {
    fs::create_directory(f / "open");
    ASSERT_EQ(::chmod((f / "open").c_str(), 0777), 0);
}
void FolderOfTheAttacker(const SafeFileFixture& f) {
    f.Plant("mkdir shared/theirs && chmod 755 shared/theirs");
}
// Its owner can give the write right back at any time and rename what was made there.
void ReadOnlyFolderOfTheAttacker(const SafeFileFixture& f) {
    f.Plant("mkdir shared/theirs && chmod 555 shared/theirs");
}
void StickyFolderOfTheAttacker(const SafeFileFixture& f) {
    f.Plant("mkdir shared/theirs && chmod 1777 shared/theirs");
}
void AttackersFileInAnOpenFolder(const SafeFileFixture& f) {
    OpenFolderWithoutStickyBit(f);
    f.Plant("printf theirs > open/out && chmod 666 open/out");
}

const Attack kAttacks[] = {
    {"a link on the way leads output into the victims folder", "output", "shared/sub/evil.txt",
     LinkOnTheWay, "shared/sub is a symbolic link", "shared/sub"},
    {"a link on the way leads a replacement onto the victims file", "replace", "shared/sub/secret",
     LinkOnTheWay, "shared/sub is a symbolic link", "shared/sub"},
    {"a link on the way leads a removal to the victims file", "remove", "shared/sub/secret",
     LinkOnTheWay, "shared/sub is a symbolic link", "shared/sub"},
    {"output to a planted link is refused", "output", "shared/out", LinkAtTheName,
     "shared/out is a symbolic link", "shared/out"},
    {"a planted link is not replaced", "replace", "shared/out", LinkAtTheName,
     "belongs to uid 65534 in the sticky folder", "shared/out"},
    {"a planted link is not removed", "remove", "shared/out", LinkAtTheName,
     "belongs to uid 65534 in the sticky folder", "shared/out"},
    {"output into the attackers file is refused", "output", "shared/out", AttackersFile,
     "belongs to uid 65534 in the sticky folder", "shared/out"},
    {"the attackers file is not replaced", "replace", "shared/out", AttackersFile,
     "belongs to uid 65534 in the sticky folder", "shared/out"},
    {"the attackers file is not removed", "remove", "shared/out", AttackersFile,
     "belongs to uid 65534 in the sticky folder", "shared/out"},
    {"a hard linked file is not written in place", "output", "shared/out", HardLinkToTheVictimsFile,
     "has 2 hard links", nullptr},
    {"no new file in a folder all may write without the sticky bit", "output", "open/new.txt",
     OpenFolderWithoutStickyBit, "may be written by every user and is not sticky", nullptr},
    {"no replacement in a folder all may write without the sticky bit", "replace", "open/new.txt",
     OpenFolderWithoutStickyBit, "may be written by every user and is not sticky", nullptr},
    {"no new file in a folder of the attacker", "output", "shared/theirs/new.txt",
     FolderOfTheAttacker, "belongs to uid 65534", nullptr},
    {"no new file in a read only folder of the attacker", "output", "shared/theirs/new.txt",
     ReadOnlyFolderOfTheAttacker, "belongs to uid 65534, who may rename", nullptr},
    {"no replacement in a read only folder of the attacker", "replace", "shared/theirs/new.txt",
     ReadOnlyFolderOfTheAttacker, "belongs to uid 65534, who may rename", nullptr},
    {"no new file in a sticky folder of the attacker", "output", "shared/theirs/new.txt",
     StickyFolderOfTheAttacker, "belongs to uid 65534, who may rename", nullptr},
    {"no replacement in a sticky folder of the attacker", "replace", "shared/theirs/new.txt",
     StickyFolderOfTheAttacker, "belongs to uid 65534, who may rename", nullptr},
    {"the attackers file in an open folder is not written in place", "output", "open/out",
     AttackersFileInAnOpenFolder, "is never written in place", "open/out"},
    {"the attackers file in an open folder is not replaced", "replace", "open/out",
     AttackersFileInAnOpenFolder, "may be written by every user and is not sticky", "open/out"},
};

uid_t VictimUid(const Victim& victim) {
    return victim.uid;
}
template <class Row>
uid_t VictimUid(const std::tuple<Victim, Row>& param) {
    return std::get<0>(param).uid;
}

// A test against one victim of the table, in a fixture of its own.
template <class Param>
class VictimTest : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "only root can prepare files for and run as other accounts";
        }
        fixture_.Prepare(VictimUid(this->GetParam()));
    }
    void TearDown() override { fixture_.Clean(); }

    SafeFileFixture fixture_;
};

class AttackOnAVictim : public VictimTest<std::tuple<Victim, Attack>> {};

using kittest::FolderListing;

// Every entry below `folder`, links not followed, as paths relative to it.
std::vector<std::string> Tree(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct EntryState {
    bool exists = false;
    struct stat st {};
    std::string text;
};

// lstat keeps a link from being followed: its own inode and owner are recorded and text stays
// empty, since only a regular file is read.
EntryState StateOf(const fs::path& p) {
    EntryState s;
    s.exists = ::lstat(p.c_str(), &s.st) == 0;
    if (s.exists && S_ISREG(s.st.st_mode)) {
        s.text = kittest::ReadWholeFile(p);
    }
    return s;
}

TEST_P(AttackOnAVictim, IsRefusedAndTouchesNothing) {
    const Attack& attack = std::get<1>(GetParam());
    const SafeFileFixture& f = fixture_;
    ASSERT_NO_FATAL_FAILURE(attack.plant(f));
    const EntryState planted = attack.planted ? StateOf(f / attack.planted) : EntryState{};
    const auto before = Tree(f / ".");

    const Outcome out = f.Act(attack.action, attack.target);

    EXPECT_EQ(out.status, 1) << "127 means setpriv could not start the probe\n" << out.errors;
    EXPECT_NE(out.errors.find(attack.reason), std::string::npos) << out.errors;
    EXPECT_NE(out.errors.find((f / attack.target).string()), std::string::npos)
        << "the message does not name the file: " << out.errors;
    // The victim's own file and folder are as they were.
    const EntryState secret = StateOf(f / "vault/secret");
    ASSERT_TRUE(secret.exists) << "the victim's file was removed";
    EXPECT_EQ(secret.text, "precious");
    EXPECT_EQ(secret.st.st_uid, f.Victim());
    EXPECT_EQ(FolderListing(f / "vault"), std::vector<std::string>({"secret"}));
    // So is what the attacker planted, and nothing new sits beside it.
    if (attack.planted != nullptr) {
        const EntryState after = StateOf(f / attack.planted);
        ASSERT_TRUE(after.exists) << "the planted entry was removed";
        EXPECT_EQ(after.st.st_ino, planted.st.st_ino);
        EXPECT_EQ(after.st.st_uid, kAttacker);
        EXPECT_EQ(after.text, planted.text);
    }
    EXPECT_EQ(Tree(f / "."), before) << "an entry was made or removed";
}

// The victim's name sets the two runs of a row apart. The behaviours contain spaces, which a gtest
// name may not, hence RowNameFrom.
std::string AttackName(const ::testing::TestParamInfo<std::tuple<Victim, Attack>>& info) {
    return kittest::RowNameFrom(std::string(std::get<0>(info.param).name) + "_" +
                                std::get<1>(info.param).behaviour);
}

// Each victim meets each row: 2 times 13 gives 26 tests.
INSTANTIATE_TEST_SUITE_P(SafeFile, AttackOnAVictim,
                         ::testing::Combine(::testing::ValuesIn(kVictims),
                                            ::testing::ValuesIn(kAttacks)),
                         AttackName);

// What the rules must still allow, or refusing everything would pass the table above.
class OwnFiles : public VictimTest<Victim> {};

TEST_P(OwnFiles, AreCreatedReplacedWrittenAndRemovedInTheStickyFolder) {
    const SafeFileFixture& f = fixture_;
    const Outcome created = f.Act("output", "shared/mine", "first");
    ASSERT_EQ(created.status, 0) << created.errors;
    EXPECT_EQ(kittest::ReadWholeFile(f / "shared/mine"), "first");
    struct stat st {};
    ASSERT_EQ(::lstat((f / "shared/mine").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, f.Victim());
    const ino_t firstInode = st.st_ino;

    const Outcome rewritten = f.Act("output", "shared/mine", "second");
    ASSERT_EQ(rewritten.status, 0) << rewritten.errors;
    EXPECT_EQ(kittest::ReadWholeFile(f / "shared/mine"), "second");
    ASSERT_EQ(::lstat((f / "shared/mine").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, firstInode) << "an output is written in place";

    const Outcome replaced = f.Act("replace", "shared/mine", "third");
    ASSERT_EQ(replaced.status, 0) << replaced.errors;
    EXPECT_EQ(kittest::ReadWholeFile(f / "shared/mine"), "third");
    EXPECT_EQ(FolderListing(f / "shared"), std::vector<std::string>({"mine"}))
        << "the temporary file stayed";

    const Outcome removed = f.Act("remove", "shared/mine");
    ASSERT_EQ(removed.status, 0) << removed.errors;
    EXPECT_TRUE(fs::is_empty(f / "shared"));
}

TEST_P(OwnFiles, AreReplacedInTheirOwnFolder) {
    const SafeFileFixture& f = fixture_;
    const Outcome replaced = f.Act("replace", "vault/secret", "renewed");
    ASSERT_EQ(replaced.status, 0) << replaced.errors;
    EXPECT_EQ(kittest::ReadWholeFile(f / "vault/secret"), "renewed");
    EXPECT_EQ(FolderListing(f / "vault"), std::vector<std::string>({"secret"}));
}

INSTANTIATE_TEST_SUITE_P(SafeFile, OwnFiles, ::testing::ValuesIn(kVictims), kittest::RowName());

// The attacker makes and removes the name over and over while the victim replaces it: a check
// that sees no entry and a rename that comes after the attacker's link would replace the link.
// The attacker notices that as an unlink of its own link that fails.
TEST_P(OwnFiles, RaceAtTheNameNeverReplacesTheAttackersEntry) {
    const SafeFileFixture& f = fixture_;
    kittest::RunningAs attacker(kAttacker,
                                {(f / "probe").string(), "flip", (f / "shared/out").string(),
                                 (f / "shared/attackers").string()});
    ASSERT_EQ(attacker.ReadLine(), "ready") << attacker.Finish().errors;
    int replaced = 0;
    int refused = 0;
    constexpr int kAttempts = 60;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const Outcome out = f.Act("replace", "shared/out", "victim's bytes");
        ASSERT_TRUE(out.status == 0 || out.status == 1) << out.errors;
        if (out.status == 0) {
            ++replaced;
            // Only the victim's own file goes, for the next round.
            struct stat st {};
            ASSERT_EQ(::lstat((f / "shared/out").c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, f.Victim());
            EXPECT_EQ(kittest::ReadWholeFile(f / "shared/out"), "victim's bytes");
            ASSERT_EQ(::unlink((f / "shared/out").c_str()), 0);
        } else {
            ++refused;
            EXPECT_NE(out.errors.find("belongs to uid 65534"), std::string::npos) << out.errors;
        }
    }
    attacker.Signal(SIGTERM);
    const Outcome report = attacker.Finish();
    ASSERT_EQ(report.status, 0) << report.errors;
    EXPECT_NE(report.errors.find(" lost=0\n"), std::string::npos)
        << "the attacker's entry was replaced: " << report.errors;
    EXPECT_EQ(kittest::ReadWholeFile(f / "shared/attackers"), "theirs");
    // Both sides took turns, or the race was not run.
    EXPECT_GT(replaced + refused, 0);
    std::vector<std::string> left = FolderListing(f / "shared");
    left.erase(std::remove(left.begin(), left.end(), "out"), left.end());
    EXPECT_EQ(left, std::vector<std::string>({"attackers"})) << "a temporary name stayed";
}

// Whether the folder takes files without a name; where not, a temporary name is all there is.
bool TakesUnnamedFiles(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

struct Interrupted {
    const char* name;
    bool existing;  // whether the victim's file is there before
};

class KilledWhileWriting : public VictimTest<std::tuple<Victim, Interrupted>> {};

TEST_P(KilledWhileWriting, LeavesNoNameBehind) {
    const SafeFileFixture& f = fixture_;
    if (!TakesUnnamedFiles(f / "shared")) {
        GTEST_SKIP() << "the file system of the scratch folder has no O_TMPFILE";
    }
    if (std::get<1>(GetParam()).existing) {
        ASSERT_EQ(f.Act("replace", "shared/out", "old bytes").status, 0);
    }
    const auto before = FolderListing(f / "shared");
    kittest::RunningAs writer(
        f.Victim(), {(f / "probe").string(), "hold", (f / "shared/out").string(), "new bytes"});
    ASSERT_EQ(writer.ReadLine(), "ready") << writer.Finish().errors;
    writer.Signal(SIGKILL);
    static_cast<void>(writer.Finish());
    EXPECT_EQ(writer.KilledBy(), SIGKILL);
    EXPECT_EQ(FolderListing(f / "shared"), before) << "the interrupted write left a name behind";
    if (std::get<1>(GetParam()).existing) {
        EXPECT_EQ(kittest::ReadWholeFile(f / "shared/out"), "old bytes");
    }
}

const Interrupted kInterrupted[] = {{"new_name", false}, {"over_an_own_file", true}};

INSTANTIATE_TEST_SUITE_P(SafeFile, KilledWhileWriting,
                         ::testing::Combine(::testing::ValuesIn(kVictims),
                                            ::testing::ValuesIn(kInterrupted)),
                         [](const ::testing::TestParamInfo<std::tuple<Victim, Interrupted>>& row) {
                             return kittest::RowNameFrom(std::string(std::get<0>(row.param).name) +
                                                         "_" + std::get<1>(row.param).name);
                         });

}  // namespace
