// pinlark's settings save tried as an attacker would: another account (uid 65534) plants links,
// folders and files where the victim's config folder leads, in a shared sticky folder; then the
// victim (root, as with sudo -E, or a plain account, uid 65533) saves its settings there. The
// victim's own settings file elsewhere must come through untouched, nothing may be made beside
// it, the planted entries must stay as they were, and the failure must say why.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

    // The probe reads as pinlark starts, guarded against a wait without end: a run that does not
    // end within a minute is killed (status 124).
    kittest::Outcome Read(const std::string& config) const {
        return kittest::RunAs(victim_, {"timeout", "60", (base_ / "probe").string(), "read"},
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
     "shared", "is a symbolic link, which is not followed", "shared/pinlark/Pinlark v1.0.ini"},
    {"another users settings file in a sticky folder",
     "mkdir -m 1777 pinlark && printf theirs > 'pinlark/Pinlark v1.0.ini' && chmod 666 "
     "'pinlark/Pinlark v1.0.ini'",
     "shared", "belongs to uid 65534 in the sticky folder", "shared/pinlark/Pinlark v1.0.ini"},
    {"a pinlark folder of another user", "mkdir -m 755 pinlark", "shared", "belongs to uid 65534",
     "shared/pinlark"},
};

// The victim of a row: the account that saves or reads.
uid_t VictimOf(const Victim& victim) {
    return victim.uid;
}
template <class Row>
uid_t VictimOf(const std::tuple<Victim, Row>& row) {
    return std::get<0>(row).uid;
}

// A table's rows, each prepared for its victim; root alone can prepare files for other accounts
// and run as them.
template <class Param>
class VictimRows : public SettingsUnderAttack, public ::testing::WithParamInterface<Param> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "only root can prepare files for and run as other accounts";
        }
        Prepare(VictimOf(this->GetParam()));
    }
};

// "victim_behaviour", letters and digits only.
template <class Row>
std::string VictimAndBehaviour(const ::testing::TestParamInfo<std::tuple<Victim, Row>>& row) {
    std::string name =
        std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).behaviour;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return std::isalnum(c) == 0; }, '_');
    return name;
}

std::string VictimName(const ::testing::TestParamInfo<Victim>& row) {
    return row.param.name;
}

class AttackedSave : public VictimRows<std::tuple<Victim, Attack>> {};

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
    EXPECT_EQ(kittest::FolderListing(base_ / "home/pinlark"), std::vector<std::string>({kFile}));
    struct stat after {};
    ASSERT_EQ(::lstat((base_ / attack.planted).c_str(), &after), 0) << "the planted entry went";
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, kAttacker);
    if (S_ISREG(after.st_mode)) {
        EXPECT_EQ(kittest::ReadWholeFile(base_ / attack.planted), plantedText);
    }
    if (S_ISDIR(after.st_mode)) {
        EXPECT_LE(kittest::FolderListing(base_ / attack.planted).size(), 1U)
            << "a file was left beside it";
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, AttackedSave,
                         ::testing::Combine(::testing::ValuesIn(kVictims),
                                            ::testing::ValuesIn(kAttacks)),
                         VictimAndBehaviour<Attack>);

// Reading the settings where another account planted what pinlark must not take in: each is
// refused at once with the reason and the defaults are used, so neither the victim's own file
// behind a link nor the attacker's values are read; one that waits fails rather than hangs.
struct ReadAttack {
    const char* behaviour;
    const char* plant;   // the attacker's shell commands, in the shared folder
    const char* reason;  // a part of the refusal: what is wrong, and what to do
};

const ReadAttack kReadAttacks[] = {
    {"a FIFO at the settings files name",
     "mkdir -m 1777 pinlark && mkfifo -m 666 'pinlark/Pinlark v1.0.ini'",
     "Pinlark v1.0.ini is a FIFO, not a settings file; remove it or give another file, and "
     "start pinlark again"},
    {"a link at the settings files name to the victims file",
     "mkdir -m 1777 pinlark && ln -s '../../home/pinlark/Pinlark v1.0.ini' 'pinlark/Pinlark "
     "v1.0.ini'",
     "Pinlark v1.0.ini is a symbolic link, which is not followed, since another user may have "
     "placed it; put the file itself there, or give its real name, and start pinlark again"},
    {"a link at the settings files name to a device",
     "mkdir -m 1777 pinlark && ln -s /dev/zero 'pinlark/Pinlark v1.0.ini'",
     "Pinlark v1.0.ini is a symbolic link, which is not followed"},
    {"a link planted for the pinlark folder", "ln -s ../home/pinlark pinlark",
     "shared/pinlark is a symbolic link, and no link is followed on the way to a file the kit "
     "changes, since another user may have placed it; give the real folder's name"},
    {"a file over the size bound",
     "mkdir -m 1777 pinlark && { printf '[Main]\\nPort=theirs\\n;'; head -c 70000 /dev/zero | "
     "tr '\\0' x; } > 'pinlark/Pinlark v1.0.ini'",
     "Pinlark v1.0.ini is 70020 bytes, larger than the 64 KiB a settings file may hold; move it "
     "away"},
};

class AttackedRead : public VictimRows<std::tuple<Victim, ReadAttack>> {};

TEST_P(AttackedRead, IsRefusedAtOnceAndTakesNothingIn) {
    const ReadAttack& attack = std::get<1>(GetParam());
    ASSERT_NO_FATAL_FAILURE(Plant(attack.plant));

    const auto [status, errors] = Read("shared");

    ASSERT_NE(status, 124) << "the read waited";
    EXPECT_EQ(status, 1) << "127 means setpriv could not start the probe\n" << errors;
    EXPECT_NE(errors.find(attack.reason), std::string::npos) << errors;
    EXPECT_NE(errors.find("\nPort=888\n"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(Settings, AttackedRead,
                         ::testing::Combine(::testing::ValuesIn(kVictims),
                                            ::testing::ValuesIn(kReadAttacks)),
                         VictimAndBehaviour<ReadAttack>);

// A device node at the name, as root alone can make one (the attacker's way is a link, above):
// refused before it is opened.
TEST_F(SettingsUnderAttack, DeviceAsTheSettingsFileIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can make a device node and run as other accounts";
    }
    Prepare(65533);
    fs::create_directories(base_ / "devices/pinlark");
    ASSERT_EQ(::chown((base_ / "devices").c_str(), victim_, victim_), 0);
    ASSERT_EQ(::chown((base_ / "devices/pinlark").c_str(), victim_, victim_), 0);
    const fs::path node = base_ / "devices/pinlark" / kFile;
    if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 5)) != 0) {
        GTEST_SKIP() << "no device node can be made here: " << std::strerror(errno);
    }

    const auto [status, errors] = Read("devices");

    ASSERT_NE(status, 124) << "the read waited";
    EXPECT_EQ(status, 1) << errors;
    EXPECT_NE(errors.find("Pinlark v1.0.ini is a device, not a settings file"), std::string::npos)
        << errors;
    EXPECT_NE(errors.find("\nPort=888\n"), std::string::npos) << errors;
}

// The victim's own settings file is read, or refusing everything would pass the tables.
class OwnRead : public VictimRows<Victim> {};

TEST_P(OwnRead, TakesTheOwnFileIn) {
    const auto [status, errors] = Read("home");
    EXPECT_EQ(status, 0) << errors;
    EXPECT_EQ(errors, "Port=precious\n");
}

INSTANTIATE_TEST_SUITE_P(Settings, OwnRead, ::testing::ValuesIn(kVictims), VictimName);

// The victim's own config folder, and a new one in the shared sticky folder, still take the
// save, or refusing everything would pass the table above.
class OwnSave : public VictimRows<Victim> {};

TEST_P(OwnSave, ReplacesTheOwnFileAndMakesANewOneInTheSharedFolder) {
    for (const char* config : {"home", "shared/mine"}) {
        const auto [status, errors] = Save(config);
        ASSERT_EQ(status, 0) << config << ": " << errors;
        const fs::path file = base_ / config / "pinlark" / kFile;
        const std::string text = kittest::ReadWholeFile(file);
        EXPECT_NE(text.find("[Main]\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Port=632\n"), std::string::npos) << text;
        EXPECT_NE(text.find("SaveSettings=1\n"), std::string::npos) << text;
        EXPECT_EQ(kittest::FolderListing(file.parent_path()), std::vector<std::string>({kFile}));
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, GetParam().uid);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, OwnSave, ::testing::ValuesIn(kVictims), VictimName);

}  // namespace
