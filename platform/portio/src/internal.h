// Pieces shared by the backends of this library; not part of its interface.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "portio/connector.h"
#include "portio/portio.h"
#include "portio/system.h"

namespace portio::detail {

inline constexpr std::size_t kPortSpace = 65536;

// Trimmed of ASCII blanks and lower-cased, as backend names are compared.
std::string NormalizeName(std::string_view name);

// "port 888 (0x378)"
std::string PortText(uint16_t port);
std::string ErrnoText(int error);

// One reason why a way to the hardware is closed, and what the user can do about it (may be empty).
struct Refusal {
    std::string what;
    std::string todo;
    int error = 0;  // the errno behind it, 0 for a refusal by the kit's own rule
};

// Throws PortError("Port 888 (0x378) through ppdev: <what>. <todo>.")
[[noreturn]] void Refuse(uint16_t port, std::string_view backend, const Refusal& why);
// A word at 65535 would need port 65536; refused the same way on every backend.
void CheckWordFits(uint16_t port, std::string_view backend);

Refusal PpdevOpenRefusal(const std::filesystem::path& device, int error);
Refusal PpdevClaimRefusal(const ParallelPort& parport, int error);
Refusal DirectRefusal(const SystemPaths& paths, int error);
Refusal NoPortInstructionsRefusal();
Refusal DevportRefusal(const std::filesystem::path& device, int error);

// A file read whole up to `limit` bytes; kernel files report no size, so the bound is what keeps
// a strange one from filling memory.
enum class ReadResult { Read, Missing, TooLong, Failed };
ReadResult ReadBounded(const std::filesystem::path& file, std::size_t limit, std::string& text);

// Throws the refusal of `backend` for making the data lines of the printer port at `base` inputs
// when the kernel knows no parallel port there or does not list TRISTATE among its modes.
void CheckTristateAt(const std::filesystem::path& parportRoot, uint16_t base,
                     std::string_view backend);

// Bit 5 of the control register: the data lines are inputs while it is set.
inline constexpr uint8_t kDirectionBit = 0x20;

// What `auto` suggests when it cannot reach the hardware.
std::string SimulationHint();

// The parallel port whose three registers hold `port`, or nullptr.
const ParallelPort* FindParport(const std::vector<ParallelPort>& known, uint16_t port);
// "parport0 at 888-890, parport1 at 632-634"
std::string KnownParportsText(const std::vector<ParallelPort>& known);

// The folder of the simulated port space when no runtime folder is known: vesko-<euid> in the
// temporary folder, private to its user; OpenSim makes it and refuses it unless it is.
std::filesystem::path PerUserSimFolder();
// $XDG_RUNTIME_DIR/vesko-ports.sim, else vesko-ports.sim in PerUserSimFolder(). A privileged
// process sees neither variable (trust::PathVariable).
std::string DefaultSimFile();

// Throws PortError("Simulated port space <file>: <what>. <todo>."), carrying `error`: the errno
// behind the failure, 0 for a refusal of the kit's own.
[[noreturn]] void FailSimFile(const std::filesystem::path& file, const std::string& what,
                              const std::string& todo, int error = 0);
// Opens the simulated port space `file` for reading and writing, creating it zero-filled (mode
// 0600) when it is missing. Every folder on the way is reached without following a link; the file
// is created only where trust::CreateRefusal allows a new name, and an existing entry is used only
// when it is this user's own regular file of kPortSpace bytes with a single name (never a link).
// The descriptor, for the caller to own; throws PortError naming the file, the reason and what to
// do, and then nothing was created or changed.
int OpenSimFile(const std::filesystem::path& file);

// The simulated plug and faults of a Choice, ready to be applied to a status read.
class SimWiring {
public:
    // Null when the choice sets no plug and no fault; throws PortError for a malformed text,
    // naming the setting, the bad part and the accepted form.
    static std::unique_ptr<SimWiring> FromChoice(const Choice& choice);
    // What the status register reads with these registers stored for the port.
    uint8_t Status(const Registers& stored) const;

private:
    SimWiring() = default;
    // One status line and the net it is on.
    struct Input {
        const Line* line;
        Levels outputs;  // the outputs on its net
        Levels inputs;   // the inputs on its net, itself included
        int held;        // 0 or 1 when a stuck pin holds the net, else -1
    };
    std::vector<Input> inputs_;
};

// The status register of a simulated printer port (at 0x378, 0x278 or 0x3BC), where the plug and
// faults show.
bool IsSimulatedPrinterStatus(uint16_t port);

// wiring: the plug and faults, or null for a plain port space.
std::unique_ptr<PortAccess> OpenSim(const std::filesystem::path& file,
                                    std::unique_ptr<SimWiring> wiring = nullptr);
std::unique_ptr<PortAccess> OpenPpdev(const Environment& env);
std::unique_ptr<PortAccess> OpenAuto(const Environment& env);
// anyPort: every port may be reached, not only the registers of a parallel port the kernel knows.
std::unique_ptr<PortAccess> OpenDirect(const Environment& env, bool anyPort);
std::unique_ptr<PortAccess> OpenDevport(const Environment& env, bool anyPort);

}  // namespace portio::detail
