#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/io.h"
#include "capture/vcd.h"
#include "capture/writer.h"

namespace capture {

namespace {

constexpr std::size_t kFlushAt = 64 * 1024;

// Decimals of a time in seconds that a tick of scaleNs can hold: 6 for 1 us, 9 for 1 ns.
int DecimalsOf(uint64_t scaleNs) {
    int decimals = 9;
    while (decimals > 0 && scaleNs % 10 == 0) {
        scaleNs /= 10;
        --decimals;
    }
    return decimals;
}

}  // namespace

Writer::~Writer() = default;

CsvWriter::CsvWriter(int fd, std::string name, const std::vector<std::string>& signals,
                     uint64_t timescaleNs, uint64_t zeroNs)
    : fd_(fd),
      name_(std::move(name)),
      signalCount_(signals.size()),
      ticks_(timescaleNs),
      zeroNs_(zeroNs) {
    if (signals.empty() || signals.size() > kMaxSignals) {
        ::close(fd_);
        fd_ = -1;
        throw VcdError("Cannot write " + name_ + ": a recording needs 1 to " +
                       std::to_string(kMaxSignals) + " signals.");
    }
    std::string header = "time_s";
    for (const std::string& signal : signals) {
        // A name holding a comma or a quote would shift the columns; quote it as CSV does.
        if (signal.find_first_of(",\"\n") != std::string::npos) {
            std::string quoted = "\"";
            for (char c : signal) {
                quoted += c == '"' ? "\"\"" : std::string(1, c == '\n' ? ' ' : c);
            }
            header += "," + quoted + "\"";
        } else {
            header += "," + signal;
        }
    }
    Put(header + "\n");
}

CsvWriter::~CsvWriter() {
    if (fd_ >= 0) {
        try {
            Flush();
        } catch (const VcdError&) {
            // Nobody is left to tell; Finish reports write errors to those who call it.
        }
        ::close(fd_);
    }
}

void CsvWriter::Put(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kFlushAt) {
        Flush();
    }
}

void CsvWriter::Flush() {
    if (buffer_.empty() || fd_ < 0) {
        return;
    }
    const bool ok = base::TransferAll(buffer_.size(), [&](std::size_t done) {
        return ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    });
    if (!ok) {
        const int error = errno;
        throw VcdError("Cannot write " + name_ + ": " +
                       (error == 0 ? std::string("the device took no more bytes")
                                   : std::string(std::strerror(error))) +
                       ".");
    }
    buffer_.clear();
}

void CsvWriter::Row(uint64_t tick, SignalLevels levels) {
    // Whole nanoseconds, less the zero, written as seconds without going through a double.
    const uint64_t ns = tick * ticks_.ScaleNs();
    const bool negative = ns < zeroNs_;
    const uint64_t magnitude = negative ? zeroNs_ - ns : ns - zeroNs_;
    std::string row = negative ? "-" : "";
    row += std::to_string(magnitude / 1'000'000'000);
    const int decimals = DecimalsOf(ticks_.ScaleNs());
    if (decimals > 0) {
        std::string fraction = std::to_string(magnitude % 1'000'000'000);
        fraction.insert(0, 9 - fraction.size(), '0');
        row += "." + fraction.substr(0, static_cast<std::size_t>(decimals));
    }
    for (std::size_t i = 0; i < signalCount_; ++i) {
        row += ((levels >> i) & 1) != 0 ? ",1" : ",0";
    }
    row += '\n';
    Put(row);
}

void CsvWriter::Start(SignalLevels levels) {
    if (started_ || finished_) {
        throw VcdError("Cannot write " + name_ + ": the recording was already started.");
    }
    started_ = true;
    last_ = levels;
    ticks_.Start();
    Row(0, levels);
}

void CsvWriter::Change(uint64_t timeNs, SignalLevels levels) {
    if (!started_ || finished_) {
        throw VcdError("Cannot write " + name_ + ": a change outside the recording.");
    }
    const SignalLevels mask =
        signalCount_ == 64 ? ~SignalLevels{0} : (SignalLevels{1} << signalCount_) - 1;
    if (((levels ^ last_) & mask) == 0) {
        return;
    }
    if (timeNs <= lastTimeNs_) {
        throw VcdError("Cannot write " + name_ + ": changes must come in order of time.");
    }
    Row(ticks_.Place(timeNs), levels);
    last_ = levels;
    lastTimeNs_ = timeNs;
}

void CsvWriter::Finish(uint64_t endNs, std::string_view /*lateComment*/) {
    if (finished_) {
        throw VcdError("Cannot write " + name_ + ": the recording was already finished.");
    }
    if (!started_) {
        Start(0);
    }
    // The last row is the recording's end, so a script sees how long it ran, also after a long
    // quiet stretch.
    if (const uint64_t end = ticks_.End(endNs); end > ticks_.LastTick()) {
        Row(end, last_);
    }
    Flush();
    finished_ = true;
}

}  // namespace capture
