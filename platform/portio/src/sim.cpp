// The simulated port space: one file of exactly 65,536 bytes mapped shared, so every process that
// maps it sees every other's writes at once, as programs see one machine's real ports.
//
// The file is opened by OpenSimFile, so that nobody can make this process write into a file of
// their choosing. Another program may still cut the mapped file short; an access beyond its new
// end raises SIGBUS, which the guard below turns into a PortError for that access alone.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

#include "internal.h"
#include "trust/safe_file.h"
#include "trust/trust.h"

namespace portio::detail {

namespace {

constexpr std::string_view kSim = "sim";
// Bits 7-5 of the extended control register (base + 0x402) select an ECP chip's mode; 001 is the
// PS/2 mode, in which the direction bit turns the data lines around.
constexpr uint8_t kEcrModeMask = 0xE0;
constexpr uint8_t kEcrPs2Mode = 0x20;
constexpr const char* kSimName = "vesko-ports.sim";

// --- Guard against a file cut short while mapped --------------------------------------------
//
// Each mapped space holds a slot naming where it is mapped. A SIGBUS inside a slot's range puts a
// private zero page over the faulting page, so that the access completes harmlessly, and marks
// the slot; the access then sees the mark, maps the file afresh and reports the error. The
// access itself costs one extra load: nothing is registered per access, and no thread-local is
// used (a thread_local with a destructor would keep this module loaded, and reading one in a
// signal handler may make the dynamic linker allocate).

struct Slot {
    std::atomic<uintptr_t> begin{0};  // 0: free
    std::atomic<bool> faulted{false};
};

// Slots in blocks that never move; the first is static, more are added when many spaces are
// mapped at once and freed with the handler.
struct SlotBlock {
    Slot slots[32];
    std::atomic<SlotBlock*> next{nullptr};
};

// The handler is installed while at least one port space is mapped in this copy of the library,
// and removed with the last, so that a module holding this code can be unloaded afterwards.
std::mutex gHandlerMutex;
int gMappedSpaces = 0;
bool gHandlerInstalled = false;
struct sigaction gPreviousAction {};
SlotBlock gFirstBlock;
uintptr_t gPageSize = 4096;

Slot* FindSlot(uintptr_t address) {
    for (SlotBlock* block = &gFirstBlock; block != nullptr;
         block = block->next.load(std::memory_order_acquire)) {
        for (Slot& slot : block->slots) {
            const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
            if (begin != 0 && address - begin < kPortSpace) {
                return &slot;
            }
        }
    }
    return nullptr;
}

bool IsIgnoreOrDefault(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 &&
           (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN);
}

void OnBusError(int sig, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    if (Slot* slot = FindSlot(address); slot != nullptr) {
        void* page = static_cast<char*>(info->si_addr) - (address & (gPageSize - 1));
        if (::mmap(page, gPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                   -1, 0) != MAP_FAILED) {
            slot->faulted.store(true, std::memory_order_relaxed);
            return;
        }
    }
    // Not ours: whoever handled SIGBUS before us decides.
    const struct sigaction previous = gPreviousAction;
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(sig, info, context);
        return;
    }
    if (!IsIgnoreOrDefault(previous)) {
        previous.sa_handler(sig);
        return;
    }
    if (previous.sa_handler == SIG_IGN && info->si_code <= 0) {
        return;  // sent by a program, and ignored before we came
    }
    // A fault cannot be ignored: die of it as the process would have without us.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(sig, &fallback, nullptr);
    ::raise(sig);
}

// Takes a slot for a space mapped at `begin` and makes sure the handler is installed.
Slot* HoldSlot(const uint8_t* begin) {
    std::lock_guard<std::mutex> lock(gHandlerMutex);
    if (gMappedSpaces++ == 0) {
        gPageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        gHandlerInstalled = ::sigaction(SIGBUS, &action, &gPreviousAction) == 0;
    }
    SlotBlock* block = &gFirstBlock;
    for (;;) {
        for (Slot& slot : block->slots) {
            if (slot.begin.load(std::memory_order_relaxed) == 0) {
                slot.faulted.store(false, std::memory_order_relaxed);
                slot.begin.store(reinterpret_cast<uintptr_t>(begin), std::memory_order_release);
                return &slot;
            }
        }
        SlotBlock* next = block->next.load(std::memory_order_relaxed);
        if (next == nullptr) {
            next = new SlotBlock;
            block->next.store(next, std::memory_order_release);
        }
        block = next;
    }
}

void ReleaseSlot(Slot* slot) {
    std::lock_guard<std::mutex> lock(gHandlerMutex);
    slot->begin.store(0, std::memory_order_release);
    if (--gMappedSpaces > 0 || !gHandlerInstalled) {
        return;
    }
    struct sigaction current {};
    ::sigaction(SIGBUS, nullptr, &current);
    // A handler installed after ours owns the chain now; taking ours out from under it would
    // break it, so ours and its blocks stay.
    if ((current.sa_flags & SA_SIGINFO) == 0 || current.sa_sigaction != OnBusError) {
        return;
    }
    ::sigaction(SIGBUS, &gPreviousAction, nullptr);
    gHandlerInstalled = false;
    SlotBlock* block = gFirstBlock.next.exchange(nullptr);
    while (block != nullptr) {
        SlotBlock* next = block->next.load(std::memory_order_relaxed);
        delete block;
        block = next;
    }
}

class SimPortAccess final : public PortAccess {
public:
    SimPortAccess(const std::filesystem::path& file, std::unique_ptr<SimWiring> wiring)
        : file_(file), wiring_(std::move(wiring)) {
        Map(OpenSimFile(file));
    }

    ~SimPortAccess() override {
        ReleaseSlot(slot_);
        ::munmap(bytes_, kPortSpace);
        ::close(fd_);
    }

    uint8_t ReadByte(uint16_t port) override {
        uint8_t value = 0;
        if (wiring_ != nullptr) [[unlikely]] {
            value = PeekWired(port);
        } else if (IsSimulatedPrinterStatus(static_cast<uint16_t>(port + 1))) [[unlikely]] {
            value = PeekData(port);
        } else {
            value = Peek(port);
        }
        CheckWhole(port);
        return value;
    }

    uint16_t ReadWord(uint16_t port) override {
        CheckWordFits(port, kSim);
        return static_cast<uint16_t>(ReadByte(port) | ReadByte(static_cast<uint16_t>(port + 1))
                                                          << 8);
    }

    void WriteByte(uint16_t port, uint8_t v) override { Store(port, v); }

    void WriteWord(uint16_t port, uint16_t v) override {
        CheckWordFits(port, kSim);
        Store(port, static_cast<uint8_t>(v & 0xFF));
        Store(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(v >> 8));
    }

    std::string Name() const override { return std::string(kSim); }

    // The mode first, so that the direction bit never makes the lines inputs in SPP mode on the
    // way there or back.
    void SetDataInput(uint16_t base, bool input) override {
        const auto ecrPort = static_cast<uint16_t>(base + kSimDeviceOffset + 2);
        const auto ecr = static_cast<uint8_t>(Load(ecrPort) & ~kEcrModeMask);
        if (input) {
            Store(ecrPort, static_cast<uint8_t>(ecr | kEcrPs2Mode));
            PortAccess::SetDataInput(base, true);
        } else {
            PortAccess::SetDataInput(base, false);
            Store(ecrPort, ecr);
        }
    }

    // Counts the difference of the device's running count since the last look. The count is one
    // byte, so that a device's increment is one store a reader never sees half done; it wraps at
    // 256, so the reader must look before that many pulses have passed (the capture looks once
    // per sample at a chosen rate, else every block of about a millisecond).
    std::unique_ptr<PortInterrupts> CountInterrupts(uint16_t base) override {
        if (!IsSimulatedPrinterStatus(static_cast<uint16_t>(base + 1))) {
            Refuse(base, kSim,
                   {"only the simulated printer ports at 888 (0x378), 632 (0x278) and 956 "
                    "(0x3BC) have an interrupt",
                    "give one of them with --address"});
        }
        class Counter final : public PortInterrupts {
        public:
            Counter(SimPortAccess& sim, uint16_t at) : sim_(sim), at_(at), last_(Read()) {}
            uint64_t Take() override {
                const uint8_t now = Read();
                const auto taken = static_cast<uint8_t>(now - last_);
                last_ = now;
                return taken;
            }

        private:
            uint8_t Read() { return sim_.Load(at_); }
            SimPortAccess& sim_;
            uint16_t at_;
            uint8_t last_;
        };
        return std::make_unique<Counter>(*this, static_cast<uint16_t>(base + kSimInterruptOffset));
    }

private:
    // Takes the descriptor: it stays open to map the file again after it was cut short.
    void Map(int fd) {
        trust::UniqueFd owned(fd);
        void* p = ::mmap(nullptr, kPortSpace, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            FailSimFile(file_, "cannot be mapped (" + ErrnoText(errno) + ")", "");
        }
        bytes_ = static_cast<uint8_t*>(p);
        fd_ = owned.Release();
        slot_ = HoldSlot(bytes_);
    }

    // Other processes write the same bytes at any time; atomic accesses keep every read a real
    // load from the shared page. The fence keeps the check after the access it is about.
    uint8_t Load(uint16_t port) {
        const uint8_t value = Peek(port);
        CheckWhole(port);
        return value;
    }
    void Store(uint16_t port, uint8_t v) {
        std::atomic_ref<uint8_t>(bytes_[port]).store(v, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        CheckWhole(port);
    }

    // One load without the check, for a register whose value is made of several loads: the check
    // follows them all (CheckWhole), so that a refusal names the port the caller read, not the
    // byte the simulation happened to look at first.
    uint8_t Peek(uint16_t at) {
        const uint8_t value = std::atomic_ref<uint8_t>(bytes_[at]).load(std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        return value;
    }
    // Reports an access to `port` that met a part of the file cut short since the last check.
    void CheckWhole(uint16_t port) {
        if (slot_->faulted.load(std::memory_order_relaxed)) {
            CutShort(port);
        }
    }

    // The data register of a printer port reads its latch while the port drives the lines, and
    // what the device drives while they are inputs: the direction bit set in PS/2 mode. As on an
    // ECP chip left in its SPP mode, the direction bit alone changes nothing, so programs that
    // write whole control bytes read their data latch as they always did. Unchecked, as Peek.
    uint8_t PeekData(uint16_t base) {
        const uint8_t control = Peek(static_cast<uint16_t>(base + 2));
        if ((control & kDirectionBit) == 0) [[likely]] {
            return Peek(base);
        }
        const uint8_t ecr = Peek(static_cast<uint16_t>(base + kSimDeviceOffset + 2));
        return Peek((ecr & kEcrModeMask) == kEcrPs2Mode
                        ? static_cast<uint16_t>(base + kSimDeviceOffset)
                        : base);
    }

    // A status register of a printer port reads what the plug and faults make of the levels on
    // the data pins and the control byte stored beside it; every other port reads as stored.
    // Unchecked, as Peek.
    uint8_t PeekWired(uint16_t port) {
        if (IsSimulatedPrinterStatus(static_cast<uint16_t>(port + 1))) {
            return PeekData(port);
        }
        if (!IsSimulatedPrinterStatus(port)) {
            return Peek(port);
        }
        const auto base = static_cast<uint16_t>(port - 1);
        const Registers stored{PeekData(base), Peek(port), Peek(static_cast<uint16_t>(base + 2))};
        return wiring_->Status(stored);
    }

    // The access went to a stand-in page: the file under it was cut short. Maps the whole file
    // again, so that the next access sees it as it is then, and reports this one.
    [[noreturn]] void CutShort(uint16_t port) {
        if (::mmap(bytes_, kPortSpace, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd_, 0) !=
            MAP_FAILED) {
            slot_->faulted.store(false, std::memory_order_relaxed);
        }
        Refuse(port, kSim,
               {"the simulated port space " + file_.string() +
                    " was cut short by another program and no longer holds this port",
                "make sure no program shortens the file; restore it to 65536 bytes, or remove "
                "it and start the programs that use it again"});
    }

    std::filesystem::path file_;
    int fd_ = -1;
    uint8_t* bytes_ = nullptr;
    Slot* slot_ = nullptr;
    std::unique_ptr<SimWiring> wiring_;
};

bool IsBlank(const char* text) {
    return std::string_view(text).find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

}  // namespace

// TMPDIR and XDG_RUNTIME_DIR name folders: a privileged process never sees them
// (trust::PathVariable) and keeps to /tmp.
std::filesystem::path PerUserSimFolder() {
    std::filesystem::path temp;
    if (const char* tmpdir = trust::PathVariable("TMPDIR");
        tmpdir != nullptr && !IsBlank(tmpdir) && std::filesystem::path(tmpdir).is_absolute()) {
        temp = tmpdir;
    } else {
        temp = "/tmp";
    }
    return temp.lexically_normal() / ("vesko-" + std::to_string(::geteuid()));
}

std::string DefaultSimFile() {
    // A relative XDG_RUNTIME_DIR is invalid and would make the file depend on the current folder.
    if (const char* runtime = trust::PathVariable("XDG_RUNTIME_DIR");
        runtime != nullptr && !IsBlank(runtime) && std::filesystem::path(runtime).is_absolute()) {
        return (std::filesystem::path(runtime) / kSimName).string();
    }
    return (PerUserSimFolder() / kSimName).string();
}

std::unique_ptr<PortAccess> OpenSim(const std::filesystem::path& file,
                                    std::unique_ptr<SimWiring> wiring) {
    return std::make_unique<SimPortAccess>(file, std::move(wiring));
}

}  // namespace portio::detail
