// The parsed registry a process keeps between lookups: shared while the file is unchanged, and
// given up at the next lookup after another process changes the file in any way a file changes,
// also where only one of inode, size and modification time tells the new file from the old.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kittest/row_name.h"
#include "ole/registry.h"
#include "test_support.h"

namespace {

using oletest::ReadFile;

const std::string kKey = "HKEY_CURRENT_USER\\Software\\VESKO";

class KeptRegistry : public oletest::FreshRegistry {};

// Runs `act` in a child process and waits for it.
void InAnotherProcess(const std::function<bool()>& act) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(act() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
}

struct timespec MtimeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mtim;
}

bool SetMtime(const std::string& path, struct timespec mtime) {
    const struct timespec times[2] = {mtime, mtime};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool WriteInPlace(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

// The file's text with the value "aaaa" of PortAccess replaced by `value`.
std::string WithValue(const std::string& text, const std::string& value) {
    std::string out = text;
    const std::size_t at = out.find("aaaa");
    if (at != std::string::npos) {
        out.replace(at, 4, value);
    }
    return out;
}

struct ChangeCase {
    const char* name;
    // Changes the registry file `path` (holding PortAccess "aaaa") from another process.
    std::function<bool(const std::string& path)> change;
    std::optional<std::string> seen;  // PortAccess at the next lookup
    friend void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }
};

class ChangeByAnotherProcess : public KeptRegistry,
                               public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeByAnotherProcess, IsSeenAtTheNextLookup) {
    ASSERT_EQ(ole::registry::SetValue(kKey, "PortAccess", "aaaa"), S_OK);
    ASSERT_EQ(ole::registry::GetValue(kKey, "PortAccess"), "aaaa");  // now kept
    const std::string path = RegistryFile();
    InAnotherProcess([&] { return GetParam().change(path); });
    EXPECT_EQ(ole::registry::GetValue(kKey, "PortAccess"), GetParam().seen);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ChangeByAnotherProcess,
    ::testing::Values(
        ChangeCase{"the_kits_own_write",
                   [](const std::string&) {
                       return SUCCEEDED(ole::registry::SetValue(kKey, "PortAccess", "bbbb"));
                   },
                   "bbbb"},
        // Only the inode differs: same size, and the old file's modification time.
        ChangeCase{"renamed_over_with_the_same_size_and_time",
                   [](const std::string& path) {
                       const struct timespec old = MtimeOf(path);
                       const std::string fresh = path + ".new";
                       oletest::WriteFile(fresh, WithValue(ReadFile(path), "cccc"));
                       return SetMtime(fresh, old) && std::rename(fresh.c_str(), path.c_str()) == 0;
                   },
                   "cccc"},
        // Only the modification time differs, by one nanosecond.
        ChangeCase{"rewritten_in_place_with_the_same_size",
                   [](const std::string& path) {
                       struct timespec later = MtimeOf(path);
                       const std::string text = WithValue(ReadFile(path), "dddd");
                       later.tv_nsec = later.tv_nsec == 999999999 ? 0 : later.tv_nsec + 1;
                       return WriteInPlace(path, text) && SetMtime(path, later);
                   },
                   "dddd"},
        // Only the size differs.
        ChangeCase{"rewritten_in_place_longer_at_the_same_time",
                   [](const std::string& path) {
                       const struct timespec old = MtimeOf(path);
                       return WriteInPlace(path, WithValue(ReadFile(path), "eeeeee")) &&
                              SetMtime(path, old);
                   },
                   "eeeeee"},
        ChangeCase{"removed", [](const std::string& path) { return ::unlink(path.c_str()) == 0; },
                   std::nullopt}),
    kittest::RowName());

TEST_F(KeptRegistry, AnUnchangedFileIsParsedOnceAndShared) {
    ASSERT_EQ(ole::registry::SetValue(kKey, "PortAccess", "sim"), S_OK);
    std::shared_ptr<const ole::registry::Tree> first;
    std::shared_ptr<const ole::registry::Tree> second;
    ASSERT_EQ(ole::registry::SharedSnapshot(&first), S_OK);
    ASSERT_EQ(ole::registry::SharedSnapshot(&second), S_OK);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(second->GetValue(kKey, "PortAccess"), "sim");
    // A write gives a new tree; the one held before stays as it was.
    ASSERT_EQ(ole::registry::SetValue(kKey, "PortAccess", "ppdev"), S_OK);
    std::shared_ptr<const ole::registry::Tree> third;
    ASSERT_EQ(ole::registry::SharedSnapshot(&third), S_OK);
    EXPECT_NE(third.get(), first.get());
    EXPECT_EQ(third->GetValue(kKey, "PortAccess"), "ppdev");
    EXPECT_EQ(first->GetValue(kKey, "PortAccess"), "sim");
}

TEST_F(KeptRegistry, AMachineWideChangeShowsThroughTheKeptLayering) {
    oletest::WriteFile(SystemRegistryFile(),
                       "KIT-REGISTRY 1\n[HKEY_CLASSES_ROOT\\CLSID\\{M}\\InprocServer32]\n"
                       "@=\"/m1.ocx\"\n");
    const std::string key = "HKEY_CLASSES_ROOT\\CLSID\\{M}\\InprocServer32";
    ASSERT_EQ(ole::registry::GetValue(key), "/m1.ocx");
    InAnotherProcess([&] {
        const std::string fresh = SystemRegistryFile() + ".new";
        oletest::WriteFile(fresh,
                           "KIT-REGISTRY 1\n[HKEY_CLASSES_ROOT\\CLSID\\{M}\\InprocServer32]\n"
                           "@=\"/m2.ocx\"\n");
        return std::rename(fresh.c_str(), SystemRegistryFile().c_str()) == 0;
    });
    EXPECT_EQ(ole::registry::GetValue(key), "/m2.ocx");
}

// Lookups on several threads while the file keeps changing: each sees one whole version.
TEST_F(KeptRegistry, LookupsOnManyThreadsSeeWholeVersions) {
    ASSERT_EQ(ole::registry::SetValue(kKey, "PortAccess", "v0"), S_OK);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    readers.reserve(4);
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const std::optional<std::string> v = ole::registry::GetValue(kKey, "PortAccess");
                if (!v || v->size() < 2 || (*v)[0] != 'v') {
                    ++bad;
                }
            }
        });
    }
    for (int i = 1; i <= 20; ++i) {
        EXPECT_EQ(ole::registry::SetValue(kKey, "PortAccess", "v" + std::to_string(i)), S_OK);
    }
    done = true;
    for (std::thread& t : readers) {
        t.join();
    }
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(ole::registry::GetValue(kKey, "PortAccess"), "v20");
}

}  // namespace
