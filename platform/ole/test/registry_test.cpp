/*
 * Tests the registry that keeps its keys and values in one text file, from plain reads and writes
 * to damaged or oversized files, failing writes and two processes writing at once. The fixtures
 * derive from oletest::FreshRegistry, which supplies the folder and the file path. Tests go in
 * through the library's functions or edit the file directly, while some work on a Tree purely in
 * memory. A refusal is judged by its HRESULT, often with the text of ole::LastErrorDetail() read
 * right after the failing call, and by the file staying as it was.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <set>
#include <string>

#include "kittest/memory_bound.h"
#include "kittest/row_name.h"
#include "ole/module.h"
#include "ole/registry.h"
#include "test_support.h"

namespace {

using ole::registry::Tree;
using oletest::ReadFile;
using oletest::WriteFile;

class Registry : public oletest::FreshRegistry {};

// A folder that cannot be opened gives the same empty set as an empty folder. Names are copied
// because a later readdir may overwrite the entry, and the set makes comparisons independent of
// listing order.
std::set<std::string> FilesIn(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") {
                names.insert(n);
            }
        }
        ::closedir(d);
    }
    return names;
}

TEST_F(Registry, PathFollowsXdgConfigHome) {
    EXPECT_EQ(ole::registry::RegistryPath(), RegistryFile());
}

// An empty value name means the key's default value, which GetValue also reads when the name is
// left out. A missing value and a missing key both give nullopt.
TEST_F(Registry, ValuesSurviveTheFileRoundTrip) {
    const std::string key = "HKEY_CURRENT_USER\\Software\\VESKO";
    ASSERT_EQ(ole::registry::SetValue(key, "PortAccess", "sim"), S_OK);
    ASSERT_EQ(ole::registry::SetValue(key, "", "default value"), S_OK);
    EXPECT_EQ(ole::registry::GetValue(key, "PortAccess"), "sim");
    EXPECT_EQ(ole::registry::GetValue(key), "default value");
    EXPECT_EQ(ole::registry::GetValue(key, "Missing"), std::nullopt);
    EXPECT_EQ(ole::registry::GetValue("HKEY_CURRENT_USER\\Software\\Nothing", ""), std::nullopt);
}

// These characters clash with the file format: a quote ends a text, a backslash starts an escape,
// a raw newline would end the line, and in a key ] closes it while % starts an escape. Snapshot
// shows that the key name itself comes back decoded.
TEST_F(Registry, TextWithQuotesBackslashesNewlinesAndControlsRoundTrips) {
    const std::string odd = "a \"quoted\" C:\\path\nline2\ttab\x01\x7F end \xC3\xBC";
    const std::string oddKey = "HKEY_CURRENT_USER\\Weird%Key\x02]";
    ASSERT_EQ(ole::registry::SetValue(oddKey, "name \"with\" = sign", odd), S_OK);
    EXPECT_EQ(ole::registry::GetValue(oddKey, "name \"with\" = sign"), odd);
    Tree t;
    ASSERT_EQ(ole::registry::Snapshot(&t), S_OK);
    EXPECT_EQ(t.SubKeys("HKEY_CURRENT_USER"), std::vector<std::string>{"Weird%Key\x02]"});
}

// The second write must land on the existing entry: the data becomes 2, while the subkey is still
// listed as {ABC} and the value count stays 1.
TEST_F(Registry, KeysAndValueNamesIgnoreLetterCaseAndKeepTheirFirstSpelling) {
    ASSERT_EQ(ole::registry::SetValue("HKEY_CLASSES_ROOT\\CLSID\\{ABC}", "Name", "1"), S_OK);
    ASSERT_EQ(ole::registry::SetValue("hkey_classes_root\\clsid\\{abc}", "NAME", "2"), S_OK);
    EXPECT_EQ(ole::registry::GetValue("Hkey_Classes_Root\\Clsid\\{Abc}", "name"), "2");
    Tree t;
    ASSERT_EQ(ole::registry::Snapshot(&t), S_OK);
    EXPECT_EQ(t.SubKeys("HKEY_CLASSES_ROOT\\CLSID"), std::vector<std::string>{"{ABC}"});
    EXPECT_EQ(t.Values("HKEY_CLASSES_ROOT\\CLSID\\{ABC}").size(), 1u);
}

TEST_F(Registry, DeleteTreeRemovesTheKeyWithEverythingBelowAndNothingElse) {
    Tree t;
    t.SetValue("HKEY_CLASSES_ROOT\\CLSID\\{A}\\InprocServer32", "", "/a.ocx");
    t.SetValue("HKEY_CLASSES_ROOT\\CLSID\\{A}\\MiscStatus\\1", "", "132497");
    t.SetValue("HKEY_CLASSES_ROOT\\CLSID\\{B}", "", "other");
    EXPECT_TRUE(t.DeleteTree("HKEY_CLASSES_ROOT\\clsid\\{a}"));
    EXPECT_FALSE(t.KeyExists("HKEY_CLASSES_ROOT\\CLSID\\{A}"));
    EXPECT_FALSE(t.KeyExists("HKEY_CLASSES_ROOT\\CLSID\\{A}\\MiscStatus\\1"));
    EXPECT_EQ(t.GetValue("HKEY_CLASSES_ROOT\\CLSID\\{B}", ""), "other");
    EXPECT_FALSE(t.DeleteTree("HKEY_CLASSES_ROOT\\CLSID\\{A}")) << "already gone";
    EXPECT_FALSE(t.DeleteTree("")) << "the root itself is never deleted";
}

// S_FALSE also passes SUCCEEDED(), so a caller that needs to know whether a key was removed has to
// compare the result itself.
TEST_F(Registry, DeleteTreeOfTheFileReportsWhetherSomethingWentAway) {
    ASSERT_EQ(ole::registry::SetValue("HKEY_CURRENT_USER\\Software\\VESKO", "SimFile", "/x"), S_OK);
    EXPECT_EQ(ole::registry::DeleteTree("HKEY_CURRENT_USER\\Software\\VESKO"), S_OK);
    EXPECT_EQ(ole::registry::DeleteTree("HKEY_CURRENT_USER\\Software\\VESKO"), S_FALSE);
    EXPECT_FALSE(ole::registry::GetValue("HKEY_CURRENT_USER\\Software\\VESKO", "SimFile"));
}

// Setting a value on Control creates {A} as its parent, and deleting Control leaves {A} with
// neither values nor subkeys. A writer that listed just the keys holding values would lose it.
TEST_F(Registry, EmptyKeysAreKept) {
    ASSERT_EQ(ole::registry::Transact([](Tree& t) {
                  t.SetValue("HKEY_CLASSES_ROOT\\CLSID\\{A}\\Control", "", "");
                  t.DeleteTree("HKEY_CLASSES_ROOT\\CLSID\\{A}\\Control");
                  return true;
              }),
              S_OK);
    Tree t;
    ASSERT_EQ(ole::registry::Snapshot(&t), S_OK);
    EXPECT_TRUE(t.KeyExists("HKEY_CLASSES_ROOT\\CLSID\\{A}"));
    EXPECT_FALSE(t.KeyExists("HKEY_CLASSES_ROOT\\CLSID\\{A}\\Control"));
}

// The callback's result decides whether its changes are stored. TransactHr passes the failure code
// on, whereas Transact with false is a quiet success: S_OK, yet no file appears.
TEST_F(Registry, ATransactionThatDeclinesWritesNothing) {
    ASSERT_EQ(ole::registry::TransactHr([](Tree& t) {
                  t.SetValue("HKEY_CURRENT_USER\\X", "", "1");
                  return E_ACCESSDENIED;
              }),
              E_ACCESSDENIED);
    EXPECT_FALSE(std::filesystem::exists(RegistryFile()));
    ASSERT_EQ(ole::registry::Transact([](Tree& t) {
                  t.SetValue("HKEY_CURRENT_USER\\X", "", "1");
                  return false;
              }),
              S_OK);
    EXPECT_FALSE(std::filesystem::exists(RegistryFile()));
}

TEST_F(Registry, FileIsHumanReadable) {
    ASSERT_EQ(ole::registry::SetValue("HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess", "sim"),
              S_OK);
    const std::string text = ReadFile(RegistryFile());
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the text begins with the header.
    EXPECT_EQ(text.rfind("KIT-REGISTRY 1\n", 0), 0u);
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\VESKO]\n\"PortAccess\"=\"sim\"\n"),
              std::string::npos)
        << text;
}

TEST_F(Registry, HandWrittenFileWithCommentsAndCrLfIsRead) {
    WriteFile(RegistryFile(),
              "KIT-REGISTRY 1\r\n# a comment\r\n\r\n[HKEY_CURRENT_USER\\Software\\VESKO]  \r\n"
              "@=\"d\"\r\n\"PortAccess\"=\"ppdev\"\r\n");
    EXPECT_EQ(ole::registry::GetValue("HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess"), "ppdev");
    EXPECT_EQ(ole::registry::GetValue("HKEY_CURRENT_USER\\Software\\VESKO", ""), "d");
}

struct Damage {
    const char* name;
    std::string text;
    const char* line;  // what the message must point at
};

// A registry whose second line is one key nested `levels` deep.
std::string NestedKeyFile(size_t levels) {
    std::string text = "KIT-REGISTRY 1\n[HKEY_CURRENT_USER";
    text.reserve(text.size() + 2 * levels + 2);
    // The root key counts as level 1, so the loop adds levels - 1 subkeys: 64 levels are the root
    // and 63 times \K.
    for (size_t i = 1; i < levels; ++i) {
        text += "\\K";
    }
    return text + "]\n";
}

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in beside the one FreshRegistry has.
class MalformedRegistry : public oletest::FreshRegistry,
                          public ::testing::WithParamInterface<Damage> {};

// The write is tried first because replacing a file that could not be parsed would destroy what it
// held. The reads must fail with the same code, so that damage is not mistaken for an empty
// registry or an unregistered class.
TEST_P(MalformedRegistry, IsRefusedWithItsLineAndLeftExactlyAsItWas) {
    WriteFile(RegistryFile(), GetParam().text);
    const HRESULT hr = ole::registry::SetValue("HKEY_CURRENT_USER\\New", "", "x");
    EXPECT_EQ(hr, REGDB_E_READREGDB);
    const std::string detail = ole::LastErrorDetail();
    EXPECT_NE(detail.find(GetParam().line), std::string::npos) << detail;
    EXPECT_NE(detail.find(RegistryFile()), std::string::npos) << detail;
    // EXPECT_TRUE keeps a failure from printing both texts, which reach about a megabyte in the
    // row for the line bound.
    EXPECT_TRUE(ReadFile(RegistryFile()) == GetParam().text) << "never silently wiped";
    Tree t;
    EXPECT_EQ(ole::registry::Snapshot(&t), REGDB_E_READREGDB);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgIDUtf8("VESKO.VeskoCtrl.1", &clsid), REGDB_E_READREGDB);
}

// The bound rows sit just past their limits. Depth kMaxKeyDepth + 1 is 65. The long value line has
// 3 bytes of @=", kMaxLineBytes - 3 letters and a closing quote, one byte over the bound without
// its newline, hence 1048577. The key of 200000 levels takes about 400 KB, which is under the line
// bound, so its depth is what gets refused.
INSTANTIATE_TEST_SUITE_P(
    Registry, MalformedRegistry,
    ::testing::Values(
        Damage{"foreign_file", "[Settings]\nkey=value\n", "line 1"},
        Damage{"value_before_any_key", "KIT-REGISTRY 1\n@=\"x\"\n", "line 2"},
        Damage{"unterminated_text", "KIT-REGISTRY 1\n[HKEY_CURRENT_USER\\A]\n@=\"abc\n", "line 3"},
        Damage{"unknown_escape", "KIT-REGISTRY 1\n[HKEY_CURRENT_USER\\A]\n\"n\"=\"\\q\"\n",
               "line 3"},
        Damage{"unclosed_key", "KIT-REGISTRY 1\n[HKEY_CURRENT_USER\\A\n", "line 2"},
        Damage{"stray_text", "KIT-REGISTRY 1\n[HKEY_CURRENT_USER\\A]\nPortAccess=sim\n", "line 3"},
        Damage{"text_after_value", "KIT-REGISTRY 1\n[HKEY_CURRENT_USER\\A]\n@=\"a\" \"b\"\n",
               "line 3"},
        Damage{"bad_percent_escape", "KIT-REGISTRY 1\n[HKEY_CURRENT_USER\\A%G1]\n", "line 2"},
        Damage{"key_one_level_deeper_than_allowed", NestedKeyFile(ole::registry::kMaxKeyDepth + 1),
               "line 2"},
        Damage{"key_nested_200000_levels_deep", NestedKeyFile(200000), "line 2"},
        Damage{"value_line_one_byte_over_the_line_bound",
               "KIT-REGISTRY 1\n[HKEY_CURRENT_USER\\A]\n@=\"" +
                   std::string(ole::registry::kMaxLineBytes - 3, 'x') + "\"\n",
               "line 3: the line is 1048577 bytes long"},
        Damage{"value_ending_in_a_lone_backslash",
               "KIT-REGISTRY 1\n[HKEY_CURRENT_USER\\Software\\VESKO]\n\"PortAccess\"=\"sim\\\n",
               "line 3"}),
    kittest::RowName());

// Reader and writer must share one limit: if SetValue took a deeper key than Snapshot accepts, a
// single write would make the whole registry unreadable. A bad key from the caller is
// E_INVALIDARG, not a read error.
TEST_F(Registry, KeyAtTheDepthLimitIsReadAndOneDeeperIsNeverWritten) {
    WriteFile(RegistryFile(), NestedKeyFile(ole::registry::kMaxKeyDepth));
    Tree t;
    ASSERT_EQ(ole::registry::Snapshot(&t), S_OK) << ole::LastErrorDetail();
    std::string deepest = "HKEY_CURRENT_USER";
    for (size_t i = 1; i < ole::registry::kMaxKeyDepth; ++i) {
        deepest += "\\K";
    }
    EXPECT_TRUE(t.KeyExists(deepest));

    const std::string before = ReadFile(RegistryFile());
    EXPECT_EQ(ole::registry::SetValue(deepest + "\\K", "", "x"), E_INVALIDARG);
    EXPECT_NE(ole::LastErrorDetail().find("deeper than 64 levels"), std::string::npos)
        << ole::LastErrorDetail();
    EXPECT_EQ(ReadFile(RegistryFile()), before) << "a file no reader could take is never written";
}

// The message carries the full count, so the reader goes on counting past the limit instead of
// stopping at level 65.
TEST_F(Registry, DamageMessageSaysHowDeepTheKeyIs) {
    WriteFile(RegistryFile(), NestedKeyFile(200000));
    Tree t;
    EXPECT_EQ(ole::registry::Snapshot(&t), REGDB_E_READREGDB);
    EXPECT_NE(ole::LastErrorDetail().find("nested 200000 levels deep; at most 64"),
              std::string::npos)
        << ole::LastErrorDetail();
}

// Three bytes of @=", kMaxLineBytes - 4 letters and the closing quote make exactly kMaxLineBytes,
// so the bound is inclusive and the newline does not count.
TEST_F(Registry, LineAtTheLineBoundIsRead) {
    const std::string data(ole::registry::kMaxLineBytes - 4, 'x');
    WriteFile(RegistryFile(), "KIT-REGISTRY 1\n[HKEY_CURRENT_USER\\A]\n@=\"" + data + "\"\n");
    Tree t;
    ASSERT_EQ(ole::registry::Snapshot(&t), S_OK) << ole::LastErrorDetail();
    EXPECT_EQ(t.GetValue("HKEY_CURRENT_USER\\A", ""), data);
}

// A file of `size` bytes that starts like a registry; the rest is a hole, so it costs no disk.
void WriteSparseRegistry(const std::string& path, off_t size) {
    WriteFile(path, "KIT-REGISTRY 1\n");
    // truncate also lengthens a file, and the added part reads as zeros. A failed ASSERT leaves
    // this helper but not the test that called it.
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

TEST_F(Registry, FileOverTheSizeBoundIsRefusedWithItsSizeAndLeftAsItWas) {
    const off_t size = static_cast<off_t>(ole::registry::kMaxFileBytes) + 1;
    WriteSparseRegistry(RegistryFile(), size);
    Tree t;
    EXPECT_EQ(ole::registry::Snapshot(&t), REGDB_E_READREGDB);
    const std::string detail = ole::LastErrorDetail();
    EXPECT_NE(detail.find(RegistryFile() + " is 16777217 bytes, larger than the 16 MiB"),
              std::string::npos)
        << detail;
    EXPECT_NE(detail.find("move it away"), std::string::npos) << detail;
    EXPECT_EQ(ole::registry::SetValue("HKEY_CURRENT_USER\\New", "", "x"), REGDB_E_READREGDB);
    struct stat st {};
    ASSERT_EQ(::stat(RegistryFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_size, size) << "never overwritten";
}

// With memory for little more than the bound, a file far over it is still refused with the
// message: the reader never takes it in whole.
TEST_F(Registry, BoundCheckHugeFileIsRefusedNotAborted) {
    WriteSparseRegistry(RegistryFile(), off_t{1} << 30);
    // The file is 1 GiB but the headroom is 2 * 16 MiB + 64 MiB = 96 MiB, so loading the file
    // before checking its size would run out of address space. The callback's result arrives as an
    // exit status: 1 for a wrong HRESULT, 2 for a missing message, 0 for success.
    const int status =
        kittest::RunWithAddressHeadroom(2 * ole::registry::kMaxFileBytes + (size_t{64} << 20), [] {
            Tree t;
            if (ole::registry::Snapshot(&t) != REGDB_E_READREGDB) {
                return 1;
            }
            return ole::LastErrorDetail().find("larger than the 16 MiB") == std::string::npos ? 2
                                                                                              : 0;
        });
    ASSERT_TRUE(WIFEXITED(status)) << "the reader aborted (status " << status << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Removing {B} moves up the siblings behind it, and {C} and {D} must still be found in any letter
// case. Subkeys are listed in order of creation: writing through {d} changes {D} in place and
// keeps its spelling, whereas {B}, created anew, goes to the end.
TEST_F(Registry, DeletingAKeyKeepsItsLaterSiblingsFoundByAnySpelling) {
    Tree t;
    for (const char* k : {"{A}", "{B}", "{C}", "{D}"}) {
        t.SetValue(std::string("HKEY_CLASSES_ROOT\\CLSID\\") + k, "Name", k);
    }
    ASSERT_TRUE(t.DeleteTree("HKEY_CLASSES_ROOT\\CLSID\\{b}"));
    EXPECT_EQ(t.GetValue("hkey_classes_root\\clsid\\{c}", "name"), "{C}");
    EXPECT_EQ(t.GetValue("HKEY_CLASSES_ROOT\\CLSID\\{D}", "NAME"), "{D}");
    t.SetValue("HKEY_CLASSES_ROOT\\CLSID\\{d}", "name", "changed");
    EXPECT_EQ(t.SubKeys("HKEY_CLASSES_ROOT\\CLSID"),
              (std::vector<std::string>{"{A}", "{C}", "{D}"}));
    EXPECT_EQ(t.Values("HKEY_CLASSES_ROOT\\CLSID\\{D}"),
              (std::vector<std::pair<std::string, std::string>>{{"Name", "changed"}}));
    t.SetValue("HKEY_CLASSES_ROOT\\CLSID\\{B}", "", "back");
    EXPECT_EQ(t.SubKeys("HKEY_CLASSES_ROOT\\CLSID"),
              (std::vector<std::string>{"{A}", "{C}", "{D}", "{B}"}));
    EXPECT_EQ(t.GetValue("HKEY_CLASSES_ROOT\\CLSID\\{b}", ""), "back");
}

// A link planted where the lock file belongs, leading to a file that does not exist yet: the
// place an attacker wants a privileged process to create.
class PlantedLockLink : public oletest::FreshRegistry {
protected:
    // The first SetValue creates the folder and a valid registry to compare against. It may also
    // leave a lock file, and symlink fails on a name that exists, so that name is cleared first.
    void SetUp() override {
        FreshRegistry::SetUp();
        ASSERT_EQ(
            ole::registry::SetValue("HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess", "sim"),
            S_OK);
        lock_ = Dir() + "/config/vesko/registry.lock";
        target_ = Dir() + "/made-through-the-link";
        std::filesystem::remove(lock_);
        ASSERT_EQ(::symlink(target_.c_str(), lock_.c_str()), 0);
        before_ = ReadFile(RegistryFile());
    }
    // Fits tests where the target does not exist beforehand. A test that creates the target has to
    // compare its contents and mode instead.
    void ExpectNothingFollowed() {
        EXPECT_FALSE(std::filesystem::exists(target_)) << "the link was followed";
        EXPECT_TRUE(std::filesystem::is_symlink(lock_)) << "the link was replaced";
        EXPECT_EQ(std::filesystem::read_symlink(lock_), target_);
    }
    std::string lock_;
    std::string target_;
    std::string before_;
};

TEST_F(PlantedLockLink, ReaderNeitherFollowsNorCreatesIt) {
    EXPECT_EQ(ole::registry::GetValue("HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess"), "sim")
        << "the reader goes on without the lock: a write is a rename";
    ExpectNothingFollowed();
}

// A writer cannot go on without the lock as a reader does: two unlocked writers could each rename
// a file into place that lacks the other's change.
TEST_F(PlantedLockLink, WriterRefusesWithAClearMessageAndChangesNothing) {
    EXPECT_EQ(ole::registry::SetValue("HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess", "ppdev"),
              REGDB_E_WRITEREGDB);
    EXPECT_NE(ole::LastErrorDetail().find(lock_ + " is a symbolic link"), std::string::npos)
        << ole::LastErrorDetail();
    ExpectNothingFollowed();
    EXPECT_EQ(ReadFile(RegistryFile()), before_);
}

// Following the link could show as changed contents or permission bits. The explicit chmod makes
// the starting mode 0644 whatever the umask is.
TEST_F(PlantedLockLink, WriterLeavesAnExistingTargetAsItWas) {
    WriteFile(target_, "precious");
    ::chmod(target_.c_str(), 0644);
    EXPECT_EQ(ole::registry::SetValue("HKEY_CURRENT_USER\\X", "", "y"), REGDB_E_WRITEREGDB);
    EXPECT_EQ(ReadFile(target_), "precious");
    struct stat st {};
    ASSERT_EQ(::stat(target_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(Registry, ReaderMakesNoLockFile) {
    WriteFile(RegistryFile(), "KIT-REGISTRY 1\n[HKEY_CURRENT_USER\\A]\n@=\"1\"\n");
    EXPECT_EQ(ole::registry::GetValue("HKEY_CURRENT_USER\\A"), "1");
    EXPECT_EQ(FilesIn(Dir() + "/config/vesko"), std::set<std::string>{"registry"});
}

class RegistryWriteFault
    : public oletest::FreshRegistry,
      public ::testing::WithParamInterface<std::pair<const char*, oletest::WriteStep>> {};

// The first SetValue runs without a fault, so the registry and any companion file exist before the
// folder is listed, and a leftover temporary shows as a difference between the sets.
TEST_P(RegistryWriteFault, LeavesTheOldFileWholeAndNoTemporaryBehind) {
    ASSERT_EQ(ole::registry::SetValue("HKEY_CURRENT_USER\\Old", "", "kept"), S_OK);
    const std::string before = ReadFile(RegistryFile());
    const auto filesBefore = FilesIn(Dir() + "/config/vesko");
    HRESULT hr = S_OK;
    {
        const oletest::FailingRegistryWrites failing(GetParam().second);
        hr = ole::registry::SetValue("HKEY_CURRENT_USER\\New", "", "lost");
    }
    EXPECT_EQ(hr, REGDB_E_WRITEREGDB);
    EXPECT_FALSE(ole::LastErrorDetail().empty());
    EXPECT_EQ(ReadFile(RegistryFile()), before);
    EXPECT_EQ(FilesIn(Dir() + "/config/vesko"), filesBefore);
    EXPECT_EQ(ole::registry::GetValue("HKEY_CURRENT_USER\\Old"), "kept");
}

// The lambda names each test after the pair's first member; gtest requires such names to be unique
// and free of spaces and punctuation other than underscores.
INSTANTIATE_TEST_SUITE_P(Registry, RegistryWriteFault,
                         ::testing::Values(std::pair{"create_temp", oletest::WriteStep::CreateTemp},
                                           std::pair{"write_temp", oletest::WriteStep::WriteTemp},
                                           std::pair{"sync_temp", oletest::WriteStep::SyncTemp},
                                           std::pair{"rename", oletest::WriteStep::Rename}),
                         [](const auto& row) { return std::string(row.param.first); });

TEST_F(Registry, AWriteReplacesTheFileSoAnOpenReaderKeepsAWholeOldCopy) {
    ASSERT_EQ(ole::registry::SetValue("HKEY_CURRENT_USER\\A", "", "first"), S_OK);
    const std::string before = ReadFile(RegistryFile());
    // The open descriptor keeps the old inode alive after the rename, so its number cannot be
    // reused and the st_ino comparison below is reliable.
    const int fd = ::open(RegistryFile().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct stat oldStat {};
    ASSERT_EQ(::fstat(fd, &oldStat), 0);
    ASSERT_EQ(ole::registry::SetValue("HKEY_CURRENT_USER\\B", "", "second"), S_OK);
    struct stat newStat {};
    ASSERT_EQ(::stat(RegistryFile().c_str(), &newStat), 0);
    EXPECT_NE(oldStat.st_ino, newStat.st_ino) << "a new file was renamed into place";
    std::string seen(static_cast<size_t>(oldStat.st_size), '\0');
    ASSERT_EQ(::pread(fd, seen.data(), seen.size(), 0), static_cast<ssize_t>(seen.size()));
    ::close(fd);
    EXPECT_EQ(seen, before);
    EXPECT_EQ((newStat.st_mode & 0777), 0600u) << "the registry is private to its user";
}

// A write replaces the whole file, so without a lock from reading to renaming, one process would
// drop keys the other had just added. The names {P0-0} to {P0-39} and {P1-0} to {P1-39} do not
// overlap, so 80 subkeys must remain.
TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kWrites = 40;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            // The child counts failures and reports them by exit status, because a gtest failure
            // recorded in the child would not reach the parent. _exit skips the rest of the test
            // program, including fixture teardown and exit handlers.
            int failures = 0;
            for (int i = 0; i < kWrites; ++i) {
                const std::string key = "HKEY_CLASSES_ROOT\\CLSID\\{P" + std::to_string(c) + "-" +
                                        std::to_string(i) + "}";
                failures += FAILED(ole::registry::SetValue(key, "", std::to_string(i)));
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    Tree t;
    ASSERT_EQ(ole::registry::Snapshot(&t), S_OK);
    EXPECT_EQ(t.SubKeys("HKEY_CLASSES_ROOT\\CLSID").size(), 2u * kWrites);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kWrites; ++i) {
            const std::string key =
                "HKEY_CLASSES_ROOT\\CLSID\\{P" + std::to_string(c) + "-" + std::to_string(i) + "}";
            EXPECT_EQ(t.GetValue(key, ""), std::to_string(i)) << key;
        }
    }
}

// Reading before the first write is a success with an empty tree, and it must not even create the
// config folder.
TEST_F(Registry, SnapshotOfANeverWrittenRegistryIsEmptyAndCreatesNothing) {
    Tree t;
    EXPECT_EQ(ole::registry::Snapshot(&t), S_OK);
    EXPECT_TRUE(t.SubKeys("HKEY_CLASSES_ROOT").empty());
    EXPECT_FALSE(std::filesystem::exists(Dir() + "/config"));
}

}  // namespace
