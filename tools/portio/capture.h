// `portio capture`: records the 17 connector lines of one printer port to a VCD file, reading the
// registers directly through the port layer (the backend the user chose), not through the
// component.
//
//   argv --ParseCaptureArgs--> CaptureCommand --RunCapture--> portio::Open(portchoice::Configured)
//        --capture::Run--> VcdWriter / CsvWriter --> FILE; progress and messages --> stderr
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "capture/engine.h"

namespace portiocli {

enum class CaptureFormat { Vcd, Csv };

struct CaptureCommand {
    bool help = false;
    capture::Options options;
    std::string output;
    CaptureFormat format = CaptureFormat::Vcd;
    // Nanoseconds per tick of the file; unset: capture::DefaultTimescaleNs of the access mode.
    std::optional<uint64_t> timescaleNs;
    bool dataIn = false;     // the data lines are inputs while the capture runs
    bool controlIn = false;  // the four control outputs are released while it runs
    // nAck is timed by the port's interrupt: every pulse is recorded, also one shorter than the
    // time between two samples. On ppdev the port stays claimed for the whole capture.
    bool ackIrq = false;
};

// args are the words after "capture". A one-line reason for a command line that means nothing
// (*out is then left alone).
base::Status ParseCaptureArgs(const std::vector<std::string>& args, CaptureCommand* out);

// The synopsis of `portio capture`, from the option table, and what its options do.
std::string CaptureUsage();

// Records until the duration has passed or SIGINT / SIGTERM / SIGHUP arrives; the file then ends
// complete. What is recorded reaches the file a few times a second, so a killed capture loses
// less than a second. The recording is made under a temporary name beside the output and renamed
// over it when it begins, so an earlier file is replaced only by one that holds a recording.
// With dataIn or controlIn the port's lines are switched before the first sample and put back
// afterwards, also after a signal or an error; a port that cannot switch is refused first.
// With ackIrq a port without an interrupt, or an access mode that cannot see it, is refused
// before the file is made.
// Returns 0 when a recording was written, 1 when the port cannot be read, the file cannot be
// written or the trigger never fired, each with a message on err.
int RunCapture(const CaptureCommand& command, std::ostream& err);

}  // namespace portiocli
