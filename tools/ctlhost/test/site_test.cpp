// The control site without windows: state files, the registry listing and a real control
// (VESKO.OCX, registered through olereg as a user would) created, set, saved and loaded.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ControlSite.h"
#include "base/status.h"
#include "kittest/as_account.h"
#include "kittest/row_name.h"
#include "kittest/temp_dir.h"
#include "vesko/vesko.h"

namespace {

// main fills these two paths from the command line before RUN_ALL_TESTS, and Site::SetUpTestSuite
// turns them into one olereg command, so the Site tests work on a control registered from that
// module. The state file tests need neither path: they pass bytes straight through EncodeStateFile
// and DecodeStateFile.
std::string g_module;
std::string g_olereg;

constexpr CLSID kSomeClass = vesko::CLSID_Vesko;

TEST(StateFile, RoundTripKeepsClassAndEveryByte) {
    // The explicit length of 10 is needed because the first byte is NUL, where a plain C string
    // would end. The bytes also include a newline, the separator of the header lines, and 0xFF, so
    // the state must be taken by count and not as text.
    const std::string state("\x00\x01\n\xff state", 10);
    CLSID clsid{};
    std::string back;
    const base::Status decoded =
        ctlhost::DecodeStateFile(ctlhost::EncodeStateFile(kSomeClass, state), &clsid, &back);
    ASSERT_TRUE(decoded.IsOk()) << decoded.Message();
    EXPECT_EQ(clsid, kSomeClass);
    EXPECT_EQ(back, state);
}

struct Damaged {
    const char* what;
    std::string bytes;
    // A fragment that the refusal must contain, so that a row cannot pass by being refused for
    // some other reason.
    const char* words;
};

class DamagedStateFile : public testing::TestWithParam<Damaged> {};

TEST_P(DamagedStateFile, IsRefusedWithAReason) {
    CLSID clsid{};
    std::string state;
    const base::Status decoded = ctlhost::DecodeStateFile(GetParam().bytes, &clsid, &state);
    EXPECT_FALSE(decoded.IsOk());
    EXPECT_NE(decoded.Message().find(GetParam().words), std::string::npos) << decoded.Message();
}

// A valid file with a 22-byte state, from which rows below are cut or extended. Its first line,
// "KCTLSTATE 1" and the newline, is 12 characters, so substr(12) keeps everything from the class
// id on and only the version differs in that row.
const std::string kGood = ctlhost::EncodeStateFile(kSomeClass, std::string(22, 'x'));

// The last two rows sit one byte either side of the count: 21 bytes are cut short, and 23 are
// refused with a message naming the 22 that the header promised.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedStateFile,
    testing::Values(
        Damaged{"another_file_kind", "PNG\n", "no control state file"},
        Damaged{"a_newer_version", "KCTLSTATE 2\n" + kGood.substr(12), "no control state file"},
        Damaged{"no_class_id", "KCTLSTATE 1\nVESKO\n0\n", "no class id"},
        Damaged{"a_count_that_is_no_number", "KCTLSTATE 1\n" + GuidToString(kSomeClass) + "\n-1\n",
                "no byte count"},
        Damaged{"a_count_beyond_the_limit",
                "KCTLSTATE 1\n" + GuidToString(kSomeClass) + "\n99999999\n", "no byte count"},
        Damaged{"cut_short", kGood.substr(0, kGood.size() - 1), "cut short"},
        Damaged{"bytes_after_the_state", kGood + "!", "says 22"}),
    kittest::RowName());

class Site : public testing::Test {
protected:
    // Runs once for each suite, and SaveAmongPlantedNames inherits it, so the same module can be
    // registered twice in one run. Only standard output is dropped; olereg's failure messages
    // still reach the log.
    static void SetUpTestSuite() {
        const std::string cmd = "'" + g_olereg + "' '" + g_module + "' >/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    static std::string Scratch(const char* name) {
        const char* home = std::getenv("KIT_TEST_HOME");
        return std::string(home != nullptr ? home : "/tmp") + "/" + name;
    }
    static std::string ValueOf(const ctlhost::ControlSite& site, const std::string& name) {
        for (const auto& p : site.Properties()) {
            if (p.name == name) {
                return p.value;
            }
        }
        // A text of its own, so that a property that is absent fails the comparison visibly and is
        // not mistaken for an empty value.
        return "(missing)";
    }
};

TEST_F(Site, ListsTheRegisteredControl) {
    std::vector<ctlhost::RegisteredControl> list;
    const base::Status listed = ctlhost::ListRegisteredControls(&list);
    ASSERT_TRUE(listed.IsOk()) << listed.Message();
    // Exactly one entry is expected, so the run needs a registry in which no other class is marked
    // as a control. The assertion also guards the indexing below.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].progId, "VESKO.VeskoCtrl.1");
    EXPECT_EQ(list[0].name, "Vesko Control");
    EXPECT_EQ(list[0].clsid, kSomeClass);
}

TEST_F(Site, PropertiesAndMethodsComeFromTheTypeInformation) {
    ctlhost::ControlSite site;
    const base::Status created = site.Create("VESKO.VeskoCtrl.1");
    ASSERT_TRUE(created.IsOk()) << created.Message();
    std::vector<std::string> names;
    for (const auto& p : site.Properties()) {
        // Value is masked: the test requires the property to be there, in third place, but does
        // not fix what it reads.
        names.push_back(p.name + "=" + (p.name == "Value" ? "?" : p.value));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Address=888", "Bits=8", "Value=?"}));
    ASSERT_EQ(site.Methods().size(), 1u);
    EXPECT_EQ(site.Methods()[0].name, "AboutBox");
    EXPECT_EQ(site.Methods()[0].id, DISPID_ABOUTBOX);
}

TEST_F(Site, ASetValueSurvivesSaveAndLoad) {
    const std::string path = Scratch("state.ctl");
    base::Status done = base::Status::Ok();
    {
        // The inner scope destroys the first control before the second is made, so 632 can only
        // come back through the file.
        ctlhost::ControlSite site;
        ASSERT_TRUE((done = site.Create("VESKO.VeskoCtrl.1")).IsOk()) << done.Message();
        ASSERT_TRUE((done = site.SetProperty(1, "632")).IsOk()) << done.Message();
        ASSERT_TRUE((done = site.SaveToFile(path)).IsOk()) << done.Message();
    }
    ctlhost::ControlSite site;
    ASSERT_TRUE((done = site.Create("VESKO.VeskoCtrl.1")).IsOk()) << done.Message();
    // A new control starts at 888, which shows that the 632 read after the load came from the
    // saved state.
    EXPECT_EQ(ValueOf(site, "Address"), "888");
    ASSERT_TRUE((done = site.LoadFromFile(path)).IsOk()) << done.Message();
    EXPECT_EQ(site.ClassId(), kSomeClass);
    EXPECT_EQ(ValueOf(site, "Address"), "632");
}

// Saved as root into a shared sticky folder where the other account (uid 65534) planted names
// first: what it planted, and root's own file elsewhere, come through untouched.
struct PlantedSave {
    const char* name;
    const char* plant;    // the other account's shell commands in the shared folder
    const char* target;   // the file saved, in the shared folder
    const char* refusal;  // a part of the refusal, or nullptr when the save goes through
};

// Site already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class SaveAmongPlantedNames : public Site, public testing::WithParamInterface<PlantedSave> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "only root can act as another account";
        }
        ASSERT_NO_THROW(base_ = kittest::MakePassableScratchFolder("ctlhost-save"));
        ASSERT_NO_THROW(kittest::MakeStickySharedFolder(base_ / "shared"));
        std::filesystem::create_directory(base_ / "vault");
        std::ofstream(base_ / "vault" / "secret") << "precious";
    }
    void TearDown() override {
        std::error_code ignored;
        // TearDown also runs after a skip or a failed SetUp, when base_ may still be empty and
        // there is nothing to remove.
        if (!base_.empty()) {
            std::filesystem::remove_all(base_, ignored);
        }
    }
    std::filesystem::path base_;
};

TEST_P(SaveAmongPlantedNames, NeitherFollowsNorReplacesThem) {
    const PlantedSave& c = GetParam();
    const kittest::Outcome planted =
        kittest::RunShellAs(kittest::kOtherAccount, base_ / "shared", c.plant);
    // If planting failed, the save would meet an ordinary folder and the row would prove nothing.
    ASSERT_EQ(planted.status, 0) << planted.errors;
    ctlhost::ControlSite site;
    base::Status done = site.Create("VESKO.VeskoCtrl.1");
    ASSERT_TRUE(done.IsOk()) << done.Message();
    const std::filesystem::path target = base_ / "shared" / c.target;

    done = site.SaveToFile(target.string());

    if (c.refusal == nullptr) {
        ASSERT_TRUE(done.IsOk()) << done.Message();
        // symlink_status does not follow a link in the last component, so a link left at the
        // target would fail here even if it led to a regular file.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(target)));
        ASSERT_TRUE((done = site.LoadFromFile(target.string())).IsOk()) << done.Message();
    } else {
        EXPECT_FALSE(done.IsOk());
        EXPECT_NE(done.Message().find(c.refusal), std::string::npos) << done.Message();
        EXPECT_NE(done.Message().find(target.string()), std::string::npos) << done.Message();
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)));
    }
    // Checked for both outcomes: the contents show that nothing was written through a link, the
    // listing that no file was added beside the secret.
    EXPECT_EQ(kittest::ReadWholeFile(base_ / "vault" / "secret"), "precious");
    EXPECT_EQ(kittest::FolderListing(base_ / "vault"), std::vector<std::string>{"secret"});
}

// In the second row mode 1777 lets root create files, but the folder's owner could still rename
// them despite the sticky bit. In the third, sub/x.ctl would land in the vault.
INSTANTIATE_TEST_SUITE_P(
    Site, SaveAmongPlantedNames,
    testing::Values(PlantedSave{"a_link_beside_the_name_is_not_written_through",
                                "ln -s ../vault/secret x.ctl.part", "x.ctl", nullptr},
                    PlantedSave{"nothing_is_made_in_the_other_accounts_folder",
                                "mkdir theirs && chmod 1777 theirs", "theirs/x.ctl",
                                "belongs to uid 65534, who may rename"},
                    PlantedSave{"a_link_on_the_way_is_not_followed", "ln -s ../vault sub",
                                "sub/x.ctl", "is a symbolic link"}),
    kittest::RowName());

TEST_F(Site, FailuresSayWhatWentWrong) {
    ctlhost::ControlSite site;
    base::Status done = site.Create("NO.Such.1");
    EXPECT_FALSE(done.IsOk());
    EXPECT_NE(done.Message().find("NO.Such.1"), std::string::npos) << done.Message();
    // The failed Create left the site without a control, so this save is refused before there is
    // any state to write.
    done = site.SaveToFile(Scratch("x.ctl"));
    EXPECT_FALSE(done.IsOk());
    EXPECT_NE(done.Message().find("create one first"), std::string::npos) << done.Message();
    ASSERT_TRUE((done = site.Create("VESKO.VeskoCtrl.1")).IsOk()) << done.Message();
    done = site.SetProperty(1, "eight");
    EXPECT_FALSE(done.IsOk());
    EXPECT_NE(done.Message().find("Type mismatch"), std::string::npos) << done.Message();
    // The refused text must leave the earlier value in place.
    EXPECT_EQ(ValueOf(site, "Address"), "888");
    done = site.LoadFromFile(Scratch("missing.ctl"));
    EXPECT_FALSE(done.IsOk());
    EXPECT_NE(done.Message().find("cannot be opened"), std::string::npos) << done.Message();
    // A failed load keeps the control that was there.
    EXPECT_TRUE(site.HasControl());
}

}  // namespace

int main(int argc, char** argv) {
    // Removes GoogleTest's own flags from argv and lowers argc, so the check for 3 counts just the
    // program name and the two paths.
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: ctlhost_site_test VESKO.OCX OLEREG\n");
        return 2;
    }
    g_module = argv[1];
    g_olereg = argv[2];
    return RUN_ALL_TESTS();
}
