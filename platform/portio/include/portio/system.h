// The seam between the port backends and the kernel. The public functions of portio.h run on the
// real machine; tests and diagnostics pass an Environment of their own so the backends' logic runs
// against a fake /proc tree, fake devices and fake port instructions and never reaches hardware.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "portio/portio.h"

namespace portio {

// Where the kernel shows what it knows. Every path can point into a test's own folder.
struct SystemPaths {
    std::filesystem::path parportRoot{"/proc/sys/dev/parport"};  // parportN/base-addr, modes...
    std::filesystem::path devRoot{"/dev"};                       // parportN, port and usb/lpN
    std::filesystem::path lockdownFile{"/sys/kernel/security/lockdown"};
};

enum class ParportRegister { Data, Status, Control };

// One open /dev/parportN. Every call returns 0 or an errno value. The status register cannot be
// written through this interface at all, so Write never receives ParportRegister::Status.
class ParportDevice {
public:
    virtual ~ParportDevice();
    virtual int Claim() = 0;
    virtual int Release() = 0;
    virtual int Read(ParportRegister reg, uint8_t& value) = 0;
    virtual int Write(ParportRegister reg, uint8_t value) = 0;
    // Makes the data lines inputs (true) or outputs (PPDATADIR); only while claimed.
    virtual int SetDataInput(bool input) = 0;
    // The interrupts counted since the last call, and the count cleared (PPCLRIRQ); only while
    // claimed. The kernel counts a port's interrupts only for the device that has claimed it.
    virtual int TakeInterrupts(int& count) = 0;
};

// /dev/port or any file whose offsets are port numbers. Calls return 0 or an errno value; a short
// transfer is reported as EIO.
class PortFile {
public:
    virtual ~PortFile();
    virtual int Read(uint16_t port, uint8_t* bytes, std::size_t count) = 0;
    virtual int Write(uint16_t port, const uint8_t* bytes, std::size_t count) = 0;
};

// The privileged operations of the hardware backends. The real one is shared by every backend
// opened without an Environment; it keeps no state of its own but the calling thread's port
// permissions (ioperm grants are per thread on Linux).
class Kernel {
public:
    virtual ~Kernel();
    // nullptr and error set (errno value) when the device cannot be opened.
    virtual std::unique_ptr<ParportDevice> OpenParport(const std::filesystem::path& device,
                                                       int& error) = 0;
    virtual std::unique_ptr<PortFile> OpenPortFile(const std::filesystem::path& device,
                                                   int& error) = 0;
    // False where the processor has no port instructions (anything but x86).
    virtual bool HasPortInstructions() const = 0;
    // Makes ports [first, first + count) usable by the calling thread; 0 or an errno value.
    // Cheap when the thread already holds them, so callers ask before every access.
    virtual int GrantPorts(uint16_t first, unsigned count) = 0;
    // Hands a grant back; used by probes that must leave nothing behind.
    virtual void RevokePorts(uint16_t first, unsigned count) = 0;
    // The port instructions; only valid on ports the calling thread was granted.
    virtual uint8_t In8(uint16_t port) = 0;
    virtual uint16_t In16(uint16_t port) = 0;
    virtual void Out8(uint16_t port, uint8_t value) = 0;
    virtual void Out16(uint16_t port, uint16_t value) = 0;
    // The status byte of a USB printer adapter (LPGETSTATUS); 0 or an errno value.
    virtual int PrinterStatus(const std::filesystem::path& device, uint8_t& status) = 0;
};

// The kernel of this machine.
std::shared_ptr<Kernel> RealKernel();

struct Environment {
    SystemPaths paths;
    std::shared_ptr<Kernel> kernel;
};

// This machine: default paths and RealKernel().
Environment RealEnvironment();

// An environment without a kernel uses RealKernel().
std::unique_ptr<PortAccess> Open(const Choice& choice, const Environment& env);
std::vector<ParallelPort> ListParallelPorts(const std::filesystem::path& parportRoot);
std::vector<ParallelPortStatus> DescribeParallelPorts(const Environment& given);
// parportDir is one /proc/sys/dev/parport/parportN.
ParportDetails ReadParportDetails(const std::filesystem::path& parportDir);
// The lpN entries of given.paths.devRoot/usb, at most 64 of them.
std::vector<UsbPrinter> ListUsbPrinters(const Environment& given);

}  // namespace portio
