// Value change dump files (IEEE 1364): the capture's output and what the waveform window opens.
//
// Written: one scope, one 1-bit wire per signal, a timescale of whole nanoseconds (1 ns unless
// chosen), every level at time 0 in $dumpvars, then only changes, and a last time stamp for the
// end of the recording. A long gap of the capture (no sample for a while, see capture/engine.h)
// is a comment after the last time stamp, one line each, in order of time:
//   $comment gap <startTick> <endTick> $end
// The gaps listed are those at least one tick long; of more than kMaxVcdGaps, the longest over the
// whole recording (GapList). A change whose sample could not order a data change against a
// control change (capture/engine.h, Sink::Straddle) is named after the gaps, in order of time:
//   $comment straddle <tick> $end
// IEEE 1364 allows $comment among the simulation commands; at the end, even a reader that stops
// at such a comment (sigrok's does) has read every change. A file cut by a killed capture has no
// such lines. Read: what
// this writer makes and what other logic-analyser and simulator tools write (any timescale from
// 1 fs to 100 s, kept as the file's own ticks; several scopes; one-bit wires, scalar or as a
// binary value, `x` and `z` kept as unknown; vectors with their x and z digits; reals; strings
// skipped).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/gap_list.h"
#include "capture/recording.h"
#include "capture/trace.h"
#include "capture/writer.h"

namespace trust {
class Replacement;
}

namespace capture {

// A file that cannot be written or read. what() is a sentence for the user: the file, what went
// wrong and, for reading, where (line number).
class VcdError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Streams a recording to a file as it is made, so memory stays flat however long it runs. Output
// is buffered; Flush and Finish hand it on. Every call throws VcdError when the file cannot be
// written. Times are placed on ticks of the timescale by a TickPlacer.
class VcdWriter final : public Writer {
public:
    // Takes ownership of fd (closed by the destructor); name is used in messages only. Writes
    // the header: the comments, then a comment line of lateWidth blanks that Finish fills in (a
    // number known only at the end, such as the achieved sample rate), when lateWidth > 0 and the
    // file is seekable. wireComments, when not empty, holds one comment per signal, written
    // before its wire's declaration.
    VcdWriter(int fd, std::string name, const std::vector<std::string>& signals,
              const std::vector<std::string>& comments, std::size_t lateWidth = 0,
              uint64_t timescaleNs = 1, const std::vector<std::string>& wireComments = {});
    ~VcdWriter() override;
    VcdWriter(const VcdWriter&) = delete;
    VcdWriter& operator=(const VcdWriter&) = delete;

    // Every level at time 0; call once, first.
    void Start(SignalLevels levels) override { Start(levels, 0); }
    // The levels at a time after every earlier one; bits that did not change are not written,
    // and a call that changes nothing writes nothing.
    void Change(uint64_t timeNs, SignalLevels levels) override { Change(timeNs, levels, 0); }
    // The same for a recording read from a file, where a signal may have no level: a bit set in
    // unknown is written as x, whatever its level bit.
    void Start(SignalLevels levels, SignalLevels unknown);
    void Change(uint64_t timeNs, SignalLevels levels, SignalLevels unknown);
    // Keeps the gap for Finish when it is at least one tick long (the longest kMaxVcdGaps of
    // them), its times rounded to the nearest tick (so where close changes ran ahead of their
    // times, see TickPlacer, it may lie a few ticks off them).
    void Gap(uint64_t startNs, uint64_t endNs) override;
    // Keeps the tick of the change just written for Finish (the first kMaxVcdGaps of them).
    void Straddle(uint64_t timeNs) override;
    // The gaps Finish writes (so far).
    std::size_t ListedGaps() const { return gaps_.Size(); }
    // Writes the end time (when later than the last change), then the gap comments, fills the late
    // comment (cut to its width) and flushes. The file is complete after it; later calls are
    // errors.
    void Finish(uint64_t endNs, std::string_view lateComment = {}) override;
    // Hands whole lines to the file, so a file cut by a killed process ends at a line's end.
    void Flush() override;

private:
    void Put(std::string_view text);

    int fd_;
    std::string name_;
    std::size_t signalCount_;
    std::string buffer_;
    uint64_t written_ = 0;  // bytes already handed to the file
    int64_t lateOffset_ = -1;
    std::size_t lateWidth_ = 0;
    TickPlacer ticks_;
    GapList gaps_;                     // nanoseconds, for Finish
    std::vector<uint64_t> straddles_;  // ticks, for Finish
    SignalLevels last_ = 0;
    SignalLevels lastUnknown_ = 0;
    uint64_t lastTime_ = 0;
    bool started_ = false;
    bool finished_ = false;
};

// The identifier code of signal i in files this writer makes ("!" for 0, then on through '~').
std::string VcdIdentifier(std::size_t index);

// The bounds of what a file may make the reader keep; a file over one is refused with a VcdError
// that says which and what to do. The text itself is read in pieces and dropped once read.
// Changes kept: values after each signal's first, and times at which something changed, each
// counted against it (a port capture's Trace keeps 24 bytes a change, so at most 192 MiB of
// samples, and for a moment up to half as much again while the list grows into new room):
inline constexpr std::size_t kMaxVcdChanges = std::size_t{8} << 20;
// The bits of one vector (a wider one is refused), and the digits of all values kept, one byte
// a bit, the first values and those in force while reading included:
inline constexpr std::size_t kMaxVcdVectorBits = 4096;
inline constexpr std::size_t kMaxVcdDigitBytes = std::size_t{256} << 20;
// Gaps a writer keeps and a reader lists from gap comments; a reader leaves later ones out and
// the trace's warning says how many:
inline constexpr std::size_t kMaxVcdGaps = 100'000;
// Codes declared by $var lines, vectors and reals included, and as many signals (a code declared
// in several scopes is a signal in each, all of one kind and width, or the file is refused):
inline constexpr std::size_t kMaxVcdCodes = 100'000;
// Scopes nested in one another, and the bytes of a scope's name (signals are named by their
// scope path, see ReadVcd):
inline constexpr std::size_t kMaxVcdScopeDepth = 256;
inline constexpr std::size_t kMaxVcdScopeNameBytes = 1024;
// The bytes of the names in all: each signal's name with its scope path as the recording keeps
// it, and the names of the scopes that hold signals, a byte more each (each scope is kept once,
// however many signals it holds):
inline constexpr std::size_t kMaxVcdNameBytes = std::size_t{64} << 20;
// A line, and a section's text ($comment ... $end and the like; the comments also in all):
inline constexpr std::size_t kMaxVcdLineBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxVcdSectionBytes = std::size_t{1} << 20;

// Reads a file in pieces; throws VcdError naming the file and the line of the first fault.
// Signals are named by their scope path below the scopes all of them share ("cpu.clk" and
// "bus.clk"; plain names in a file of one scope), in the file's order. A file whose last line
// was cut (no line end after it, as a capture killed while writing leaves it) is read up to that
// line, and the recording's warning says so. A signal given no value before the first time
// reads 0 (a wire), all x (a vector) or 0 (a real).
Recording ReadRecording(const std::string& path);
// Reads VCD text; name is used in messages.
Recording ParseRecording(std::string_view text, const std::string& name);
// The same as one-bit levels on nanoseconds (TraceOf): a port capture's 17 lines in the
// capture's order. Also throws VcdError when the file has no one-bit wire or too many.
Trace ReadVcd(const std::string& path);
Trace ParseVcd(std::string_view text, const std::string& name);

// Opens path for a new recording: created (mode 0666 less the umask) or truncated in place, by the
// rules of trust/safe_file.h (trust::OpenOutput): never through a link anywhere in the path, only
// a regular file with one link, never another user's file in a sticky folder, and a new name only
// where no other user may swap it. So a capture, privileged or not, cannot be led into a device or
// another user's file. Throws VcdError naming the file and the reason.
int CreateOutputFile(const std::string& path);

// A recording's output file, or that of another file written whole (an exported picture). The
// bytes are written under a new temporary name in the output's folder and renamed over the output
// at Commit, once it holds something: an earlier file is replaced only by a whole recording, never
// emptied by a capture whose trigger never fired or a save that failed half-way. The folder is
// reached and the names made by the rules of trust/safe_file.h, so no other user can lead the
// writer, as root or not, into a file of their choosing. A name that is a link or no regular file
// is refused as well: a recording never replaces a device or a link somebody meant to keep. Every
// failure throws VcdError naming the file, the reason and what to do.
class OutputFile {
public:
    explicit OutputFile(std::string path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // A descriptor of the temporary file, for a writer to own; it stays the output's after Commit.
    int Take();
    // Writes all of `bytes` at the temporary file's current offset, for output made in memory.
    void Write(std::string_view bytes);
    // The temporary file becomes the output.
    void Commit();

private:
    [[noreturn]] void Fail(const std::string& what) const;

    std::string path_;
    std::unique_ptr<trust::Replacement> replacement_;
};

// Writes a recording read from a file back as it came, through an OutputFile: its timescale and
// ticks (not moved to start at 0), its wires, vectors (every digit, x and z kept) and reals (17
// significant digits, so each reads back the same), its comments and gaps, in one scope. A
// signal's scope path stays in its name, so the file reads back as the same recording. Throws
// VcdError naming the file and the reason.
void WriteRecording(const Recording& recording, const std::string& path);

// Writes a whole trace to path through an OutputFile, on ticks of the trace's timescale (1 ns
// when it has none).
void WriteVcd(const Trace& trace, const std::string& path);

}  // namespace capture
