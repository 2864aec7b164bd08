// Shared helpers of the object layer tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "../src/registry_internal.h"
#include "kittest/scoped_env.h"
#include "kittest/temp_dir.h"
#include "ole/ole.h"

namespace oletest {

inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

// Gives each test its own empty registry: a fresh XDG_CONFIG_HOME below the test's scratch home.
class FreshRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_.emplace("oletest");
        dir_ = scratch_->path().string();
        config_.emplace("XDG_CONFIG_HOME", dir_ + "/config");
        // The machine's own registry must never leak into a test, nor be written by one.
        system_.emplace("VESKO_SYSTEM_REGISTRY", SystemRegistryFile());
    }
    void TearDown() override {
        system_.reset();
        config_.reset();
        scratch_.reset();
    }
    std::string RegistryFile() const { return dir_ + "/config/vesko/registry"; }
    std::string SystemRegistryFile() const { return dir_ + "/system/vesko/registry"; }
    const std::string& Dir() const { return dir_; }

private:
    std::optional<kittest::TempDir> scratch_;
    std::string dir_;
    std::optional<kittest::ScopedEnv> config_;
    std::optional<kittest::ScopedEnv> system_;
};

// The step at which FailingRegistryWrites makes a registry write fail.
enum class WriteStep { CreateTemp, WriteTemp, SyncTemp, Rename };

// Registry writes of this process fail at one step, as a refusing system or a full disk would,
// for the life of the object.
class FailingRegistryWrites : public ole::registry::internal::FileSystem {
public:
    explicit FailingRegistryWrites(WriteStep step) : step_(step) {
        ole::registry::internal::UseFileSystem(this);
    }
    FailingRegistryWrites(const FailingRegistryWrites&) = delete;
    FailingRegistryWrites& operator=(const FailingRegistryWrites&) = delete;
    ~FailingRegistryWrites() override { ole::registry::internal::UseFileSystem(nullptr); }

    base::Result<trust::NewFile> MakeTemp(const trust::Place& place) override {
        if (Refused(WriteStep::CreateTemp, EIO)) {
            return base::Status::Error("no new file can be made (the test refuses it)");
        }
        return FileSystem::MakeTemp(place);
    }
    ssize_t Write(int fd, const void* data, size_t size) override {
        if (step_ != WriteStep::WriteTemp) {
            return FileSystem::Write(fd, data, size);
        }
        // Half a file stays behind, as on a full disk, to show it never replaces the old one.
        FileSystem::Write(fd, data, size / 2);
        errno = ENOSPC;
        return -1;
    }
    int Sync(int fd) override {
        return Refused(WriteStep::SyncTemp, EIO) ? -1 : FileSystem::Sync(fd);
    }
    base::Status Install(trust::NewFile& file, const trust::Place& place) override {
        if (Refused(WriteStep::Rename, EACCES)) {
            return base::Status::Error(place.path + " cannot be replaced (the test refuses it)");
        }
        return FileSystem::Install(file, place);
    }

private:
    bool Refused(WriteStep step, int err) const {
        if (step != step_) {
            return false;
        }
        errno = err;
        return true;
    }
    WriteStep step_;
};

// The second account that plays the attacker in tests run as root (the kernel's overflow user).
inline constexpr uid_t kOtherUid = 65534;

// Hands `path` and everything below it to the other account, as if that user had made them.
inline void GiveToOtherUser(const std::string& path) {
    ASSERT_EQ(::lchown(path.c_str(), kOtherUid, kOtherUid), 0) << path;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path))) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(path)) {
            ASSERT_EQ(::lchown(e.path().c_str(), kOtherUid, kOtherUid), 0) << e.path();
        }
    }
}

// The file a module built from marker_module.cpp creates beside itself when a process loads it.
inline std::string TraceOf(const std::string& module) {
    return module + ".ran";
}

// An owned BSTR for tests.
struct Bstr {
    explicit Bstr(const std::string& utf8) : b(SysAllocStringUtf8(utf8)) {}
    ~Bstr() { SysFreeString(b); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR b;
};

}  // namespace oletest
