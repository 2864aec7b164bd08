// The kernel interfaces of this machine behind the Kernel seam.
#include <fcntl.h>
#include <linux/lp.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>

#if defined(__i386__) || defined(__x86_64__)
#include <sys/io.h>
// Defined as 0 rather than left undefined elsewhere, because HasPortInstructions uses it as a
// value as well as the #if lines below.
#define PORTIO_HAS_PORT_INSTRUCTIONS 1
#else
#define PORTIO_HAS_PORT_INSTRUCTIONS 0
#endif

#include "internal.h"

namespace portio {

namespace {

// Gives the descriptor, or -1 with the cause in `error`. errno is taken straight after the open,
// before another call can overwrite it, and `error` is set to 0 on success.
int OpenDevice(const std::filesystem::path& device, int& error) {
    const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    error = fd < 0 ? errno : 0;
    return fd;
}

// Owns its descriptor until destruction and turns each operation into one ioctl that gives 0 or an
// errno value. Claim has to come first: ppdev refuses register and direction requests on a
// descriptor that has not claimed the port.
class LinuxParport final : public ParportDevice {
public:
    explicit LinuxParport(int fd) : fd_(fd) {}
    ~LinuxParport() override { ::close(fd_); }

    // T is spelled out because it cannot be deduced from nullptr.
    int Claim() override { return Call<void>(PPCLAIM, nullptr); }
    int Release() override { return Call<void>(PPRELEASE, nullptr); }

    // `value` is overwritten even on failure, with 0 unless the driver filled the byte, so the
    // returned error has to be looked at first.
    int Read(ParportRegister reg, uint8_t& value) override {
        unsigned char byte = 0;
        const unsigned long request = reg == ParportRegister::Data     ? PPRDATA
                                      : reg == ParportRegister::Status ? PPRSTATUS
                                                                       : PPRCONTROL;
        const int error = Call(request, &byte);
        value = byte;
        return error;
    }

    int Write(ParportRegister reg, uint8_t value) override {
        // The status register is only an input and ppdev has no request to write it, so this is
        // refused without asking the kernel.
        if (reg == ParportRegister::Status) {
            return EINVAL;
        }
        unsigned char byte = value;
        return Call(reg == ParportRegister::Data ? PPWDATA : PPWCONTROL, &byte);
    }

    int SetDataInput(bool input) override {
        int reverse = input ? 1 : 0;
        return Call(PPDATADIR, &reverse);
    }

    int TakeInterrupts(int& count) override {
        // The driver hands over the interrupts counted so far and subtracts them from its counter,
        // so the next call reports only newer ones.
        count = 0;
        return Call(PPCLRIRQ, &count);
    }

private:
    template <typename T>
    int Call(unsigned long request, T* argument) {
        int rc = 0;
        // A signal can interrupt the call before it has done its work; repeating it keeps EINTR
        // from reaching the callers as a port failure.
        do {
            rc = ::ioctl(fd_, request, argument);
        } while (rc < 0 && errno == EINTR);
        return rc < 0 ? errno : 0;
    }

    int fd_;
};

class LinuxPortFile final : public PortFile {
public:
    explicit LinuxPortFile(int fd) : fd_(fd) {}
    ~LinuxPortFile() override { ::close(fd_); }

    // The port number is the file offset, so 0x378 is byte 888, and pread needs no separate seek.
    // A short transfer, such as one byte of two, sets no errno and is reported as EIO.
    int Read(uint16_t port, uint8_t* bytes, std::size_t count) override {
        ssize_t n = 0;
        do {
            n = ::pread(fd_, bytes, count, port);
        } while (n < 0 && errno == EINTR);
        return n < 0 ? errno : (static_cast<std::size_t>(n) == count ? 0 : EIO);
    }

    int Write(uint16_t port, const uint8_t* bytes, std::size_t count) override {
        ssize_t n = 0;
        do {
            n = ::pwrite(fd_, bytes, count, port);
        } while (n < 0 && errno == EINTR);
        return n < 0 ? errno : (static_cast<std::size_t>(n) == count ? 0 : EIO);
    }

private:
    int fd_;
};

// The ports this thread holds through ioperm, so that asking again costs no system call.
thread_local std::bitset<detail::kPortSpace> grantedToThisThread;

// Port permissions belong to a thread, so GrantPorts has to run on the thread that will call In8,
// Out8 and their 16-bit forms. Without the permission the instruction normally ends the program
// with a segmentation fault.
class LinuxKernel final : public Kernel {
public:
    std::unique_ptr<ParportDevice> OpenParport(const std::filesystem::path& device,
                                               int& error) override {
        const int fd = OpenDevice(device, error);
        return fd < 0 ? nullptr : std::make_unique<LinuxParport>(fd);
    }

    std::unique_ptr<PortFile> OpenPortFile(const std::filesystem::path& device,
                                           int& error) override {
        const int fd = OpenDevice(device, error);
        return fd < 0 ? nullptr : std::make_unique<LinuxPortFile>(fd);
    }

    bool HasPortInstructions() const override { return PORTIO_HAS_PORT_INSTRUCTIONS != 0; }

    // Opened for reading and without waiting: asking the status must neither print nor block on
    // a printer that is busy or gone.
    int PrinterStatus(const std::filesystem::path& device, uint8_t& status) override {
        const int fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            return errno;
        }
        int value = 0;
        int rc = 0;
        do {
            rc = ::ioctl(fd, LPGETSTATUS, &value);
        } while (rc < 0 && errno == EINTR);
        // Saved before close, which may change errno.
        const int error = rc < 0 ? errno : 0;
        ::close(fd);
        status = static_cast<uint8_t>(value);
        return error;
    }

    int GrantPorts(uint16_t first, unsigned count) override {
        // The sum is one past the last port: 65534 with a count of 2 gives 65536 and passes, a
        // count of 3 does not.
        if (first + count > detail::kPortSpace) {
            return EINVAL;
        }
        // One missing port is enough to ask for the whole range again; ioperm accepts ports
        // already held. A count of 0 leaves this true and succeeds without a system call.
        bool held = true;
        for (unsigned i = 0; i < count && held; ++i) {
            held = grantedToThisThread.test(first + i);
        }
        if (held) {
            return 0;
        }
#if PORTIO_HAS_PORT_INSTRUCTIONS
        if (::ioperm(first, count, 1) != 0) {
            return errno;
        }
        // Recorded only after ioperm agreed, or a later call would report a refused range as held.
        for (unsigned i = 0; i < count; ++i) {
            grantedToThisThread.set(first + i);
        }
        return 0;
#else
        return ENOSYS;
#endif
    }

    void RevokePorts(uint16_t first, unsigned count) override {
        if (first + count > detail::kPortSpace) {
            return;
        }
#if PORTIO_HAS_PORT_INSTRUCTIONS
        ::ioperm(first, count, 0);
#endif
        // Forgetting the ports makes the next GrantPorts ask the kernel again instead of trusting
        // a permission that is gone.
        for (unsigned i = 0; i < count; ++i) {
            grantedToThisThread.reset(first + i);
        }
    }

#if PORTIO_HAS_PORT_INSTRUCTIONS
    uint8_t In8(uint16_t port) override {
        return ::inb(port);
    }
    uint16_t In16(uint16_t port) override {
        return ::inw(port);
    }
    // The library call takes the value first and the port second, the reverse of this method.
    void Out8(uint16_t port, uint8_t value) override {
        ::outb(value, port);
    }
    void Out16(uint16_t port, uint16_t value) override {
        ::outw(value, port);
    }
#else
    // Unreachable: the direct backend refuses to open without port instructions.
    uint8_t In8(uint16_t) override {
        return 0xFF;
    }
    uint16_t In16(uint16_t) override {
        return 0xFFFF;
    }
    void Out8(uint16_t, uint8_t) override {}
    void Out16(uint16_t, uint16_t) override {}
#endif
};

}  // namespace

// Built on the first call and shared by all callers; the static initialization is safe when
// several threads arrive at once.
std::shared_ptr<Kernel> RealKernel() {
    static const std::shared_ptr<Kernel> kernel = std::make_shared<LinuxKernel>();
    return kernel;
}

}  // namespace portio
