// Shared helpers of the object layer tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
        const char* base = std::getenv("KIT_TEST_HOME");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/oletest.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        oldConfig_ = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
        ::setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
        // The machine's own registry must never leak into a test, nor be written by one.
        oldSystem_ =
            std::getenv("VESKO_SYSTEM_REGISTRY") ? std::getenv("VESKO_SYSTEM_REGISTRY") : "";
        ::setenv("VESKO_SYSTEM_REGISTRY", SystemRegistryFile().c_str(), 1);
    }
    void TearDown() override {
        if (oldConfig_.empty()) {
            ::unsetenv("XDG_CONFIG_HOME");
        } else {
            ::setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
        }
        if (oldSystem_.empty()) {
            ::unsetenv("VESKO_SYSTEM_REGISTRY");
        } else {
            ::setenv("VESKO_SYSTEM_REGISTRY", oldSystem_.c_str(), 1);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string RegistryFile() const { return dir_ + "/config/vesko/registry"; }
    std::string SystemRegistryFile() const { return dir_ + "/system/vesko/registry"; }
    const std::string& Dir() const { return dir_; }

private:
    std::string dir_;
    std::string oldConfig_;
    std::string oldSystem_;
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
