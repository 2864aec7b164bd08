/*
 * Builds the texts that explain why a port cannot be reached, along with the small naming and
 * lookup helpers around them. For an error from the system, a public function takes its wording
 * from a private one ending in Words and adds the errno; Refuse then joins port, backend, reason
 * and advice into sentences and throws. Reasons and advice are written as fragments, because
 * Refuse supplies the capital and the full stops. Nothing is kept between calls.
 */
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "internal.h"

namespace portio::detail {

namespace {

// Starts in lower case because it serves both as a whole piece of advice, which Refuse
// capitalises, and as the tail of a longer sentence after "and".
const char kLpGroup[] =
    "join the lp group with \"sudo adduser $USER lp\", then log out and in again";
const char kLoadPpdev[] = "load the ppdev driver with \"sudo modprobe ppdev\"";

// The active mode of the kernel lockdown ("integrity", "confidentiality"), or "" when the kernel
// is not locked down or does not say.
std::string ActiveLockdown(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return {};
    }
    const auto open = line.find('[');
    // With no opening bracket this search starts at npos and finds nothing, so the check below
    // covers a line lacking either bracket.
    const auto close = line.find(']', open);
    if (open == std::string::npos || close == std::string::npos) {
        return {};
    }
    // The kernel brackets the active mode: in "none [integrity] confidentiality" the brackets are
    // at 5 and 15, so 9 characters from 6 give "integrity".
    std::string mode = line.substr(open + 1, close - open - 1);
    return mode == "none" ? std::string() : mode;
}

std::string WithFullStop(std::string text) {
    if (!text.empty() && text.back() != '.') {
        text += '.';
    }
    return text;
}

}  // namespace

std::string NormalizeName(std::string_view name) {
    const char* const blanks = " \t\r\n\v\f";
    const auto first = name.find_first_not_of(blanks);
    // An all-blank name must leave here, since substr would throw on a start of npos.
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = name.find_last_not_of(blanks);
    std::string out(name.substr(first, last - first + 1));
    for (char& c : out) {
        // Letters are mapped by hand so that the result does not depend on the locale; bytes
        // outside A-Z stay as they are.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string PortText(uint16_t port) {
    // A 16-bit port needs at most four hex digits and the terminator, so nothing is cut off.
    char hex[8];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(port));
    return "port " + std::to_string(port) + " (0x" + hex + ")";
}

std::string ErrnoText(int error) {
    return std::system_category().message(error);
}

void Refuse(uint16_t port, std::string_view backend, const Refusal& why) {
    // Swaps the first letter of PortText for a capital, so this relies on that text starting with
    // "port".
    std::string text = "P" + PortText(port).substr(1) + " through " + std::string(backend) + ": " +
                       WithFullStop(why.what);
    if (!why.todo.empty()) {
        std::string todo = why.todo;
        // The cast matters because toupper is undefined for a negative char, such as a byte of a
        // UTF-8 letter.
        todo[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(todo[0])));
        text += " " + WithFullStop(todo);
    }
    throw PortError(text, why.error);
}

// To be called before a 16-bit access is split: port + 1 cast back to 16 bits would wrap from
// 65535 to port 0. Port 65534 passes, as its word ends at 65535.
void CheckWordFits(uint16_t port, std::string_view backend) {
    if (port == kPortSpace - 1) {
        Refuse(port, backend,
               {"a 16-bit access there would need port 65536, past the last port 65535",
                "use an 8-bit access for this port"});
    }
}

namespace {

// The words of each refusal; the functions below add the errno behind it.
Refusal PpdevOpenRefusalWords(const std::filesystem::path& device, int error) {
    switch (error) {
        case ENOENT:
            return {device.string() + " does not exist", kLoadPpdev};
        case ENODEV:
        case ENXIO:
            return {device.string() + " has no driver behind it (" + ErrnoText(error) + ")",
                    kLoadPpdev};
        case EACCES:
        case EPERM:
            return {"no permission to open " + device.string() + " (" + ErrnoText(error) + ")",
                    kLpGroup};
        // Advice left empty makes Refuse end the message after the reason.
        default:
            return {"cannot open " + device.string() + " (" + ErrnoText(error) + ")", ""};
    }
}

Refusal PpdevClaimRefusalWords(const ParallelPort& parport, int error) {
    return {
        "the kernel did not let this program claim " + parport.name + " (" + ErrnoText(error) + ")",
        "close the program that holds the port and try again"};
}

Refusal DirectRefusalWords(const SystemPaths& paths, int error) {
    // Only a permission error gets the long explanation and the look at the lockdown file.
    if (error != EPERM && error != EACCES) {
        return {"ioperm refused the port (" + ErrnoText(error) + ")", ""};
    }
    std::string what =
        "ioperm refused the port (" + ErrnoText(error) +
        "): the port instructions need root or the CAP_SYS_RAWIO capability, and a kernel in "
        "Secure Boot lockdown refuses them even to root";
    const std::string lockdown = ActiveLockdown(paths.lockdownFile);
    if (!lockdown.empty()) {
        what += "; this kernel is locked down (" + lockdown + ")";
    }
    return {what, "run the program as root, or better use the ppdev backend and " +
                      std::string(kLpGroup)};
}

Refusal DevportRefusalWords(const std::filesystem::path& device, int error) {
    switch (error) {
        case ENOENT:
            return {device.string() + " does not exist (this kernel was built without it)",
                    "use the ppdev backend instead"};
        case EACCES:
        case EPERM:
            return {"no permission to open " + device.string() + " (" + ErrnoText(error) +
                        "): it is open to root only, and a kernel in Secure Boot lockdown "
                        "refuses it even to root",
                    "run the program as root, or better use the ppdev backend and " +
                        std::string(kLpGroup)};
        default:
            return {"cannot use " + device.string() + " (" + ErrnoText(error) + ")", ""};
    }
}

}  // namespace

// Leaves the errno at 0, as no system call has failed here.
Refusal NoPortInstructionsRefusal() {
    return {"this processor has no port instructions; they exist only on x86",
            "use the ppdev backend instead"};
}

// The errno is set once here, so no branch of the wording can forget it.
Refusal PpdevOpenRefusal(const std::filesystem::path& device, int error) {
    Refusal r = PpdevOpenRefusalWords(device, error);
    r.error = error;
    return r;
}

Refusal PpdevClaimRefusal(const ParallelPort& parport, int error) {
    Refusal r = PpdevClaimRefusalWords(parport, error);
    r.error = error;
    return r;
}

Refusal DirectRefusal(const SystemPaths& paths, int error) {
    Refusal r = DirectRefusalWords(paths, error);
    r.error = error;
    return r;
}

Refusal DevportRefusal(const std::filesystem::path& device, int error) {
    Refusal r = DevportRefusalWords(device, error);
    r.error = error;
    return r;
}

std::string SimulationHint() {
    return "to work without the hardware, choose the simulation with VESKO_PORT_ACCESS=sim or "
           "the registry value HKEY_CURRENT_USER\\Software\\VESKO\\PortAccess set to sim";
}

// The pointer leads into the caller's list and is good only while that list lives unchanged.
const ParallelPort* FindParport(const std::vector<ParallelPort>& known, uint16_t port) {
    for (const auto& p : known) {
        // Both operands widen to int, so the first test is needed: for base 888, port 887 gives
        // -1, which would pass as at most 2. Ports 888 to 890 match, 891 does not.
        if (port >= p.base && port - p.base <= 2) {
            return &p;
        }
    }
    return nullptr;
}

std::string KnownParportsText(const std::vector<ParallelPort>& known) {
    std::string text;
    for (const auto& p : known) {
        if (!text.empty()) {
            text += ", ";
        }
        text += p.name + " at " + std::to_string(p.base) + "-" + std::to_string(p.base + 2);
    }
    return text;
}

}  // namespace portio::detail
