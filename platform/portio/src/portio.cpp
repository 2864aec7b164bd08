/*
 * Chooses a backend by name and opens it, and holds the defaults of the abstract classes. Open
 * completes the environment, normalizes the name and passes control to one opener; an unknown name
 * ends in a PortError that lists the valid ones. The overloads without an environment run the same
 * code on RealEnvironment.
 */
#include "portio/portio.h"

#include "internal.h"

namespace portio {

PortAccess::~PortAccess() = default;
PortInterrupts::~PortInterrupts() = default;

// This default always throws; Refuse is declared [[noreturn]], so no return statement follows.
std::unique_ptr<PortInterrupts> PortAccess::CountInterrupts(uint16_t base) {
    detail::Refuse(base, Name(),
                   {"the " + Name() +
                        " access reads the registers only; the port's interrupts go to the "
                        "kernel, which hands them only to a program that claimed the port "
                        "through ppdev",
                    "use the ppdev access (VESKO_PORT_ACCESS=ppdev, and access to /dev/parportN "
                    "through the group lp)"});
}
ParportDevice::~ParportDevice() = default;
PortFile::~PortFile() = default;
Kernel::~Kernel() = default;

const std::vector<std::string>& BackendNames() {
    // Used for the error text in Open, not for the dispatch: a new backend needs a name here and a
    // branch there.
    static const std::vector<std::string> names{"auto", "ppdev", "direct", "devport", "sim"};
    return names;
}

Environment RealEnvironment() {
    return Environment{SystemPaths{}, RealKernel()};
}

std::unique_ptr<PortAccess> Open(const Choice& choice, const Environment& env) {
    Environment full = env;
    // Only a null kernel is replaced, in the copy; the caller's paths stay in force.
    if (!full.kernel) {
        full.kernel = RealKernel();
    }
    const std::string name = detail::NormalizeName(choice.backend);
    if (name == "sim") {
        // The settings are checked first, so a mistake in them leaves no file behind.
        auto wiring = detail::SimWiring::FromChoice(choice);
        return detail::OpenSim(choice.simFile, std::move(wiring));
    }
    if (name == "auto") {
        return detail::OpenAuto(full);
    }
    if (name == "ppdev") {
        return detail::OpenPpdev(full);
    }
    // anyPort counts only for direct and devport; the other branches do not look at it.
    if (name == "direct") {
        return detail::OpenDirect(full, choice.anyPort);
    }
    if (name == "devport") {
        return detail::OpenDevport(full, choice.anyPort);
    }
    std::string valid;
    const auto& names = BackendNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Puts " and " before the last name: "auto, ppdev, direct, devport and sim".
        valid += i == 0 ? "" : (i + 1 == names.size() ? " and " : ", ");
        valid += names[i];
    }
    throw PortError("Unknown port access \"" + choice.backend + "\": the valid names are " + valid +
                    ". Set one with VESKO_PORT_ACCESS or the registry value "
                    "HKEY_CURRENT_USER\\Software\\VESKO\\PortAccess.");
}

std::unique_ptr<PortAccess> Open(const Choice& choice) {
    return Open(choice, RealEnvironment());
}

std::vector<ParallelPortStatus> DescribeParallelPorts() {
    return DescribeParallelPorts(RealEnvironment());
}

}  // namespace portio
