// The control site without windows: state files, the registry listing and a real control
// (VESKO.OCX, registered through olereg as a user would) created, set, saved and loaded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ControlSite.h"
#include "kittest/row_name.h"
#include "vesko/vesko.h"

namespace {

std::string g_module;
std::string g_olereg;

constexpr CLSID kSomeClass = vesko::CLSID_Vesko;

TEST(StateFile, RoundTripKeepsClassAndEveryByte) {
    const std::string state("\x00\x01\n\xff state", 10);
    CLSID clsid{};
    std::string back;
    std::string error;
    ASSERT_TRUE(ctlhost::DecodeStateFile(ctlhost::EncodeStateFile(kSomeClass, state), &clsid, &back,
                                         &error))
        << error;
    EXPECT_EQ(clsid, kSomeClass);
    EXPECT_EQ(back, state);
}

struct Damaged {
    const char* what;
    std::string bytes;
    const char* words;
};

class DamagedStateFile : public testing::TestWithParam<Damaged> {};

TEST_P(DamagedStateFile, IsRefusedWithAReason) {
    CLSID clsid{};
    std::string state;
    std::string error;
    EXPECT_FALSE(ctlhost::DecodeStateFile(GetParam().bytes, &clsid, &state, &error));
    EXPECT_NE(error.find(GetParam().words), std::string::npos) << error;
}

const std::string kGood = ctlhost::EncodeStateFile(kSomeClass, std::string(22, 'x'));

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
        return "(missing)";
    }
};

TEST_F(Site, ListsTheRegisteredControl) {
    std::vector<ctlhost::RegisteredControl> list;
    std::string error;
    ASSERT_TRUE(ctlhost::ListRegisteredControls(&list, &error)) << error;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].progId, "VESKO.VeskoCtrl.1");
    EXPECT_EQ(list[0].name, "Vesko Control");
    EXPECT_EQ(list[0].clsid, kSomeClass);
}

TEST_F(Site, PropertiesAndMethodsComeFromTheTypeInformation) {
    ctlhost::ControlSite site;
    std::string error;
    ASSERT_TRUE(site.Create("VESKO.VeskoCtrl.1", &error)) << error;
    std::vector<std::string> names;
    for (const auto& p : site.Properties()) {
        names.push_back(p.name + "=" + (p.name == "Value" ? "?" : p.value));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Address=888", "Bits=8", "Value=?"}));
    ASSERT_EQ(site.Methods().size(), 1u);
    EXPECT_EQ(site.Methods()[0].name, "AboutBox");
    EXPECT_EQ(site.Methods()[0].id, DISPID_ABOUTBOX);
}

TEST_F(Site, ASetValueSurvivesSaveAndLoad) {
    const std::string path = Scratch("state.ctl");
    std::string error;
    {
        ctlhost::ControlSite site;
        ASSERT_TRUE(site.Create("VESKO.VeskoCtrl.1", &error)) << error;
        ASSERT_TRUE(site.SetProperty(1, "632", &error)) << error;
        ASSERT_TRUE(site.SaveToFile(path, &error)) << error;
    }
    ctlhost::ControlSite site;
    ASSERT_TRUE(site.Create("VESKO.VeskoCtrl.1", &error)) << error;
    EXPECT_EQ(ValueOf(site, "Address"), "888");
    ASSERT_TRUE(site.LoadFromFile(path, &error)) << error;
    EXPECT_EQ(site.ClassId(), kSomeClass);
    EXPECT_EQ(ValueOf(site, "Address"), "632");
}

TEST_F(Site, FailuresSayWhatWentWrong) {
    ctlhost::ControlSite site;
    std::string error;
    EXPECT_FALSE(site.Create("NO.Such.1", &error));
    EXPECT_NE(error.find("NO.Such.1"), std::string::npos) << error;
    EXPECT_FALSE(site.SaveToFile(Scratch("x.ctl"), &error));
    EXPECT_NE(error.find("create one first"), std::string::npos) << error;
    ASSERT_TRUE(site.Create("VESKO.VeskoCtrl.1", &error)) << error;
    EXPECT_FALSE(site.SetProperty(1, "eight", &error));
    EXPECT_NE(error.find("Type mismatch"), std::string::npos) << error;
    EXPECT_EQ(ValueOf(site, "Address"), "888");
    EXPECT_FALSE(site.LoadFromFile(Scratch("missing.ctl"), &error));
    EXPECT_NE(error.find("cannot be opened"), std::string::npos) << error;
    // A failed load keeps the control that was there.
    EXPECT_TRUE(site.HasControl());
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: ctlhost_site_test VESKO.OCX OLEREG\n");
        return 2;
    }
    g_module = argv[1];
    g_olereg = argv[2];
    return RUN_ALL_TESTS();
}
