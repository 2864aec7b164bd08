// pinlark's settings save tried as an attacker would: another account (uid 65534) plants links,
// folders and files where the victim's config folder leads, in a shared sticky folder; then the
// victim (root, as with sudo -E, or a plain account, uid 65533) saves its settings there. The
// victim's own settings file elsewhere must come through untouched, nothing may be made beside
// it, the planted entries must stay as they were, and the failure must say why.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kittest/as_account.h"
#include "kittest/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kAttacker = kittest::kOtherAccount;
const std::string kFile = "Pinlark v1.0.ini";

struct Victim {
    const char* name;
    uid_t uid;
};

const Victim kVictims[] = {{"root", 0}, {"plain_user", 65533}};

std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// base/ (root's, 0755) holds the probe, "shared" (root's, sticky, writable by all) and the
// victim's own "home/pinlark/Pinlark v1.0.ini".
class SettingsUnderAttack : public ::testing::Test {
protected:
    void Prepare(uid_t victim) {
        victim_ = victim;
        ASSERT_NO_THROW(base_ = kittest::MakePassableScratchFolder("settings-trust"));
        fs::copy_file(SETTINGS_COMMIT_PROBE, base_ / "probe");
        ASSERT_EQ(::chmod((base_ / "probe").c_str(), 0755), 0);
        ASSERT_NO_THROW(kittest::MakeStickySharedFolder(base_ / "shared"));
        fs::create_directories(base_ / "home/pinlark");
        std::ofstream(base_ / "home/pinlark" / kFile) << "[Main]\nPort=precious\n";
        for (const char* own : {"home", "home/pinlark"}) {
            ASSERT_EQ(::chown((base_ / own).c_str(), victim, victim), 0);
        }
        ASSERT_EQ(::chown((base_ / "home/pinlark" / kFile).c_str(), victim, victim), 0);
    }

    void TearDown() override {
        std::error_code ignored;
        if (!base_.empty()) {
            fs::remove_all(base_, ignored);
        }
    }

    void Plant(const std::string& shell) const {
        const auto [status, errors] = kittest::RunShellAs(kAttacker, base_ / "shared", shell);
        ASSERT_EQ(status, 0) << "planting failed: " << shell << "\n" << errors;
    }

    kittest::Outcome Save(const std::string& config) const {
        return kittest::RunAs(victim_, {(base_ / "probe").string()},
                              {{"XDG_CONFIG_HOME", (base_ / config).string()}});
    }

    uid_t victim_ = 0;
    fs::path base_;
};

struct Attack {
    const char* behaviour;
    const char* plant;    // the attacker's shell commands, in the shared folder
    const char* config;   // XDG_CONFIG_HOME of the victim, below the base folder
    const char* reason;   // a part of the refusal
    const char* planted;  // the attacker's entry below the base folder, which must stay as it was
};

const Attack kAttacks[] = {
    {"a link planted for the pinlark folder", "ln -s ../home/pinlark pinlark", "shared",
     "shared/pinlark is a symbolic link", "shared/pinlark"},
    {"a link planted for the config folder itself", "ln -s ../home cfg", "shared/cfg",
     "shared/cfg is a symbolic link", "shared/cfg"},
    {"a link planted at the settings files name",
     "mkdir -m 1777 pinlark && ln -s '../../home/pinlark/Pinlark v1.0.ini' 'pinlark/Pinlark "
     "v1.0.ini'",
     "shared", "belongs to uid 65534 in the sticky folder", "shared/pinlark/Pinlark v1.0.ini"},
    {"another users settings file in a sticky folder",
     "mkdir -m 1777 pinlark && printf theirs > 'pinlark/Pinlark v1.0.ini' && chmod 666 "
     "'pinlark/Pinlark v1.0.ini'",
     "shared", "belongs to uid 65534 in the sticky folder", "shared/pinlark/Pinlark v1.0.ini"},
    {"a pinlark folder of another user", "mkdir -m 755 pinlark", "shared", "belongs to uid 65534",
     "shared/pinlark"},
};

class AttackedSave : public SettingsUnderAttack,
                     public ::testing::WithParamInterface<std::tuple<Victim, Attack>> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "only root can prepare files for and run as other accounts";
        }
        Prepare(std::get<0>(GetParam()).uid);
    }
};

TEST_P(AttackedSave, IsRefusedAndTouchesNothing) {
    const Attack& attack = std::get<1>(GetParam());
    ASSERT_NO_FATAL_FAILURE(Plant(attack.plant));
    struct stat before {};
    ASSERT_EQ(::lstat((base_ / attack.planted).c_str(), &before), 0);
    const std::string plantedText =
        S_ISREG(before.st_mode) ? kittest::ReadWholeFile(base_ / attack.planted) : std::string();

    const auto [status, errors] = Save(attack.config);

    EXPECT_EQ(status, 1) << "127 means setpriv could not start the probe\n" << errors;
    EXPECT_NE(errors.find("The settings could not be saved to"), std::string::npos) << errors;
    EXPECT_NE(errors.find(attack.reason), std::string::npos) << errors;
    EXPECT_EQ(kittest::ReadWholeFile(base_ / "home/pinlark" / kFile), "[Main]\nPort=precious\n");
    EXPECT_EQ(Listing(base_ / "home/pinlark"), std::vector<std::string>({kFile}));
    struct stat after {};
    ASSERT_EQ(::lstat((base_ / attack.planted).c_str(), &after), 0) << "the planted entry went";
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, kAttacker);
    if (S_ISREG(after.st_mode)) {
        EXPECT_EQ(kittest::ReadWholeFile(base_ / attack.planted), plantedText);
    }
    if (S_ISDIR(after.st_mode)) {
        EXPECT_LE(Listing(base_ / attack.planted).size(), 1U) << "a file was left beside it";
    }
}

std::string AttackName(const ::testing::TestParamInfo<std::tuple<Victim, Attack>>& row) {
    std::string name =
        std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).behaviour;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return std::isalnum(c) == 0; }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Settings, AttackedSave,
                         ::testing::Combine(::testing::ValuesIn(kVictims),
                                            ::testing::ValuesIn(kAttacks)),
                         AttackName);

// The victim's own config folder, and a new one in the shared sticky folder, still take the
// save, or refusing everything would pass the table above.
class OwnSave : public SettingsUnderAttack, public ::testing::WithParamInterface<Victim> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "only root can prepare files for and run as other accounts";
        }
        Prepare(GetParam().uid);
    }
};

TEST_P(OwnSave, ReplacesTheOwnFileAndMakesANewOneInTheSharedFolder) {
    for (const char* config : {"home", "shared/mine"}) {
        const auto [status, errors] = Save(config);
        ASSERT_EQ(status, 0) << config << ": " << errors;
        const fs::path file = base_ / config / "pinlark" / kFile;
        const std::string text = kittest::ReadWholeFile(file);
        EXPECT_NE(text.find("[Main]\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Port=632\n"), std::string::npos) << text;
        EXPECT_NE(text.find("SaveSettings=1\n"), std::string::npos) << text;
        EXPECT_EQ(Listing(file.parent_path()), std::vector<std::string>({kFile}));
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, GetParam().uid);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, OwnSave, ::testing::ValuesIn(kVictims),
                         [](const ::testing::TestParamInfo<Victim>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
