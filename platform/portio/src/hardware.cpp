// The backends that reach real ports: ppdev and auto, and direct and devport. All of them serve
// only the registers of a parallel port the kernel knows; direct and devport serve every port when
// the user opted in (Choice::anyPort).
#include <cstdio>
#include <map>

#include "internal.h"

namespace portio::detail {

namespace {

constexpr std::string_view kPpdev = "ppdev";
constexpr std::string_view kAuto = "auto";
constexpr std::string_view kDirect = "direct";
constexpr std::string_view kDevport = "devport";

ParportRegister RegisterOf(const ParallelPort& parport, uint16_t port) {
    switch (port - parport.base) {
        case 0:
            return ParportRegister::Data;
        case 1:
            return ParportRegister::Status;
        default:
            return ParportRegister::Control;
    }
}

const char* RegisterName(ParportRegister reg) {
    switch (reg) {
        case ParportRegister::Data:
            return "data";
        case ParportRegister::Status:
            return "status";
        default:
            return "control";
    }
}

// The parallel ports the kernel lists. A port not among them makes it look again, since the
// driver may have been loaded since the last look.
class KnownParports {
public:
    explicit KnownParports(std::filesystem::path root) : root_(std::move(root)) {}

    const ParallelPort* Find(uint16_t port) {
        const ParallelPort* parport = FindParport(known_, port);
        if (parport == nullptr) {
            known_ = ListParallelPorts(root_);
            parport = FindParport(known_, port);
        }
        return parport;
    }

    // Why `port` (not found by Find) is refused by `backend`, with what the user can do.
    Refusal Outside(std::string_view backend) const {
        const bool optInHelps = backend == kDirect || backend == kDevport;
        const std::string optIn =
            "the " + std::string(backend) +
            " backend reaches only the registers of parallel ports; if you know what this port "
            "drives, allow every port with \"olereg --set 'HKCU\\Software\\VESKO' AnyPort 1\"";
        if (known_.empty()) {
            std::string todo;
            if (backend == kAuto) {
                todo = SimulationHint();
            } else if (optInHelps) {
                todo = optIn;
            }
            return {"the kernel knows no parallel port on this machine (nothing in " +
                        root_.string() +
                        "); if it has one, load its driver with \"sudo modprobe parport_pc\"",
                    todo};
        }
        std::string todo;
        if (backend == kAuto) {
            todo = "the auto backend touches no other port; " + SimulationHint();
        } else if (optInHelps) {
            todo = optIn;
        } else {
            todo =
                "the " + std::string(backend) + " backend reaches only those registers; choose one";
        }
        return {"this port is no register of a parallel port the kernel knows (" +
                    KnownParportsText(known_) + ")",
                todo};
    }

private:
    std::filesystem::path root_;
    std::vector<ParallelPort> known_;
};

// How the three registers of one parallel port are reached. Implementations throw PortError.
class RegisterPath {
public:
    virtual ~RegisterPath() = default;
    virtual uint8_t Read(uint16_t port) = 0;
    // Throws when `port` can never be written this way, before anything is written.
    virtual void CheckWritable(uint16_t /*port*/) {}
    virtual void Write(uint16_t port, uint8_t v) = 0;
    // Gives back what the accesses since the last call hold (a ppdev claim).
    virtual void LetGo() noexcept {}
    // See PortAccess::SetDataInput; the port's modes were checked.
    virtual void SetDataInput(uint16_t base, bool input) {
        const auto control = static_cast<uint16_t>(base + 2);
        const uint8_t now = Read(control);
        Write(control, input ? static_cast<uint8_t>(now | kDirectionBit)
                             : static_cast<uint8_t>(now & ~kDirectionBit));
    }
    virtual bool ControlReadsPins() const { return true; }
    // The interrupt count of the port (ppdev only): the count since the last call, cleared.
    // Null from ways that cannot see interrupts.
    virtual bool CanCountInterrupts() const { return false; }
    virtual uint64_t TakeInterrupts(uint16_t /*base*/) { return 0; }
};

// Through /dev/parportN. The port is claimed by the first access after a LetGo and held until the
// next LetGo, which the owner calls after each access outside a burst and at the end of a burst.
class PpdevPath final : public RegisterPath {
public:
    // `device` was just claimed (the claim proved that it is a parallel port).
    PpdevPath(ParallelPort parport, std::unique_ptr<ParportDevice> device, std::string_view backend)
        : parport_(std::move(parport)), device_(std::move(device)), backend_(backend) {}
    ~PpdevPath() override { LetGo(); }

    void LetGo() noexcept override {
        if (claimed_) {
            // A failed release leaves nothing to do: closing the device releases it too.
            device_->Release();
            claimed_ = false;
        }
    }

    uint8_t Read(uint16_t port) override {
        Claim(port);
        const ParportRegister reg = RegisterOf(parport_, port);
        uint8_t value = 0;
        if (const int error = device_->Read(reg, value); error != 0) {
            Refuse(port, backend_, Failed("reading", reg, error));
        }
        return value;
    }

    void CheckWritable(uint16_t port) override {
        if (RegisterOf(parport_, port) == ParportRegister::Status) {
            Refuse(port, backend_,
                   {"this is the status register of " + parport_.name +
                        ", which carries the printer's input lines; it cannot be written",
                    ""});
        }
    }

    void Write(uint16_t port, uint8_t v) override {
        CheckWritable(port);
        Claim(port);
        const ParportRegister reg = RegisterOf(parport_, port);
        // Only bits 0-3 of the control register reach the connector; the kernel owns bits 4-7
        // (interrupt enable, data direction), so they are left out rather than sent.
        const uint8_t sent = reg == ParportRegister::Control ? static_cast<uint8_t>(v & 0x0F) : v;
        if (const int error = device_->Write(reg, sent); error != 0) {
            Refuse(port, backend_, Failed("writing", reg, error));
        }
    }

    // The kernel owns the direction bit, so it is asked to switch.
    void SetDataInput(uint16_t base, bool input) override {
        Claim(base);
        if (const int error = device_->SetDataInput(input); error != 0) {
            Refuse(base, backend_,
                   {"switching the data lines of " + parport_.name + " to " +
                        (input ? "inputs" : "outputs") + " failed (" + ErrnoText(error) + ")",
                    ""});
        }
    }

    // The kernel answers a control read with its own copy of what was written.
    bool ControlReadsPins() const override { return false; }

    bool CanCountInterrupts() const override { return true; }
    uint64_t TakeInterrupts(uint16_t base) override {
        Claim(base);
        int count = 0;
        if (const int error = device_->TakeInterrupts(count); error != 0) {
            Refuse(base, backend_,
                   {"reading the interrupt count of " + parport_.name + " failed (" +
                        ErrnoText(error) + ")",
                    ""});
        }
        return count < 0 ? 0 : static_cast<uint64_t>(count);
    }

private:
    void Claim(uint16_t port) {
        if (claimed_) {
            return;
        }
        if (const int error = device_->Claim(); error != 0) {
            Refuse(port, backend_, PpdevClaimRefusal(parport_, error));
        }
        claimed_ = true;
    }

    Refusal Failed(const char* doing, ParportRegister reg, int error) const {
        return {std::string(doing) + " the " + RegisterName(reg) + " register of " + parport_.name +
                    " failed (" + ErrnoText(error) + ")",
                "", error};
    }

    ParallelPort parport_;
    std::unique_ptr<ParportDevice> device_;
    std::string_view backend_;
    bool claimed_ = true;
};

// Through the port instructions, limited to the parallel port's three registers.
class DirectPath final : public RegisterPath {
public:
    DirectPath(std::shared_ptr<Kernel> kernel, SystemPaths paths)
        : kernel_(std::move(kernel)), paths_(std::move(paths)) {}

    uint8_t Read(uint16_t port) override {
        Grant(port);
        return kernel_->In8(port);
    }
    void Write(uint16_t port, uint8_t v) override {
        Grant(port);
        kernel_->Out8(port, v);
    }

private:
    // Grants belong to threads, so a call from a new thread must ask again.
    void Grant(uint16_t port) {
        if (const int error = kernel_->GrantPorts(port, 1); error != 0) {
            Refuse(port, kAuto, DirectRefusal(paths_, error));
        }
    }

    std::shared_ptr<Kernel> kernel_;
    SystemPaths paths_;
};

class DevportPath final : public RegisterPath {
public:
    DevportPath(std::unique_ptr<PortFile> file, std::filesystem::path device)
        : file_(std::move(file)), device_(std::move(device)) {}

    uint8_t Read(uint16_t port) override {
        uint8_t value = 0;
        if (const int error = file_->Read(port, &value, 1); error != 0) {
            Refuse(port, kAuto, DevportRefusal(device_, error));
        }
        return value;
    }
    void Write(uint16_t port, uint8_t v) override {
        if (const int error = file_->Write(port, &v, 1); error != 0) {
            Refuse(port, kAuto, DevportRefusal(device_, error));
        }
    }

private:
    std::unique_ptr<PortFile> file_;
    std::filesystem::path device_;
};

enum class Way { Ppdev, Direct, Devport };

// Serves only ports that are registers of a parallel port the kernel knows, each parallel port
// through the first of `ways` that opens. The decision is made on the first access to one of its
// registers and kept; a refusal is not kept, so fixing the cause helps without reopening.
class ParportAccess final : public PortAccess {
public:
    ParportAccess(Environment env, std::vector<Way> ways, std::string_view name)
        : env_(std::move(env)),
          ways_(std::move(ways)),
          name_(name),
          known_(env_.paths.parportRoot) {}

    uint8_t ReadByte(uint16_t port) override {
        const Settle settle(*this);
        return PathFor(port).Read(port);
    }

    uint16_t ReadWord(uint16_t port) override {
        const Settle settle(*this);
        CheckWordFits(port, name_);
        const auto high = static_cast<uint16_t>(port + 1);
        RegisterPath& lowPath = PathFor(port);
        RegisterPath& highPath = PathFor(high);
        const uint8_t low = lowPath.Read(port);
        return static_cast<uint16_t>(low | highPath.Read(high) << 8);
    }

    void WriteByte(uint16_t port, uint8_t v) override {
        const Settle settle(*this);
        PathFor(port).Write(port, v);
    }

    void WriteWord(uint16_t port, uint16_t v) override {
        const Settle settle(*this);
        CheckWordFits(port, name_);
        const auto high = static_cast<uint16_t>(port + 1);
        // Both halves are checked before the first is written, so a refused word changes nothing.
        RegisterPath& lowPath = PathFor(port);
        RegisterPath& highPath = PathFor(high);
        lowPath.CheckWritable(port);
        highPath.CheckWritable(high);
        lowPath.Write(port, static_cast<uint8_t>(v & 0xFF));
        highPath.Write(high, static_cast<uint8_t>(v >> 8));
    }

    std::string Name() const override { return std::string(name_); }

    void SetDataInput(uint16_t base, bool input) override {
        const Settle settle(*this);
        CheckTristateAt(env_.paths.parportRoot, base, name_);
        PathFor(base).SetDataInput(base, input);
    }

    bool ControlReadsPins(uint16_t base) override {
        const Settle settle(*this);
        return PathFor(base).ControlReadsPins();
    }

    std::unique_ptr<PortInterrupts> CountInterrupts(uint16_t base) override;

    void BeginBurst() noexcept override { ++burstDepth_; }

    void EndBurst() noexcept override {
        if (burstDepth_ > 0 && --burstDepth_ == 0) {
            LetGoAll();
        }
    }

private:
    // After an access outside a burst, gives back what it claimed, also when it threw.
    class Settle {
    public:
        explicit Settle(ParportAccess& owner) : owner_(owner) {}
        ~Settle() {
            if (owner_.burstDepth_ == 0) {
                owner_.LetGoAll();
            }
        }
        Settle(const Settle&) = delete;
        Settle& operator=(const Settle&) = delete;

    private:
        ParportAccess& owner_;
    };

    void LetGoAll() noexcept {
        for (auto& entry : paths_) {
            entry.second->LetGo();
        }
    }

    RegisterPath& PathFor(uint16_t port) {
        const ParallelPort* parport = known_.Find(port);
        if (parport == nullptr) {
            Refuse(port, name_, known_.Outside(name_));
        }
        if (auto it = paths_.find(parport->name); it != paths_.end()) {
            return *it->second;
        }
        std::vector<Refusal> refusals;
        std::unique_ptr<RegisterPath> path;
        for (Way way : ways_) {
            path = TryWay(way, *parport, refusals);
            if (path) {
                break;
            }
        }
        if (!path) {
            Refuse(port, name_, Combined(*parport, refusals));
        }
        return *(paths_[parport->name] = std::move(path));
    }

    std::unique_ptr<RegisterPath> TryWay(Way way, const ParallelPort& parport,
                                         std::vector<Refusal>& refusals) {
        Kernel& kernel = *env_.kernel;
        int error = 0;
        switch (way) {
            case Way::Ppdev: {
                const auto device = env_.paths.devRoot / parport.name;
                auto opened = kernel.OpenParport(device, error);
                if (!opened) {
                    refusals.push_back(PpdevOpenRefusal(device, error));
                    return nullptr;
                }
                if (error = opened->Claim(); error != 0) {
                    refusals.push_back(PpdevClaimRefusal(parport, error));
                    return nullptr;
                }
                return std::make_unique<PpdevPath>(parport, std::move(opened), name_);
            }
            case Way::Direct:
                if (!kernel.HasPortInstructions()) {
                    refusals.push_back(NoPortInstructionsRefusal());
                    return nullptr;
                }
                if (error = kernel.GrantPorts(parport.base, 3); error != 0) {
                    refusals.push_back(DirectRefusal(env_.paths, error));
                    return nullptr;
                }
                return std::make_unique<DirectPath>(env_.kernel, env_.paths);
            case Way::Devport: {
                const auto device = env_.paths.devRoot / "port";
                auto file = kernel.OpenPortFile(device, error);
                if (!file) {
                    refusals.push_back(DevportRefusal(device, error));
                    return nullptr;
                }
                return std::make_unique<DevportPath>(std::move(file), device);
            }
        }
        return nullptr;
    }

    Refusal Combined(const ParallelPort& parport, const std::vector<Refusal>& refusals) const {
        if (ways_.size() == 1) {
            return refusals.front();
        }
        static const char* const names[] = {"ppdev", "direct", "devport"};
        Refusal r{parport.name + " cannot be reached", ""};
        for (std::size_t i = 0; i < refusals.size(); ++i) {
            r.what += std::string(i == 0 ? ": " : "; ") + names[static_cast<int>(ways_[i])] + ": " +
                      refusals[i].what;
        }
        // The first remedy is for ppdev, the way that needs the least privilege.
        const std::string& first = refusals.front().todo;
        r.todo = (first.empty() ? std::string() : first + ", or ") + SimulationHint();
        r.error = refusals.front().error;
        return r;
    }

    friend class PpdevInterrupts;

    Environment env_;
    std::vector<Way> ways_;
    std::string_view name_;
    KnownParports known_;
    std::map<std::string, std::unique_ptr<RegisterPath>> paths_;
    unsigned burstDepth_ = 0;
};

// Holds a burst for its life, so the claim that routes the interrupts here is kept.
class PpdevInterrupts final : public PortInterrupts {
public:
    PpdevInterrupts(ParportAccess& access, RegisterPath& path, uint16_t base)
        : burst_(access), path_(path), base_(base) {
        // The first call claims the port, which enables its interrupt; what was counted before
        // (another claim's leftovers) is not this run's.
        path_.TakeInterrupts(base_);
    }
    uint64_t Take() override { return path_.TakeInterrupts(base_); }

private:
    Burst burst_;
    RegisterPath& path_;
    uint16_t base_;
};

std::unique_ptr<PortInterrupts> ParportAccess::CountInterrupts(uint16_t base) {
    const Settle settle(*this);
    RegisterPath& path = PathFor(base);  // refuses a port outside with the usual reason
    const ParallelPort& parport = *known_.Find(base);
    if (parport.base != base) {
        Refuse(base, name_,
               {"this is not the data register of " + parport.name + " (" +
                    KnownParportsText({parport}) + ")",
                "give the port's base address"});
    }
    const ParportDetails details = ReadParportDetails(env_.paths.parportRoot / parport.name);
    if (!details.irq) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%x", base);
        Refuse(base, name_,
               {parport.name + " has no interrupt: the kernel polls it (" +
                    (env_.paths.parportRoot / parport.name / "irq").string() +
                    " reads none or cannot be read)",
                std::string("give it its interrupt line when loading the driver, as in \"sudo "
                            "modprobe -r lp ppdev parport_pc && sudo modprobe parport_pc io=0x") +
                    hex +
                    " irq=7\" (7 is usual for 0x378, 5 for 0x278), or capture without "
                    "--ack-irq"});
    }
    if (!path.CanCountInterrupts()) {
        Refuse(base, name_,
               {parport.name + " is served here by the port instructions or /dev/port, which "
                               "cannot see its interrupts",
                "give this user access to /dev/" + parport.name +
                    " (group lp) so that ppdev serves it"});
    }
    return std::make_unique<PpdevInterrupts>(*this, path, base);
}

// The ports direct and devport may reach: the three registers of every parallel port the kernel
// knows, or, when the user opted in, every port.
class PortRange {
public:
    PortRange(const Environment& env, bool anyPort, std::string_view backend)
        : known_(env.paths.parportRoot), anyPort_(anyPort), backend_(backend) {}

    // Throws before anything is touched when one of the `count` ports from `port` is outside.
    void Check(uint16_t port, unsigned count) {
        if (count > 1) {
            CheckWordFits(port, backend_);
        }
        if (anyPort_) {
            return;
        }
        for (unsigned i = 0; i < count; ++i) {
            const auto p = static_cast<uint16_t>(port + i);
            if (known_.Find(p) == nullptr) {
                Refuse(p, backend_, known_.Outside(backend_));
            }
        }
    }

private:
    KnownParports known_;
    bool anyPort_;
    std::string_view backend_;
};

// The port instructions, one instruction per access (a word is one word instruction).
class DirectAccess final : public PortAccess {
public:
    DirectAccess(Environment env, bool anyPort)
        : env_(std::move(env)), range_(env_, anyPort, kDirect) {}

    uint8_t ReadByte(uint16_t port) override {
        Grant(port, 1);
        return env_.kernel->In8(port);
    }
    uint16_t ReadWord(uint16_t port) override {
        Grant(port, 2);
        return env_.kernel->In16(port);
    }
    void WriteByte(uint16_t port, uint8_t v) override {
        Grant(port, 1);
        env_.kernel->Out8(port, v);
    }
    void WriteWord(uint16_t port, uint16_t v) override {
        Grant(port, 2);
        env_.kernel->Out16(port, v);
    }
    std::string Name() const override { return std::string(kDirect); }
    void SetDataInput(uint16_t base, bool input) override {
        CheckTristateAt(env_.paths.parportRoot, base, kDirect);
        PortAccess::SetDataInput(base, input);
    }
    bool ControlReadsPins(uint16_t /*base*/) override { return true; }

private:
    void Grant(uint16_t port, unsigned count) {
        range_.Check(port, count);
        if (const int error = env_.kernel->GrantPorts(port, count); error != 0) {
            Refuse(port, kDirect, DirectRefusal(env_.paths, error));
        }
    }

    Environment env_;
    PortRange range_;
};

// /dev/port on any port. The kernel turns every byte of a transfer into one byte access, so a
// word is two byte accesses, low port first.
class DevportAccess final : public PortAccess {
public:
    DevportAccess(Environment env, bool anyPort)
        : env_(std::move(env)),
          device_(env_.paths.devRoot / "port"),
          range_(env_, anyPort, kDevport) {}

    uint8_t ReadByte(uint16_t port) override {
        uint8_t b = 0;
        Transfer(port, &b, 1, false);
        return b;
    }
    uint16_t ReadWord(uint16_t port) override {
        uint8_t b[2] = {0, 0};
        Transfer(port, b, 2, false);
        return static_cast<uint16_t>(b[0] | b[1] << 8);
    }
    void WriteByte(uint16_t port, uint8_t v) override { Transfer(port, &v, 1, true); }
    void WriteWord(uint16_t port, uint16_t v) override {
        uint8_t b[2] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
        Transfer(port, b, 2, true);
    }
    std::string Name() const override { return std::string(kDevport); }
    void SetDataInput(uint16_t base, bool input) override {
        CheckTristateAt(env_.paths.parportRoot, base, kDevport);
        PortAccess::SetDataInput(base, input);
    }
    bool ControlReadsPins(uint16_t /*base*/) override { return true; }

private:
    void Transfer(uint16_t port, uint8_t* bytes, std::size_t count, bool write) {
        range_.Check(port, static_cast<unsigned>(count));
        int error = 0;
        if (!file_) {
            file_ = env_.kernel->OpenPortFile(device_, error);
            if (!file_) {
                Refuse(port, kDevport, DevportRefusal(device_, error));
            }
        }
        error = write ? file_->Write(port, bytes, count) : file_->Read(port, bytes, count);
        if (error != 0) {
            Refuse(port, kDevport, DevportRefusal(device_, error));
        }
    }

    Environment env_;
    std::filesystem::path device_;
    PortRange range_;
    std::unique_ptr<PortFile> file_;
};

}  // namespace

std::unique_ptr<PortAccess> OpenPpdev(const Environment& env) {
    return std::make_unique<ParportAccess>(env, std::vector<Way>{Way::Ppdev}, kPpdev);
}

std::unique_ptr<PortAccess> OpenAuto(const Environment& env) {
    return std::make_unique<ParportAccess>(
        env, std::vector<Way>{Way::Ppdev, Way::Direct, Way::Devport}, kAuto);
}

std::unique_ptr<PortAccess> OpenDirect(const Environment& env, bool anyPort) {
    if (!env.kernel->HasPortInstructions()) {
        const Refusal r = NoPortInstructionsRefusal();
        throw PortError("The direct backend cannot work here: " + r.what +
                        ". Use the ppdev "
                        "backend instead.");
    }
    return std::make_unique<DirectAccess>(env, anyPort);
}

std::unique_ptr<PortAccess> OpenDevport(const Environment& env, bool anyPort) {
    return std::make_unique<DevportAccess>(env, anyPort);
}

}  // namespace portio::detail
