// Test doubles for the kernel seam: a fake /proc and /dev tree in a scratch folder, fake
// parallel-port devices that behave as the kernel's do, and a record of every privileged call, so
// tests can see which ports a backend touched.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kittest/scoped_env.h"
#include "kittest/temp_dir.h"
#include "kittest/with_ids.h"
#include "portio/system.h"

namespace portio::testing {

using kittest::ScopedEnv;
using kittest::TempDir;

inline void WriteFile(const std::filesystem::path& file, const std::string& content) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

inline std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The registers of one fake parallel port as the kernel keeps them: control reads give back the
// kernel's own copy of bits 0-3; a register can only be used while the port is claimed, and only
// a claimed port can be released.
struct FakeParportState {
    uint8_t data = 0;
    uint8_t status = 0;
    uint8_t control = 0;
    int claims = 0;
    int releases = 0;
    bool claimed = false;
    int claimError = 0;
    int ioError = 0;                     // returned by every read and write when set
    int directionError = 0;              // returned by SetDataInput when set
    int interrupts = 0;                  // counted since the last TakeInterrupts
    bool dataInput = false;              // the kernel's data direction (PPDATADIR)
    std::vector<uint8_t> controlWrites;  // exactly what reached the device
    // Every call in order: "claim", "release", "read data", "write control", "data in",
    // "data out", and
    // "claim refused", "release unclaimed", "read unclaimed", "write unclaimed" for calls the
    // kernel would refuse.
    std::vector<std::string> calls;
};

class FakeParport final : public ParportDevice {
public:
    explicit FakeParport(std::shared_ptr<FakeParportState> state) : state_(std::move(state)) {}
    ~FakeParport() override {
        // The kernel releases a port still claimed when its file is closed.
        state_->claimed = false;
    }
    int Claim() override {
        if (state_->claimError != 0) {
            state_->calls.emplace_back("claim refused");
            return state_->claimError;
        }
        state_->calls.emplace_back("claim");
        ++state_->claims;
        state_->claimed = true;
        return 0;
    }
    int Release() override {
        if (!state_->claimed) {
            state_->calls.emplace_back("release unclaimed");
            return EINVAL;
        }
        state_->calls.emplace_back("release");
        ++state_->releases;
        state_->claimed = false;
        return 0;
    }
    int Read(ParportRegister reg, uint8_t& value) override {
        state_->calls.push_back(state_->claimed ? "read " + Name(reg) : "read unclaimed");
        if (!state_->claimed) {
            return EINVAL;
        }
        if (state_->ioError != 0) {
            return state_->ioError;
        }
        value = reg == ParportRegister::Data     ? state_->data
                : reg == ParportRegister::Status ? state_->status
                                                 : static_cast<uint8_t>(state_->control & 0x0F);
        return 0;
    }
    int Write(ParportRegister reg, uint8_t value) override {
        state_->calls.push_back(state_->claimed ? "write " + Name(reg) : "write unclaimed");
        if (!state_->claimed || reg == ParportRegister::Status) {
            return EINVAL;
        }
        if (state_->ioError != 0) {
            return state_->ioError;
        }
        if (reg == ParportRegister::Data) {
            state_->data = value;
        } else {
            state_->controlWrites.push_back(value);
            state_->control = static_cast<uint8_t>(value & 0x0F);
        }
        return 0;
    }

    int TakeInterrupts(int& count) override {
        state_->calls.emplace_back(state_->claimed ? "take interrupts" : "interrupts unclaimed");
        if (!state_->claimed) {
            return EINVAL;
        }
        count = state_->interrupts;
        state_->interrupts = 0;
        return 0;
    }

    int SetDataInput(bool input) override {
        state_->calls.emplace_back(state_->claimed ? (input ? "data in" : "data out")
                                                   : "direction unclaimed");
        if (!state_->claimed) {
            return EINVAL;
        }
        if (state_->directionError != 0) {
            return state_->directionError;
        }
        state_->dataInput = input;
        return 0;
    }

private:
    static std::string Name(ParportRegister reg) {
        return reg == ParportRegister::Data     ? "data"
               : reg == ParportRegister::Status ? "status"
                                                : "control";
    }
    std::shared_ptr<FakeParportState> state_;
};

// A port space behind a fake /dev/port.
class FakePortFile final : public PortFile {
public:
    FakePortFile(std::shared_ptr<std::array<uint8_t, 65536>> ports, std::vector<int>* touched)
        : ports_(std::move(ports)), touched_(touched) {}
    int Read(uint16_t port, uint8_t* bytes, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) {
            touched_->push_back(port + static_cast<int>(i));
            bytes[i] = (*ports_)[port + i];
        }
        return 0;
    }
    int Write(uint16_t port, const uint8_t* bytes, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) {
            touched_->push_back(port + static_cast<int>(i));
            (*ports_)[port + i] = bytes[i];
        }
        return 0;
    }

private:
    std::shared_ptr<std::array<uint8_t, 65536>> ports_;
    std::vector<int>* touched_;
};

struct Grant {
    uint16_t first;
    unsigned count;
    bool operator==(const Grant&) const = default;
};

class FakeKernel final : public Kernel {
public:
    // Devices by path; a path listed in openErrors fails to open with that errno.
    std::map<std::filesystem::path, std::shared_ptr<FakeParportState>> parports;
    std::map<std::filesystem::path, int> openErrors;
    std::vector<std::filesystem::path> opened;

    bool portInstructions = true;
    int grantError = EPERM;
    std::vector<Grant> grants;
    int outstandingGrants = 0;

    int portFileError = ENOENT;
    std::shared_ptr<std::array<uint8_t, 65536>> ports =
        std::make_shared<std::array<uint8_t, 65536>>();
    // Every port reached by a port instruction or through the port file, in order.
    std::vector<int> touched;
    std::vector<std::string> instructions;  // "in8 888", "out16 768=4660", ...

    // USB printer adapters by device path: the status byte, or the errno its query fails with.
    std::map<std::filesystem::path, uint8_t> printerStatus;
    std::map<std::filesystem::path, int> printerErrors;

    std::shared_ptr<FakeParportState> AddParport(const std::filesystem::path& device) {
        auto state = std::make_shared<FakeParportState>();
        parports[device] = state;
        return state;
    }

    std::unique_ptr<ParportDevice> OpenParport(const std::filesystem::path& device,
                                               int& error) override {
        opened.push_back(device);
        if (auto it = openErrors.find(device); it != openErrors.end()) {
            error = it->second;
            return nullptr;
        }
        auto it = parports.find(device);
        if (it == parports.end()) {
            error = ENOENT;
            return nullptr;
        }
        error = 0;
        return std::make_unique<FakeParport>(it->second);
    }

    std::unique_ptr<PortFile> OpenPortFile(const std::filesystem::path& device,
                                           int& error) override {
        opened.push_back(device);
        error = portFileError;
        return error != 0 ? nullptr : std::make_unique<FakePortFile>(ports, &touched);
    }

    bool HasPortInstructions() const override { return portInstructions; }

    int GrantPorts(uint16_t first, unsigned count) override {
        grants.push_back({first, count});
        if (grantError == 0) {
            ++outstandingGrants;
        }
        return grantError;
    }
    void RevokePorts(uint16_t, unsigned) override { --outstandingGrants; }

    uint8_t In8(uint16_t port) override {
        touched.push_back(port);
        instructions.push_back("in8 " + std::to_string(port));
        return (*ports)[port];
    }
    uint16_t In16(uint16_t port) override {
        touched.push_back(port);
        instructions.push_back("in16 " + std::to_string(port));
        return static_cast<uint16_t>((*ports)[port] | (*ports)[port + 1] << 8);
    }
    void Out8(uint16_t port, uint8_t value) override {
        touched.push_back(port);
        instructions.push_back("out8 " + std::to_string(port) + "=" + std::to_string(value));
        (*ports)[port] = value;
    }
    int PrinterStatus(const std::filesystem::path& device, uint8_t& status) override {
        if (auto it = printerErrors.find(device); it != printerErrors.end()) {
            return it->second;
        }
        auto it = printerStatus.find(device);
        if (it == printerStatus.end()) {
            return ENODEV;
        }
        status = it->second;
        return 0;
    }
    void Out16(uint16_t port, uint16_t value) override {
        touched.push_back(port);
        instructions.push_back("out16 " + std::to_string(port) + "=" + std::to_string(value));
        (*ports)[port] = static_cast<uint8_t>(value & 0xFF);
        (*ports)[port + 1] = static_cast<uint8_t>(value >> 8);
    }
};

// A machine of fake files: the parport tree, /dev and the lockdown file live in one scratch
// folder, and the kernel is a FakeKernel.
class FakeMachine {
public:
    FakeMachine() : kernel(std::make_shared<FakeKernel>()) {
        env.paths.parportRoot = dir / "proc";
        env.paths.devRoot = dir / "dev";
        env.paths.lockdownFile = dir / "lockdown";
        env.kernel = kernel;
        std::filesystem::create_directories(env.paths.parportRoot);
        std::filesystem::create_directories(env.paths.devRoot);
    }

    // A parallel port the kernel knows, with base-addr as the kernel writes it, and its ppdev node.
    std::shared_ptr<FakeParportState> AddParport(int n, const std::string& baseAddr) {
        const std::string name = "parport" + std::to_string(n);
        WriteFile(env.paths.parportRoot / name / "base-addr", baseAddr);
        return kernel->AddParport(Device(n));
    }

    std::filesystem::path Device(int n) const {
        return env.paths.devRoot / ("parport" + std::to_string(n));
    }

    TempDir dir;
    std::shared_ptr<FakeKernel> kernel;
    Environment env;
};

// The account that plays the other user of the machine in tests run as root.
constexpr uid_t kOtherUid = 65534;

// Runs `body` in a child process that is the other user (no groups of root's), as that user's own
// programs would run, and returns its result; -1 when it could not become that user or died.
inline int RunAsOtherUser(const std::function<int()>& body) {
    return kittest::RunWithIds({kOtherUid, kOtherUid, kOtherUid, kOtherUid}, body);
}

// Names a table row of a parameterized test by its `name` field.
struct RowName {
    template <typename T>
    std::string operator()(const ::testing::TestParamInfo<T>& row) const {
        return row.param.name;
    }
};

// Asserts that `call` throws PortError and returns its message.
template <typename F>
std::string PortErrorOf(F&& call) {
    try {
        call();
    } catch (const PortError& e) {
        return e.what();
    }
    ADD_FAILURE() << "no PortError was thrown";
    return {};
}

// The system error number a PortError carries (PortError::Error), -1 when none was thrown.
template <typename F>
int PortErrnoOf(F&& call) {
    try {
        call();
    } catch (const PortError& e) {
        return e.Error();
    }
    ADD_FAILURE() << "no PortError was thrown";
    return -1;
}

}  // namespace portio::testing
