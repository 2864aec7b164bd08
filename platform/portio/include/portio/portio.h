// Port access: four operations (read/write, byte/word) on a 16-bit port number, served by one of
// several backends chosen at run time.
//
//   Settings (registry values, read by the caller) --Resolve--> Choice --Open--> PortAccess
//
// Backends:
//   sim      a shared file of 65,536 bytes, byte n = port n, mapped into every process using it;
//            opened (and created zero-filled, mode 0600) by Open itself, never through a
//            symbolic link; an access beyond the end of a file that another program cut short
//            is a PortError. A simulated loopback plug and line faults (Choice::simPlug,
//            simStuck, simShort) change what the status register of a printer port reads; see
//            Choice. The printer ports at 0x378, 0x278 and 0x3BC act as ECP chips whose data
//            lines can be inputs: while bit 5 of the port's control byte is set and its extended
//            control register (base + 0x402) holds the PS/2 mode (001 in bits 7-5), a read of the
//            data register gives the byte at base + 0x400 (kSimDeviceOffset), which stands for what
//            a device drives on the pins; whoever plays the device writes that byte. Otherwise
//            (the file starts zero-filled, in SPP mode) the data register reads back its latch.
//            SetDataInput sets and clears both.
//   ppdev    /dev/parportN of the parallel port whose base address is the port, base + 1 or
//            base + 2 (group `lp`). base + 0 is the data register. base + 1 is the status
//            register and cannot be written (refused). base + 2 is the control register, which the
//            kernel keeps itself: only bits 0-3 reach the connector, so bits 4-7 of a write are not
//            applied (no error), and a read gives the kernel's copy of bits 0-3 with bits 4-7 as 0.
//   direct   the processor's port instructions after ioperm (x86 only; root or CAP_SYS_RAWIO, and
//            not under a Secure Boot lockdown)
//   devport  pread/pwrite on /dev/port at offset = port (root)
//            Both serve only the three registers of a parallel port the kernel knows, as ppdev
//            and auto do, unless Choice::anyPort is set: then they serve every port. A port
//            outside is refused untouched, and a word whose high half falls outside is refused
//            before either half is reached.
//   auto     per parallel port, the first of ppdev, direct and devport that opens, and only for
//            the three registers of a parallel port the kernel knows; every other port is refused
//            untouched, and it never falls back to the simulation
// A word is one word instruction on `direct` and two byte accesses (n, then n + 1) elsewhere; on
// ppdev and auto both halves are checked before the first is written, so a refused word writes
// nothing.
//
// Failures: every refusal is a PortError whose message names the port, the backend, what is missing
// and what to do. Nothing here writes to stdout or stderr.
//
// Threading: one PortAccess is used by one thread at a time. The simulated port space itself may
// be shared by any number of processes and PortAccess objects.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace portio {

// A refused access or a choice that cannot be opened. what() is a complete sentence for the user.
// Error() is the system's error number behind the refusal (EACCES for a device the user may not
// open, ENOENT for a missing one, ...), or 0 when the kit refused on its own rule; bindings map it
// to their own error classes.
class PortError : public std::runtime_error {
public:
    explicit PortError(const std::string& what, int error = 0)
        : std::runtime_error(what), error_(error) {}
    int Error() const noexcept { return error_; }

private:
    int error_;
};

// The interrupts of one printer port, counted while the object lives (PortAccess::CountInterrupts).
// A printer port interrupts on the rising edge of nAck (the end of an acknowledge pulse) while
// bit 4 of its control register is set; each interrupt is counted however short the pulse was
// and however seldom the count is asked for.
class PortInterrupts {
public:
    virtual ~PortInterrupts();
    // The interrupts since the last call (the first call: since the object was made). Never
    // blocks; throws PortError when the count cannot be read.
    virtual uint64_t Take() = 0;
};

// One open backend. Every call reaches the port at once: nothing is cached or buffered, a write is
// done before the call returns. A word at port n is bytes n (low) and n + 1 (high); a word at
// 65535 would reach past the last port and is refused with PortError on every backend.
//
// The hardware backends reach the system lazily: devices are opened on the first access to one of
// their ports and kept until the PortAccess is destroyed. Hence all four operations can throw
// PortError, also the first one after a successful Open.
//
// Sharing: a ppdev port is claimed from the kernel only for the time of an access, so other
// programs (another kit process, the kernel's printer driver) can use the same port in between.
// Outside a burst every access claims, does its work and releases. Inside a burst the first access
// to a port claims it and the claim is kept until the outermost burst ends, so a run of accesses
// that belongs together (one refresh of a display) pays for one claim and one release. A claim is
// given back also when an access throws and when the PortAccess is destroyed; no claim outlives
// its burst. Other programs wait for the port at most one burst, so keep bursts short.
class PortAccess {
public:
    virtual ~PortAccess();
    virtual uint8_t ReadByte(uint16_t port) = 0;
    virtual uint16_t ReadWord(uint16_t port) = 0;
    virtual void WriteByte(uint16_t port, uint8_t v) = 0;
    virtual void WriteWord(uint16_t port, uint16_t v) = 0;
    // The backend's name as accepted by Open ("sim", "ppdev", "direct", "devport", "auto").
    virtual std::string Name() const = 0;
    // Bursts nest; only the outermost EndBurst gives claims back. BeginBurst touches nothing, so
    // it cannot fail; an EndBurst without an open burst does nothing. Backends that claim nothing
    // (sim, direct, devport) ignore both.
    virtual void BeginBurst() noexcept {}
    virtual void EndBurst() noexcept {}

    // The direction of the data lines of the printer port whose data register is `base`: input
    // (true) lets a device drive them, and the data register then reads the pins; output (false)
    // is the port driving them, the normal state. ppdev switches through the kernel (PPDATADIR);
    // direct and devport set or clear bit 5 of the control register, the other bits as read; sim
    // also sets the PS/2 mode (see sim above) and puts the SPP mode back.
    // The hardware backends first refuse, with PortError and nothing changed, a port whose modes
    // (/proc/sys/dev/parport/parportN/modes) do not include TRISTATE, since its data lines cannot
    // be inputs.
    virtual void SetDataInput(uint16_t base, bool input);
    // Whether a read of the control register at base + 2 gives the levels at the pins (direct,
    // devport) or a copy of what was last written (ppdev returns the kernel's copy, the simulation
    // its stored byte). May open and claim the port to find out which way serves it.
    virtual bool ControlReadsPins(uint16_t base);
    // Starts counting the interrupts of the printer port at `base`. ppdev (and auto where it
    // serves the port through ppdev) claims the port and keeps the claim, with its interrupt
    // enabled, until the object is destroyed: the kernel hands a port's interrupts only to the
    // program that has claimed it, so other programs cannot use the port meanwhile. It refuses
    // a port the kernel runs without an interrupt (its irq file reads "none"). The simulation
    // counts what a simulated device raises: the byte at base + kSimInterruptOffset is its
    // running count of interrupts (wrapping at 256), which the device increments once per pulse.
    // direct and devport cannot see interrupts at all. Refusals are PortErrors that say what to
    // do instead. The PortAccess must outlive the object.
    virtual std::unique_ptr<PortInterrupts> CountInterrupts(uint16_t base);
};

// One burst for the life of the object (also when the accesses inside throw).
class Burst {
public:
    explicit Burst(PortAccess& ports) noexcept : ports_(ports) { ports_.BeginBurst(); }
    ~Burst() { ports_.EndBurst(); }
    Burst(const Burst&) = delete;
    Burst& operator=(const Burst&) = delete;

private:
    PortAccess& ports_;
};

// The printer port at `base` with some of its outputs turned into inputs, for the life of the
// object: the data lines made inputs (dataInput) and the four open-collector control outputs
// released to their high level (releaseControl, control bits 0-3 = 0100), so that a device can
// drive or pull them. Restore, or failing that the destructor, puts the port back: the data lines
// outputs again and control bits 0-3 as they were. Construction throws PortError and leaves
// the port as it was when a step is refused. The PortAccess must outlive the object.
class InputMode {
public:
    InputMode(PortAccess& ports, uint16_t base, bool dataInput, bool releaseControl);
    ~InputMode();
    InputMode(const InputMode&) = delete;
    InputMode& operator=(const InputMode&) = delete;
    // Puts the port back now; throws PortError when that fails. Later calls do nothing.
    void Restore();

private:
    PortAccess& ports_;
    uint16_t base_;
    bool dataInput_;
    bool releaseControl_;
    uint8_t control_ = 0;  // control bits 0-3 before
    bool restored_ = false;
};

// The data byte a simulated device drives on a printer port at `base` is the simulated port
// base + kSimDeviceOffset (0x778 for the port at 0x378).
inline constexpr uint16_t kSimDeviceOffset = 0x400;
// The printer ports of the simulated port space, by base: the three a PC gives its printer ports.
// At these the status register shows the plug and faults, the data lines can be inputs and a
// simulated device raises interrupts.
inline constexpr std::array<uint16_t, 3> kSimulatedPrinterPorts{0x378, 0x278, 0x3BC};
// The modes of those ports as the kernel would name them: plain output, and data lines that turn
// to inputs (in the PS/2 mode of their extended control register, see SetDataInput).
inline constexpr std::array<std::string_view, 2> kSimulatedPrinterModes{"PCSPP", "TRISTATE"};
// A simulated device raises interrupts of the printer port at `base` by adding one to the byte
// at base + kSimInterruptOffset (0x77C for the port at 0x378) per pulse: see CountInterrupts.
inline constexpr uint16_t kSimInterruptOffset = 0x404;

// The per-user registry values HKEY_CURRENT_USER\Software\VESKO\PortAccess, ...\SimFile,
// ...\AnyPort, ...\SimPlug, ...\SimStuck and ...\SimShort, as read by the caller; nullopt when
// the value is absent.
struct Settings {
    std::optional<std::string> portAccess, simFile;
    std::optional<std::string> anyPort = std::nullopt;
    std::optional<std::string> simPlug = std::nullopt, simStuck = std::nullopt,
                               simShort = std::nullopt;
};

struct Choice {
    std::string backend;  // trimmed and lower-cased; not validated (Open does that)
    std::string simFile;  // path of the simulated port space
    // direct and devport may reach every port, not only parallel-port registers.
    bool anyPort = false;
    // The simulation only: a loopback plug and broken lines on the connectors of the printer ports
    // at 0x378, 0x278 and 0x3BC, as the user wrote them (empty: none). Open parses them and
    // refuses a malformed one.
    //   simPlug   "A" (pins 2-15, 3-13, 4-12, 5-10, 6-11) or "B" (1-13, 2-15, 16-10, 17-11,
    //             14-12), output pin - input pin
    //   simStuck  PIN:LEVEL[,PIN:LEVEL...]: the pin's line is held at that level (0 or 1)
    //   simShort  PIN-PIN[,PIN-PIN...]: the two lines are joined
    // Pins joined by plug wires and shorts form one net. A net with outputs carries the AND of
    // its outputs' levels (a short is a wired AND), a net of inputs alone the AND of the levels
    // stored for them; a stuck pin holds its whole net (a low one wins over a high one). Only
    // reads of the status register see the nets: data and control read back what was written,
    // as the latches of a real port do. Without plug and faults nothing changes.
    std::string simPlug = std::string(), simStuck = std::string(), simShort = std::string();
    // Where `backend` came from, so that a listing can tell the user how to change it.
    enum class From { Default, Environment, Registry };
    From backendFrom = From::Default;
};

// Environment VESKO_PORT_ACCESS / VESKO_SIM_FILE win over the registry values; an empty or blank
// value counts as not set. Defaults: "auto" and $XDG_RUNTIME_DIR/vesko-ports.sim, or
// vesko-<euid>/vesko-ports.sim in the temporary folder ($TMPDIR, else /tmp) when XDG_RUNTIME_DIR is
// unset or not absolute; Open makes that folder private (0700) and refuses it unless it is this
// user's own and private. In a privileged process (trust::ProcessIsPrivileged: AT_SECURE, or
// real and effective ids that differ) VESKO_SIM_FILE, XDG_RUNTIME_DIR and TMPDIR are ignored as if
// unset, wherever they point; root with its own environment honours them.
// anyPort is set only by the registry value AnyPort being 1 (blanks around it ignored); no
// environment variable opts in. VESKO_SIM_PLUG, VESKO_SIM_STUCK and VESKO_SIM_SHORT win over
// SimPlug, SimStuck and SimShort (blank = unset), in a privileged process too.
Choice Resolve(const Settings& fromRegistry);

// The valid backend names, in the order messages list them.
const std::vector<std::string>& BackendNames();

// Opens the chosen backend. Backend names are case-insensitive and trimmed. Throws PortError for an
// unknown name (the message lists the valid ones), for a simulated port space that cannot be
// created or used, and for `direct` on a processor without port instructions.
std::unique_ptr<PortAccess> Open(const Choice& choice);

struct ParallelPort {
    std::string name;  // "parport0"; its device node is /dev/<name>
    uint16_t base;     // data register; status is base + 1, control base + 2
};

// The parallel ports the kernel knows (/proc/sys/dev/parport/parportN/base-addr), ordered by N.
// Empty when there are none or the parport driver is not loaded.
std::vector<ParallelPort> ListParallelPorts();

// What the kernel tells about one parallel port besides its base address, from the files of
// /proc/sys/dev/parport/parportN. Each file is read up to kProcFileLimit bytes; a longer or
// unreadable one is left out and named in `unread`.
struct ParportDetails {
    std::vector<std::string> modes;    // as the kernel lists them: "PCSPP", "TRISTATE", "EPP", ...
    std::optional<int> irq;            // nullopt: no interrupt (the kernel polls) or not known
    std::vector<std::string> drivers;  // the registered device drivers, e.g. "lp", "ppdev0"
    std::string active;                // the one holding the port now; empty when none does
    std::string deviceId;  // the IEEE 1284 device ID the kernel read (autoprobe*); empty: none
    std::vector<std::string> unread;  // "modes: longer than 4096 bytes", ...
};

inline constexpr std::size_t kProcFileLimit = 4096;

bool HasMode(const ParportDetails& details, std::string_view mode);

// How `auto` would serve one parallel port, for listings such as `portio ports`.
struct ParallelPortStatus {
    ParallelPort port;
    std::string device;   // the ppdev node, e.g. "/dev/parport0"
    std::string backend;  // "ppdev", "direct" or "devport"; empty when access would be refused
    std::string problem;  // why access would be refused and what to do; empty when served
    ParportDetails details = {};
};

// A USB printer adapter (/dev/usb/lpN). It carries the printer protocol only, bytes to the
// printer and its status byte back: none of its lines can be set or read one by one.
struct UsbPrinter {
    std::string device;             // "/dev/usb/lp0"
    std::optional<uint8_t> status;  // the status byte (LPGETSTATUS), laid out as a status register
    std::string problem;            // why the status could not be read; empty when it was
};

// The USB printer adapters of this machine, ordered by number; opens each only to ask its status.
std::vector<UsbPrinter> ListUsbPrinters();

// Probes without touching any register: opens device files and asks for port permission only to
// see whether that would succeed, and gives every resource back before returning.
std::vector<ParallelPortStatus> DescribeParallelPorts();

}  // namespace portio
