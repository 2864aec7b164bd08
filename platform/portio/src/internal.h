// Pieces shared by the backends of this library; not part of its interface.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// What `auto` suggests when it cannot reach the hardware.
std::string SimulationHint();

// The parallel port whose three registers hold `port`, or nullptr.
const ParallelPort* FindParport(const std::vector<ParallelPort>& known, uint16_t port);
// "parport0 at 888-890, parport1 at 632-634"
std::string KnownParportsText(const std::vector<ParallelPort>& known);

// The folder of the simulated port space when no runtime folder is known: vesko-<euid> in the
// temporary folder, private to its user; OpenSim makes it and refuses it unless it is.
std::filesystem::path PerUserSimFolder();
// $XDG_RUNTIME_DIR/vesko-ports.sim, else vesko-ports.sim in PerUserSimFolder().
std::string DefaultSimFile();
// False when a privileged process must not use a file named by its caller's environment: the
// file (or, when it does not exist yet, its folder) is in a place that root alone does not control.
bool SimFileHonoured(const std::string& file);

std::unique_ptr<PortAccess> OpenSim(const std::filesystem::path& file);
std::unique_ptr<PortAccess> OpenPpdev(const Environment& env);
std::unique_ptr<PortAccess> OpenAuto(const Environment& env);
// anyPort: every port may be reached, not only the registers of a parallel port the kernel knows.
std::unique_ptr<PortAccess> OpenDirect(const Environment& env, bool anyPort);
std::unique_ptr<PortAccess> OpenDevport(const Environment& env, bool anyPort);

}  // namespace portio::detail
