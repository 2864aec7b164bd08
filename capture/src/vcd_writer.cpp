/*
 * Writes value change dumps by two routes, both through an OutputFile whose Commit comes last,
 * once every byte is written. WriteVcd replays a Trace through VcdWriter, which can also be driven
 * sample by sample: the constructor writes the declarations, then Start, Change, Gap and Straddle,
 * and Finish closes the text. WriteRecording merges the tracks of a Recording itself, because they
 * hold vectors and reals that VcdWriter's one-bit wires cannot express. Both routes name signal i
 * with VcdIdentifier(i) and put gap and straddle comments after the last change, in the wording
 * the reader's NoteGap looks for.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <queue>

#include "base/io.h"
#include "base/status.h"
#include "capture/vcd.h"
#include "time_units.h"
#include "trust/safe_file.h"

namespace capture {

namespace {

// A threshold and not a limit: it is tested after text is appended, so a buffer can grow past it
// by the last piece added.
constexpr std::size_t kFlushAt = 64 * 1024;

std::string ErrnoText(int error) {
    return std::strerror(error);
}

[[noreturn]] void Fail(const std::string& name, const std::string& what) {
    throw VcdError("Cannot write " + name + ": " + what + ".");
}

// The unknown bit wins over the level bit. With levels 0b11 and unknown 0b10, signal 0 gives '1'
// and signal 1 gives 'x'.
char ValueOf(std::size_t signal, SignalLevels levels, SignalLevels unknown) {
    if (((unknown >> signal) & 1) != 0) {
        return 'x';
    }
    return ((levels >> signal) & 1) != 0 ? '1' : '0';
}

// $comment text may not hold "$end", which would close it early.
std::string CommentText(std::string text) {
    // Overwriting the '$' breaks the match at this position, so searching again from the same
    // place moves on: "a $end b" becomes "a _end b". Each replacement here and below is one
    // character for one, so the length stays the same, which Finish needs to fit its late comment
    // into the space reserved for it.
    for (std::size_t at = text.find("$end"); at != std::string::npos; at = text.find("$end", at)) {
        text[at] = '_';
    }
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

}  // namespace

// Writes the index in base 94 with the lowest digit first, so different indexes give different
// codes. Index 0 is "!", 93 is "~", and 94 leaves remainder 0 and quotient 1, which gives "!"
// followed by '"'.
std::string VcdIdentifier(std::size_t index) {
    // Printable ASCII from '!' to '~': 94 one-character codes, then two characters.
    constexpr std::size_t kCodes = 94;
    std::string id;
    do {
        id.push_back(static_cast<char>('!' + index % kCodes));
        index /= kCodes;
    } while (index > 0);
    return id;
}

int CreateOutputFile(const std::string& path) {
    // The rules of trust/safe_file.h: no link anywhere on the way, no other user's file written
    // in place, nor one with several links, and no new name in a folder whose owner is neither
    // root nor this user. A fifo or device under the name is refused without waiting on it.
    base::Result<trust::UniqueFd> fd = trust::OpenOutput(path, 0666);
    if (!fd.IsOk()) {
        Fail(path, fd.Message());
    }
    // The descriptor leaves its owner here, so the caller must close it or hand it to something
    // that does.
    return fd.Value().Release();
}

// Takes over fd, and writes everything up to $enddefinitions. Signal i is bit i of the
// SignalLevels given later, so the order of the names fixes the meaning of the bits. ticks_ has to
// be initialised before gaps_, which takes its scale from it. wireComments may be shorter than
// signals; those without one get no comment.
VcdWriter::VcdWriter(int fd, std::string name, const std::vector<std::string>& signals,
                     const std::vector<std::string>& comments, std::size_t lateWidth,
                     uint64_t timescaleNs, const std::vector<std::string>& wireComments)
    : fd_(fd),
      name_(std::move(name)),
      signalCount_(signals.size()),
      ticks_(timescaleNs),
      gaps_(kMaxVcdGaps, ticks_.ScaleNs()) {
    if (signals.empty() || signals.size() > kMaxSignals) {
        ::close(fd_);
        // The destructor does not run when a constructor throws, so the descriptor taken over is
        // closed here.
        fd_ = -1;
        throw VcdError("Cannot write " + name_ + ": a recording needs 1 to " +
                       std::to_string(kMaxSignals) + " signals.");
    }
    for (const std::string& comment : comments) {
        Put("$comment " + CommentText(comment) + " $end\n");
    }
    // Room for a comment known only at the end is reserved only if the descriptor can seek, since
    // Finish goes back to fill it in; on a pipe lseek fails and the late comment is left out.
    if (lateWidth > 0 && ::lseek(fd_, 0, SEEK_CUR) >= 0) {
        Put("$comment ");
        // Bytes already flushed plus bytes still buffered give the position in the file, whether
        // or not the Put above caused a flush. With no comments before it, the room starts at
        // offset 9, just after "$comment ".
        lateOffset_ = static_cast<int64_t>(written_ + buffer_.size());
        lateWidth_ = lateWidth;
        Put(std::string(lateWidth, ' '));
        Put(" $end\n");
    }
    Put("$timescale " + TimescaleText(ticks_.ScaleNs()) + " $end\n$scope module port $end\n");
    for (std::size_t i = 0; i < signals.size(); ++i) {
        if (i < wireComments.size()) {
            Put("$comment " + CommentText(wireComments[i]) + " $end\n");
        }
        // Names are written as given; VCD names are one word, so blanks become underscores.
        std::string wire = signals[i];
        std::replace_if(
            wire.begin(), wire.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n'; },
            '_');
        Put("$var wire 1 " + VcdIdentifier(i) + " " + wire + " $end\n");
    }
    Put("$upscope $end\n$enddefinitions $end\n");
}

// A writer dropped before Finish still writes out its buffer, so the changes made so far reach the
// descriptor. The error is caught because an exception must not leave a destructor.
VcdWriter::~VcdWriter() {
    if (fd_ >= 0) {
        if (!finished_) {
            try {
                Flush();
            } catch (const VcdError&) {
                // Nobody is left to tell; Finish reports write errors to those who call it.
            }
        }
        ::close(fd_);
    }
}

void VcdWriter::Put(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kFlushAt) {
        Flush();
    }
}

void VcdWriter::Flush() {
    if (buffer_.empty()) {
        return;
    }
    const bool ok = base::TransferAll(buffer_.size(), [&](std::size_t done) {
        return ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    });
    if (!ok) {
        const int error = errno;
        Fail(name_, error == 0 ? "the device took no more bytes" : ErrnoText(error));
    }
    // Counted only after the whole buffer has gone out, so that written_ plus the buffer's size
    // stays the offset of the next byte.
    written_ += buffer_.size();
    buffer_.clear();
}

void VcdWriter::Start(SignalLevels levels, SignalLevels unknown) {
    if (started_ || finished_) {
        throw VcdError("Cannot write " + name_ + ": the recording was already started.");
    }
    started_ = true;
    // An unknown signal's level bit is not looked at, so it is kept as 0 for comparing.
    last_ = levels & ~unknown;
    lastUnknown_ = unknown;
    ticks_.Start();
    std::string text = "#0\n$dumpvars\n";
    for (std::size_t i = 0; i < signalCount_; ++i) {
        text += ValueOf(i, levels, unknown);
        text += VcdIdentifier(i);
        text += '\n';
    }
    text += "$end\n";
    Put(text);
}

void VcdWriter::Gap(uint64_t startNs, uint64_t endNs) {
    if (!started_ || finished_) {
        throw VcdError("Cannot write " + name_ + ": a gap outside the recording.");
    }
    // Kept for the end: a reader that knows no gap comments (sigrok's stops reading at a comment
    // among the changes) still reads every change before them.
    gaps_.Add({startNs, endNs});
}

void VcdWriter::Straddle(uint64_t /*timeNs*/) {
    if (!started_ || finished_) {
        throw VcdError("Cannot write " + name_ + ": a straddle outside the recording.");
    }
    // The same bound as the reader puts on the straddles it keeps.
    if (straddles_.size() < kMaxVcdGaps) {
        // The mark goes to the tick last placed, not to the time passed in, so Straddle must
        // directly follow the Change it belongs to.
        straddles_.push_back(ticks_.LastTick());
    }
}

void VcdWriter::Change(uint64_t timeNs, SignalLevels levels, SignalLevels unknown) {
    if (!started_ || finished_) {
        throw VcdError("Cannot write " + name_ + ": a change outside the recording.");
    }
    levels &= ~unknown;
    // A signal changed if its level or its unknown bit differs; bits above the signal count are
    // masked off. Three signals give the mask 0b111, while 64 need their own case because shifting
    // a 64-bit value by 64 is undefined. From levels 0b01 to 0b11, changed is 0b10 and only signal
    // 1 gets a line.
    const SignalLevels changed =
        ((levels ^ last_) | (unknown ^ lastUnknown_)) &
        (signalCount_ == 64 ? ~SignalLevels{0} : (SignalLevels{1} << signalCount_) - 1);
    // Tested before the time, so repeating the state in force writes nothing and is accepted at
    // any time.
    if (changed == 0) {
        return;
    }
    if (timeNs <= lastTime_) {
        throw VcdError("Cannot write " + name_ + ": changes must come in order of time.");
    }
    std::string text = "#" + std::to_string(ticks_.Place(timeNs)) + "\n";
    for (std::size_t i = 0; i < signalCount_; ++i) {
        if (((changed >> i) & 1) != 0) {
            text += ValueOf(i, levels, unknown);
            text += VcdIdentifier(i);
            text += '\n';
        }
    }
    Put(text);
    last_ = levels;
    lastUnknown_ = unknown;
    lastTime_ = timeNs;
}

void VcdWriter::Finish(uint64_t endNs, std::string_view lateComment) {
    if (finished_) {
        throw VcdError("Cannot write " + name_ + ": the recording was already finished.");
    }
    // A recording that never started still gets a value for each signal, all 0 at time 0.
    if (!started_) {
        Start(0);
    }
    // A closing time stamp is needed only when the recording runs on after its last change; the
    // reader takes the last stamp as the end.
    if (const uint64_t end = ticks_.End(endNs); end > ticks_.LastTick()) {
        Put("#" + std::to_string(end) + "\n");
    }
    for (const capture::Gap& gap : gaps_.InTimeOrder()) {
        Put("$comment gap " + std::to_string(ticks_.Round(gap.startNs)) + " " +
            std::to_string(ticks_.Round(gap.endNs)) + " $end\n");
    }
    for (const uint64_t tick : straddles_) {
        Put("$comment straddle " + std::to_string(tick) + " $end\n");
    }
    Flush();
    // Set once the main text is out, so that a failure in the late comment below does not make the
    // destructor flush again.
    finished_ = true;
    if (lateOffset_ >= 0) {
        // Cut to the reserved width so it cannot run over the " $end" behind it; a shorter text
        // leaves the remaining blanks in place.
        std::string text = CommentText(std::string(lateComment.substr(0, lateWidth_)));
        const bool ok = base::TransferAll(text.size(), [&](std::size_t done) {
            return ::pwrite(fd_, text.data() + done, text.size() - done,
                            static_cast<off_t>(lateOffset_ + static_cast<int64_t>(done)));
        });
        if (!ok) {
            Fail(name_, ErrnoText(errno));
        }
    }
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    struct stat st {};
    // lstat looks at the name itself, where stat would follow a link and hide it. A name that does
    // not exist yet passes on to Begin.
    if (::lstat(path_.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            Fail("it is a symbolic link; give the file's real name");
        }
        if (!S_ISREG(st.st_mode)) {
            Fail("it is not a regular file; choose another file");
        }
    }
    base::Result<std::unique_ptr<trust::Replacement>> begun =
        trust::Replacement::Begin(path_, 0666);
    if (!begun.IsOk()) {
        Fail(begun.Message());
    }
    replacement_ = std::move(begun).Value();
}

OutputFile::~OutputFile() = default;

// Hands out a duplicate, so the caller can close its descriptor while replacement_ keeps its own
// for Commit. Both share one file offset.
int OutputFile::Take() {
    const int fd = ::fcntl(replacement_->Fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        Fail(ErrnoText(errno) + "; choose another file");
    }
    return fd;
}

void OutputFile::Write(std::string_view bytes) {
    if (const base::Status written = replacement_->Write(bytes); !written.IsOk()) {
        Fail(written.Message());
    }
}

void OutputFile::Commit() {
    if (const base::Status committed = replacement_->Commit(); !committed.IsOk()) {
        Fail(committed.Message());
    }
}

void OutputFile::Fail(const std::string& what) const {
    throw VcdError("Cannot write " + path_ + ": " + what + ".");
}

void WriteVcd(const Trace& trace, const std::string& path) {
    OutputFile file(path);
    VcdWriter writer(file.Take(), path, trace.signals, trace.comments, 0,
                     trace.timescaleNs == 0 ? 1 : trace.timescaleNs);
    if (trace.samples.empty()) {
        writer.Finish(trace.endNs);
        file.Commit();
        return;
    }
    // A trace may start later than 0 (a window of a longer recording); it is written from 0.
    const uint64_t origin = trace.samples.front().timeNs;
    writer.Start(trace.samples.front().levels, trace.samples.front().unknown);
    // Starts at the first straddle after the first sample: that sample is written by Start and is
    // no change to mark.
    auto straddle = std::lower_bound(trace.straddles.begin(), trace.straddles.end(),
                                     trace.samples.front().timeNs + 1);
    for (std::size_t i = 1; i < trace.samples.size(); ++i) {
        writer.Change(trace.samples[i].timeNs - origin, trace.samples[i].levels,
                      trace.samples[i].unknown);
        // Both lists ascend, so one pass pairs them. With samples at 100, 150 and 200 and
        // straddles at 150 and 170, the first is marked right after its Change, and 170 is passed
        // over at 200 because no sample has that time.
        for (; straddle != trace.straddles.end() && *straddle <= trace.samples[i].timeNs;
             ++straddle) {
            if (*straddle == trace.samples[i].timeNs) {
                writer.Straddle(trace.samples[i].timeNs - origin);
            }
        }
    }
    for (const Gap& gap : trace.gaps) {
        // Gaps that end by the origin are dropped and one that spans it is clipped: with origin
        // 100, a gap from 80 to 130 becomes 0 to 30.
        if (gap.endNs > origin) {
            writer.Gap(gap.startNs > origin ? gap.startNs - origin : 0, gap.endNs - origin);
        }
    }
    writer.Finish(trace.endNs > origin ? trace.endNs - origin : 0);
    file.Commit();
}

}  // namespace capture

namespace capture {

namespace {

// A tick's length as a timescale: 1, 10 or 100 times the largest unit that divides it.
std::string TimescaleOfTick(uint64_t fsPerTick) {
    for (const TimeUnit& unit : kTimeUnits) {
        // A tick of 10000000 fs is no whole number of microseconds but is 10 nanoseconds, giving
        // "10 ns"; counted in picoseconds it would be 10000, over the limit of 100.
        if (fsPerTick % unit.fs == 0 && fsPerTick / unit.fs <= 100) {
            return std::to_string(fsPerTick / unit.fs) + " " + std::string(unit.name);
        }
    }
    return "1 ns";
}

// One value of a signal as a change line: "1!", "b0x10 #", "r3.5 $".
void PutValue(std::string& out, const Track& track, std::size_t value, const std::string& code) {
    if (track.kind == SignalKind::Real) {
        std::array<char, 40> text{};
        // 17 significant digits are enough to read back the same double.
        std::snprintf(text.data(), text.size(), "r%.17g ", track.reals[value]);
        out += text.data();
    } else if (track.kind == SignalKind::Vector) {
        out += 'b';
        out += track.DigitsOf(value);
        out += ' ';
    } else {
        out += track.DigitsOf(value);
    }
    out += code;
    out += '\n';
}

}  // namespace

void WriteRecording(const Recording& recording, const std::string& path) {
    OutputFile file(path);
    // Owned here: the descriptor is closed however the writing ends, so saving again and again
    // keeps no descriptor open.
    trust::UniqueFd owned(file.Take());
    const int fd = owned.Get();
    std::string out;
    const auto flush = [&] {
        const bool ok = base::TransferAll(out.size(), [&](std::size_t done) {
            return ::write(fd, out.data() + done, out.size() - done);
        });
        if (!ok) {
            const int error = errno;
            Fail(path, error == 0 ? "the device took no more bytes" : ErrnoText(error));
        }
        out.clear();
    };
    for (const std::string& comment : recording.comments) {
        out += "$comment " + CommentText(comment) + " $end\n";
    }
    out += "$timescale " + TimescaleOfTick(recording.fsPerTick) + " $end\n$scope module top $end\n";
    std::vector<std::string> codes;
    for (std::size_t i = 0; i < recording.signals.size(); ++i) {
        const Track& track = recording.signals[i];
        // Codes are given afresh by position, so signals that shared one code in a file read
        // earlier each get their own here.
        codes.push_back(VcdIdentifier(i));
        const std::string kind = track.kind == SignalKind::Real ? "real 64"
                                 : track.integer ? "integer " + std::to_string(track.width)
                                                 : "wire " + std::to_string(track.width);
        out += "$var " + kind + " " + codes[i] + " " + track.name + " $end\n";
    }
    out += "$upscope $end\n$enddefinitions $end\n#" + std::to_string(recording.startTick) +
           "\n$dumpvars\n";
    // The changes in order of time: the signal whose next value comes first, from a heap.
    using Next = std::pair<uint64_t, std::size_t>;
    std::priority_queue<Next, std::vector<Next>, std::greater<>> next;
    // The index of each signal's next value to write; it starts at 1 because value 0 goes into the
    // $dumpvars section.
    std::vector<std::size_t> done(recording.signals.size(), 1);
    for (std::size_t i = 0; i < recording.signals.size(); ++i) {
        const Track& track = recording.signals[i];
        if (track.Values() > 0) {
            PutValue(out, track, 0, codes[i]);
        }
        if (track.Values() > 1) {
            next.emplace(track.ticks[1], i);
        }
    }
    out += "$end\n";
    uint64_t last = recording.startTick;
    // The heap holds at most one entry per signal, and the next is pushed only after the current
    // one is written, so each track's ticks must ascend. Pairs compare by tick, then by signal, so
    // equal ticks share one stamp: tracks with ticks 0, 5, 9 and 0, 5 give "#5" with both values,
    // then "#9" with the first signal's alone.
    while (!next.empty()) {
        const auto [tick, signal] = next.top();
        next.pop();
        if (tick != last) {
            out += "#" + std::to_string(tick) + "\n";
            last = tick;
        }
        const Track& track = recording.signals[signal];
        PutValue(out, track, done[signal], codes[signal]);
        if (++done[signal] < track.Values()) {
            next.emplace(track.ticks[done[signal]], signal);
        }
        if (out.size() >= kFlushAt) {
            flush();
        }
    }
    if (recording.endTick > last) {
        out += "#" + std::to_string(recording.endTick) + "\n";
    }
    for (const TickSpan& gap : recording.gaps) {
        out += "$comment gap " + std::to_string(gap.startTick) + " " + std::to_string(gap.endTick) +
               " $end\n";
    }
    for (const uint64_t tick : recording.straddleTicks) {
        out += "$comment straddle " + std::to_string(tick) + " $end\n";
    }
    flush();
    // Closed explicitly before Commit because close can report a write error too, which the
    // owner's destructor could not pass on.
    if (!owned.Close()) {
        Fail(path, ErrnoText(errno));
    }
    file.Commit();
}

}  // namespace capture
