#include "capture.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string_view>

#include "capture/trace.h"
#include "capture/vcd.h"
#include "cli.h"
#include "portio/portio.h"
#include "settings.h"

namespace portiocli {

namespace {

// The highest base whose control register (base + 2) is still a port.
constexpr int64_t kHighestBase = 65533;
// Room in the header for the figures known only at the end.
constexpr std::size_t kLateWidth = 160;

std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnStopSignal(int /*signal*/) {
    g_stop.store(true, std::memory_order_relaxed);
}

// SIGINT and SIGTERM set the stop flag for the life of the object. Without SA_RESTART a sleep or
// a blocking read returns at once with EINTR, so the run sees the flag within one block; the
// file writes retry after EINTR.
class StopOnSignals {
public:
    StopOnSignals() {
        g_stop.store(false);
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(SIGINT, &action, &oldInt_);
        ::sigaction(SIGTERM, &action, &oldTerm_);
    }
    ~StopOnSignals() {
        ::sigaction(SIGINT, &oldInt_, nullptr);
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

bool ParsePositive(std::string_view text, double* out) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(v) || v <= 0) {
        return false;
    }
    *out = v;
    return true;
}

std::string Fixed(double v, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

std::string Hex4(unsigned v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

// The recording goes to the file only once it begins, so a trigger that never fires leaves the
// file empty rather than holding levels nobody recorded.
class FileSink final : public capture::Sink {
public:
    FileSink(int fd, std::string name, std::vector<std::string> comments)
        : fd_(fd), name_(std::move(name)), comments_(std::move(comments)) {}
    ~FileSink() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    void Start(portio::Levels levels) override {
        const int fd = fd_;
        fd_ = -1;
        writer_ = std::make_unique<capture::VcdWriter>(fd, name_, capture::PortSignalNames(),
                                                       comments_, kLateWidth);
        writer_->Start(levels);
    }
    void Change(uint64_t timeNs, portio::Levels levels) override {
        writer_->Change(timeNs, levels);
    }
    void Finish(const capture::Stats& stats) override {
        if (!writer_) {
            return;
        }
        writer_->Finish(stats.elapsedNs, "achieved rate " + Fixed(stats.SamplesPerSecond(), 0) +
                                             " samples per second (" +
                                             std::to_string(stats.samples) + " samples in " +
                                             Fixed(static_cast<double>(stats.elapsedNs) / 1e9, 3) +
                                             " s), longest gap between samples " +
                                             std::to_string(stats.maxGapNs) + " ns");
    }
    bool Recorded() const { return writer_ != nullptr; }

private:
    int fd_;
    std::string name_;
    std::vector<std::string> comments_;
    std::unique_ptr<capture::VcdWriter> writer_;
};

std::string Figures(const capture::Stats& stats) {
    return Fixed(static_cast<double>(stats.elapsedNs) / 1e9, 1) + " s  " +
           std::to_string(stats.changes) + " changes  " + Fixed(stats.SamplesPerSecond(), 0) +
           " samples/s";
}

}  // namespace

const char* const kCaptureUsage =
    "usage: portio capture [--address BASE] [--duration SECONDS] [--rate HZ]\n"
    "                      [--trigger LINE=0|1|rise|fall] [--data-in] [--control-in]\n"
    "                      --output FILE\n"
    "Records every change of the port's 17 lines to FILE (VCD) until the duration has passed\n"
    "or Ctrl-C. BASE is the data register (888 by default); LINE is a line name such as nStrobe\n"
    "or D0, or a pin number 1 to 17. --data-in makes the data lines inputs and --control-in\n"
    "releases the four control outputs for the capture, so that a device can drive them.\n";

bool ParseCaptureArgs(const std::vector<std::string>& args, CaptureCommand* out,
                      std::string* error) {
    CaptureCommand c;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string option = args[i];
        if (option == "-h" || option == "--help") {
            c.help = true;
            *out = c;
            return true;
        }
        if (option == "--data-in") {
            c.dataIn = true;
            continue;
        }
        if (option == "--control-in") {
            c.controlIn = true;
            continue;
        }
        std::string value;
        if (const std::size_t eq = option.find('=');
            option.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = option.substr(eq + 1);
            option.resize(eq);
        } else if (option.rfind("--", 0) == 0 && i + 1 < args.size()) {
            value = args[++i];
        } else if (option.rfind("--", 0) == 0) {
            *error = option + " needs a value";
            return false;
        } else {
            *error = "capture takes options only, not " + option;
            return false;
        }
        if (option == "--data-in" || option == "--control-in") {
            *error = option + " takes no value";
            return false;
        }
        if (option == "--address") {
            int64_t base = 0;
            if (!ParseNumber(value, &base) || base < 0 || base > kHighestBase) {
                *error = "--address takes a port from 0 to " + std::to_string(kHighestBase) +
                         " (decimal or 0x hexadecimal), not " + value;
                return false;
            }
            c.options.base = static_cast<uint16_t>(base);
        } else if (option == "--duration") {
            double seconds = 0;
            if (!ParsePositive(value, &seconds)) {
                *error = "--duration takes a number of seconds above 0, not " + value;
                return false;
            }
            c.options.durationSeconds = seconds;
        } else if (option == "--rate") {
            double hz = 0;
            if (!ParsePositive(value, &hz)) {
                *error = "--rate takes samples per second above 0, not " + value;
                return false;
            }
            c.options.rateHz = hz;
        } else if (option == "--trigger") {
            capture::Trigger trigger;
            if (!capture::ParseTrigger(value, &trigger, error)) {
                return false;
            }
            c.options.trigger = trigger;
        } else if (option == "--output") {
            if (value.empty()) {
                *error = "--output needs a file name";
                return false;
            }
            c.output = value;
        } else {
            *error = "unknown capture option " + option;
            return false;
        }
    }
    if (c.output.empty()) {
        *error = "capture needs --output FILE";
        return false;
    }
    *out = c;
    return true;
}

int RunCapture(const CaptureCommand& command, std::ostream& err) {
    const capture::Options& options = command.options;
    const uint16_t base = options.base;
    std::unique_ptr<portio::PortAccess> port;
    // Declared after the port, so that it puts the lines back before the port is closed, on
    // every way out of this function.
    std::optional<portio::InputMode> inputs;
    try {
        port = portio::Open(vesko::ConfiguredChoice());
        // One read of each register before the file is made: a port that cannot be read is
        // reported without leaving an empty file behind.
        portio::Burst burst(*port);
        for (int offset = 0; offset < 3; ++offset) {
            port->ReadByte(static_cast<uint16_t>(base + offset));
        }
        inputs.emplace(*port, base, command.dataIn, command.controlIn);
        if (command.controlIn && !port->ControlReadsPins(base)) {
            err << "portio: note: the control lines are released, but through " << port->Name()
                << " a control read gives back what was written, not the pins, so the file will "
                   "not show a device pulling them; use the direct or devport access to see "
                   "them.\n";
        }
    } catch (const portio::PortError& e) {
        err << "portio: cannot capture the port at " << base << ": " << e.what() << "\n";
        return 1;
    }

    std::vector<std::string> comments = {
        "portio capture of the printer port at " + std::to_string(base) + " (" + Hex4(base) + ")",
        "access mode " + port->Name(),
        options.trigger ? "trigger " + capture::TriggerText(*options.trigger) + " at time 0"
                        : std::string("no trigger"),
        options.rateHz > 0 ? "requested rate " + Fixed(options.rateHz, 3) + " samples per second"
                           : std::string("sampled as fast as the port answers"),
        "each wire is the electrical level at the connector pin (1 = high)",
    };
    std::unique_ptr<FileSink> sink;
    try {
        sink = std::make_unique<FileSink>(capture::CreateOutputFile(command.output), command.output,
                                          comments);
    } catch (const capture::VcdError& e) {
        err << "portio: " << e.what() << "\n";
        return 1;
    }

    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    std::function<void(const capture::Stats&)> progress;
    if (terminal) {
        progress = [&err](const capture::Stats& stats) {
            err << "\r" << Figures(stats) << "    " << std::flush;
        };
    }
    if (options.trigger && terminal) {
        err << "portio: waiting for " << capture::TriggerText(*options.trigger)
            << " (Ctrl-C ends)\n";
    }

    StopOnSignals signals;
    capture::Stats stats;
    int status = 0;
    try {
        stats = capture::Run(*port, options, *sink, capture::SystemClock(), g_stop, progress);
    } catch (const portio::PortError& e) {
        if (terminal) {
            err << "\n";
        }
        err << "portio: the capture stopped because the port could not be read: " << e.what()
            << "\n";
        if (sink->Recorded()) {
            err << "portio: " << command.output << " holds what was recorded until then.\n";
        }
        return 1;
    } catch (const capture::VcdError& e) {
        if (terminal) {
            err << "\n";
        }
        err << "portio: " << e.what() << "\n";
        return 1;
    }
    if (terminal) {
        err << "\n";
    }
    try {
        inputs->Restore();
    } catch (const portio::PortError& e) {
        err << "portio: the port's lines could not be put back as they were: " << e.what()
            << "\nportio: reloading the driver resets the port: sudo modprobe -r lp ppdev "
               "parport_pc && sudo modprobe -a parport_pc ppdev lp\n";
        status = 1;
    }
    if (!sink->Recorded() && options.trigger) {
        err << "portio: the trigger " << capture::TriggerText(*options.trigger)
            << " never fired, so nothing was recorded and " << command.output
            << " was left empty.\n";
        status = 1;
    } else {
        err << "portio: " << Figures(stats) << ", longest gap " << stats.maxGapNs
            << " ns, written to " << command.output << "\n";
    }
    return status;
}

}  // namespace portiocli
