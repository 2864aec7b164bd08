// Arbitrary bytes become a VCD file. The reader either refuses them with a message that names the
// line, or returns a recording whose signals keep their rules (a first value at the start, ticks
// increasing, digits of their kind, the bounds), and which WriteRecording writes back to a file
// that reads as the same values. Its levels, when they can be had, keep the levels' rules (1 to
// kMaxSignals signals, a first sample, later samples strictly later and each a change of a level
// or of a line becoming known or unknown, no level beyond the signals, an end not before the last
// sample). A recording it returns is written again with the writer and read back: the second
// reading must give the same signals and samples (levels and unknown lines), shifted to start at
// 0, and the same length. Nothing over the reader's stated bounds is ever accepted.
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "capture/vcd.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "vcd fuzz: %s\n", what);
        std::abort();
    }
}

void CheckRules(const capture::Trace& trace) {
    Check(!trace.signals.empty() && trace.signals.size() <= capture::kMaxSignals,
          "signal count out of range");
    Check(!trace.samples.empty(), "no first sample");
    const capture::SignalLevels used = trace.signals.size() == 64
                                           ? ~capture::SignalLevels{0}
                                           : (capture::SignalLevels{1} << trace.signals.size()) - 1;
    for (std::size_t i = 0; i < trace.samples.size(); ++i) {
        const capture::Sample& sample = trace.samples[i];
        Check(((sample.levels | sample.unknown) & ~used) == 0, "a level beyond the signals");
        // A line without a level has no level bit either, so samples compare as they are.
        Check((sample.levels & sample.unknown) == 0, "a level bit on an unknown line");
        if (i > 0) {
            const capture::Sample& before = trace.samples[i - 1];
            Check(sample.timeNs > before.timeNs, "time not increasing");
            // Going from a level to x, or back, is a change as well.
            Check(sample.levels != before.levels || sample.unknown != before.unknown,
                  "a sample without change");
        }
    }
    Check(trace.endNs >= trace.samples.back().timeNs, "the end before the last sample");
}

void CheckBounds(std::string_view text, const capture::Trace& trace) {
    Check(trace.samples.size() <= capture::kMaxVcdChanges, "more changes than the bound kept");
    std::size_t commentBytes = 0;
    for (const std::string& comment : trace.comments) {
        commentBytes += comment.size();
    }
    Check(commentBytes <= capture::kMaxVcdSectionBytes, "more comment text than the bound kept");
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            Check(i - lineStart <= capture::kMaxVcdLineBytes, "a line over the bound was accepted");
            lineStart = i + 1;
        }
    }
}

std::string WrittenAgain(const capture::Trace& trace) {
    const int fd = ::memfd_create("vcd-fuzz", MFD_CLOEXEC);
    Check(fd >= 0, "no memory file");
    const int keep = ::dup(fd);
    Check(keep >= 0, "no second descriptor");
    {
        capture::VcdWriter writer(fd, "again.vcd", trace.signals, trace.comments);
        const uint64_t origin = trace.samples.front().timeNs;
        writer.Start(trace.samples.front().levels, trace.samples.front().unknown);
        for (std::size_t i = 1; i < trace.samples.size(); ++i) {
            writer.Change(trace.samples[i].timeNs - origin, trace.samples[i].levels,
                          trace.samples[i].unknown);
        }
        writer.Finish(trace.endNs - origin);
    }
    std::string text;
    char chunk[4096];
    ssize_t n = 0;
    Check(::lseek(keep, 0, SEEK_SET) == 0, "cannot rewind the memory file");
    while ((n = ::read(keep, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(keep);
    return text;
}

// Each signal's values: ticks strictly increasing from the start, as many values as ticks, digits
// of the signal's kind, within the end; and the bounds.
void CheckRecording(const capture::Recording& recording) {
    Check(!recording.signals.empty() && recording.signals.size() <= capture::kMaxVcdCodes,
          "signal count out of range");
    std::size_t changes = 0;
    std::size_t nameBytes = 0;
    for (const capture::Track& track : recording.signals) {
        nameBytes += track.name.size();
        Check(track.Values() > 0 && track.ticks.front() == recording.startTick,
              "a signal without a first value at the start");
        Check(track.ticks.back() <= recording.endTick, "a value after the end");
        for (std::size_t i = 1; i < track.Values(); ++i) {
            Check(track.ticks[i] > track.ticks[i - 1], "ticks not increasing");
        }
        changes += track.Values() - 1;
        if (track.kind == capture::SignalKind::Real) {
            Check(track.reals.size() == track.Values() && track.digits.empty(),
                  "a real's values out of step");
            continue;
        }
        Check(track.width >= 1 && track.width <= capture::kMaxVcdVectorBits,
              "a width out of range");
        Check(track.digits.size() == track.Values() * track.width, "digits out of step");
        const std::string_view allowed = track.kind == capture::SignalKind::Wire ? "01x" : "01xz";
        Check(track.digits.find_first_not_of(allowed) == std::string::npos, "a digit of no kind");
    }
    Check(changes <= capture::kMaxVcdChanges, "more changes than the bound kept");
    Check(nameBytes <= capture::kMaxVcdNameBytes, "more name bytes than the bound kept");
}

}  // namespace

namespace {

// The same signals, values and times; reals bit for bit, so a NaN matches its copy.
bool SameValues(const capture::Recording& a, const capture::Recording& b) {
    if (a.signals.size() != b.signals.size() || a.startTick != b.startTick ||
        a.endTick != b.endTick || a.fsPerTick != b.fsPerTick || a.gaps != b.gaps) {
        return false;
    }
    for (std::size_t i = 0; i < a.signals.size(); ++i) {
        const capture::Track& x = a.signals[i];
        const capture::Track& y = b.signals[i];
        if (x.name != y.name || x.kind != y.kind || x.width != y.width || x.ticks != y.ticks ||
            x.digits != y.digits || x.reals.size() != y.reals.size()) {
            return false;
        }
        for (std::size_t v = 0; v < x.reals.size(); ++v) {
            if (std::bit_cast<uint64_t>(x.reals[v]) != std::bit_cast<uint64_t>(y.reals[v])) {
                return false;
            }
        }
    }
    return true;
}

// A folder of this process's own for the recordings written again, made once and removed at the
// end (each file is removed once read).
class WriteFolder {
public:
    WriteFolder() {
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/vcd-fuzz.XXXXXX";
        Check(::mkdtemp(path_.data()) != nullptr, "no folder for the written files");
    }
    ~WriteFolder() { ::rmdir(path_.c_str()); }
    WriteFolder(const WriteFolder&) = delete;
    WriteFolder& operator=(const WriteFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A recording read is written back as it came and reads back the same.
void CheckWrittenBack(const capture::Recording& recording) {
    static const WriteFolder folder;
    const std::string path = folder.Path() + "/again.vcd";
    capture::WriteRecording(recording, path);
    const capture::Recording again = capture::ReadRecording(path);
    ::unlink(path.c_str());
    Check(SameValues(again, recording), "a recording changed by writing and reading");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const capture::Recording recording = capture::ParseRecording(text, "fuzz.vcd");
        CheckRecording(recording);
        CheckWrittenBack(recording);
    } catch (const capture::VcdError& e) {
        Check(std::string_view(e.what()).starts_with("Cannot read fuzz.vcd, line "),
              "a refusal that names no line");
        return 0;
    }
    capture::Trace trace;
    try {
        trace = capture::ParseVcd(text, "fuzz.vcd");
    } catch (const capture::VcdError& e) {
        // Read as a recording, but no levels: no wire, or more than levels hold.
        Check(std::string_view(e.what()).starts_with("Cannot read fuzz.vcd: "),
              "a refusal of levels that names no file");
        return 0;
    }
    CheckRules(trace);
    CheckBounds(text, trace);

    const capture::Trace again = capture::ParseVcd(WrittenAgain(trace), "again.vcd");
    Check(again.signals == trace.signals, "signals changed by writing and reading");
    Check(again.samples.size() == trace.samples.size(), "sample count changed");
    const uint64_t origin = trace.samples.front().timeNs;
    for (std::size_t i = 0; i < trace.samples.size(); ++i) {
        Check(again.samples[i].timeNs == trace.samples[i].timeNs - origin &&
                  again.samples[i].levels == trace.samples[i].levels &&
                  again.samples[i].unknown == trace.samples[i].unknown,
              "a sample changed by writing and reading");
    }
    Check(again.endNs == trace.endNs - origin, "the end changed by writing and reading");
    return 0;
}
