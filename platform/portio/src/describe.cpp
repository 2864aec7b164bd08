// How each parallel port would be served, and what else the machine has that looks like one: the
// probes behind `portio ports`. Nothing here touches a register.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <system_error>

#include "internal.h"

namespace portio {

// Tries ppdev, then direct, then /dev/port for each port, the order the auto backend uses, and
// stops at the first that opens. Ppdev is only opened here, not claimed, so a port reported as
// ppdev can still be refused later if the claim fails.
std::vector<ParallelPortStatus> DescribeParallelPorts(const Environment& given) {
    Environment env = given;
    if (!env.kernel) {
        env.kernel = RealKernel();
    }
    std::vector<ParallelPortStatus> out;
    for (const auto& parport : ListParallelPorts(env.paths.parportRoot)) {
        ParallelPortStatus status{parport, (env.paths.devRoot / parport.name).string(), "", ""};
        std::vector<std::string> problems;
        std::string firstTodo;
        int error = 0;
        // Keeps every reason but only the first non-empty remedy, so advice for ppdev wins over
        // advice for the ways tried after it.
        auto note = [&](std::string_view way, const detail::Refusal& r) {
            problems.push_back(std::string(way) + ": " + r.what);
            if (firstTodo.empty()) {
                firstTodo = r.todo;
            }
        };
        // The handle lives only for this if/else, so the probe leaves no device open.
        if (auto device = env.kernel->OpenParport(status.device, error)) {
            status.backend = "ppdev";
        } else {
            note("ppdev", detail::PpdevOpenRefusal(status.device, error));
        }
        if (status.backend.empty()) {
            if (!env.kernel->HasPortInstructions()) {
                note("direct", detail::NoPortInstructionsRefusal());
            } else if (error = env.kernel->GrantPorts(parport.base, 3); error == 0) {
                // The grant was only a test of the three registers (0x378 to 0x37A for base
                // 0x378), so it is given back at once.
                env.kernel->RevokePorts(parport.base, 3);
                status.backend = "direct";
            } else {
                note("direct", detail::DirectRefusal(env.paths, error));
            }
        }
        if (status.backend.empty()) {
            const auto portFile = env.paths.devRoot / "port";
            if (env.kernel->OpenPortFile(portFile, error)) {
                status.backend = "devport";
            } else {
                note("devport", detail::DevportRefusal(portFile, error));
            }
        }
        // Reached with an empty backend only when all three ways failed. The text then reads
        // "ppdev: A; direct: B; devport: C. Remedy, or hint."
        if (status.backend.empty()) {
            for (const auto& p : problems) {
                status.problem += (status.problem.empty() ? "" : "; ") + p;
            }
            status.problem += ". ";
            if (!firstTodo.empty()) {
                // The remedy now starts a sentence. The cast matters because toupper is undefined
                // for negative char values.
                firstTodo[0] =
                    static_cast<char>(std::toupper(static_cast<unsigned char>(firstTodo[0])));
                status.problem += firstTodo + ", or " + detail::SimulationHint() + ".";
            } else {
                std::string hint = detail::SimulationHint();
                hint[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(hint[0])));
                status.problem += hint + ".";
            }
        }
        status.details = ReadParportDetails(env.paths.parportRoot / parport.name);
        out.push_back(std::move(status));
    }
    return out;
}

}  // namespace portio

namespace portio {

namespace {

// /dev/usb holds few devices; more lpN than this is no machine we list.
constexpr std::size_t kMaxUsbPrinters = 64;

// N of "lpN", or -1.
long LpNumber(const std::string& name) {
    if (name.size() <= 2 || name.compare(0, 2, "lp") != 0) {
        return -1;
    }
    long n = 0;
    const auto [end, ec] = std::from_chars(name.data() + 2, name.data() + name.size(), n);
    // The whole suffix must be a number that fits: "lp12" gives 12, while "lp1a" and an
    // overflowing number give -1. "lp-5" parses as -5, so callers must test for n >= 0 rather than
    // compare with -1.
    return ec == std::errc() && end == name.data() + name.size() ? n : -1;
}

}  // namespace

std::vector<UsbPrinter> ListUsbPrinters(const Environment& given) {
    Environment env = given;
    if (!env.kernel) {
        env.kernel = RealKernel();
    }
    std::vector<std::pair<long, std::filesystem::path>> found;
    std::error_code ec;
    // With an error code, a missing directory gives an empty list instead of an exception. A later
    // failure ends the scan and keeps what was found.
    std::filesystem::directory_iterator it(env.paths.devRoot / "usb", ec);
    for (; !ec && it != std::filesystem::directory_iterator() && found.size() < kMaxUsbPrinters;
         it.increment(ec)) {
        if (const long n = LpNumber(it->path().filename().string()); n >= 0) {
            found.emplace_back(n, it->path());
        }
    }
    // Sorting by number puts lp2 before lp10, which sorting by path would reverse.
    std::sort(found.begin(), found.end());
    std::vector<UsbPrinter> printers;
    for (const auto& [n, device] : found) {
        UsbPrinter printer{device.string(), std::nullopt, ""};
        uint8_t status = 0;
        // A printer whose status cannot be read is still listed, with status left unset, so a
        // status byte of 0 stays distinct from a failed read.
        if (const int error = env.kernel->PrinterStatus(device, status); error == 0) {
            printer.status = status;
        } else if (error == EACCES || error == EPERM) {
            printer.problem = "its status cannot be read (" + detail::ErrnoText(error) +
                              "); join the lp group with \"sudo adduser $USER lp\" to read it";
        } else {
            printer.problem = "its status cannot be read (" + detail::ErrnoText(error) + ")";
        }
        printers.push_back(std::move(printer));
    }
    return printers;
}

std::vector<UsbPrinter> ListUsbPrinters() {
    return ListUsbPrinters(RealEnvironment());
}

}  // namespace portio
