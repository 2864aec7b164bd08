// Writing a recording as it is made: the time unit of the file, how nanosecond times become whole
// ticks of it, and the two formats (VCD in capture/vcd.h, CSV here) behind one interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "capture/trace.h"

namespace capture {

// Nanoseconds per tick of a written file: 1, 10 or 100 times ns, us, ms or s, written "1ns",
// "10 us" and so on. A one-line reason otherwise.
base::Result<uint64_t> ParseTimescale(std::string_view text);
// "1 us" for 1000: the form a VCD $timescale takes.
std::string TimescaleText(uint64_t ns);
// The tick a capture through an access mode writes when none is chosen: about what one access of
// that mode can resolve, 100 ns on the simulation ("sim") and 1 us through the hardware. Tools
// expand a VCD into one sample per tick, so a finer tick than the port can see costs them memory
// and time for nothing; at 100 ns a 10 s file holds 1e8 ticks.
uint64_t DefaultTimescaleNs(std::string_view accessMode);

// "sampling interval 11 ns": how a capture file's header says the typical time between two
// samples (0: not known), and what reads it back from a recording's comments (the first such
// phrase in any of them; nothing when none says it or the interval was not known).
std::string SamplingIntervalText(uint64_t ns);
std::optional<uint64_t> SamplingIntervalOf(const std::vector<std::string>& comments);
// The figure N of the first "<words>N ns" in any of a recording's comments (the phrase may go on
// after ", " or "; "), as a capture's header writes its figures; nothing when none has it.
std::optional<uint64_t> FigureNsAfter(const std::vector<std::string>& comments,
                                      std::string_view words);

// Places changes on whole ticks. A time is rounded to the nearest tick, but each change goes at
// least one tick after the one before it: a coarse tick never merges two edges of one line, and
// never puts a data change that came after a strobe edge at the edge itself, where a decoder would
// read it. Changes closer together than a tick run ahead of their times by a few ticks and catch
// up at the next pause.
class TickPlacer {
public:
    explicit TickPlacer(uint64_t scaleNs) : scaleNs_(scaleNs == 0 ? 1 : scaleNs) {}
    // Tick 0 holds the first levels.
    void Start() { lastTick_ = 0; }
    uint64_t Place(uint64_t timeNs);
    // The tick of the end of the recording: never before the last change.
    uint64_t End(uint64_t endNs) const;
    uint64_t LastTick() const { return lastTick_; }
    uint64_t ScaleNs() const { return scaleNs_; }
    // The tick nearest a time, as it is, for marks that are not changes.
    uint64_t Round(uint64_t timeNs) const;

private:
    uint64_t scaleNs_;
    uint64_t lastTick_ = 0;
};

// A recording written while it is made. Output is buffered; Flush hands it to the file, and
// Finish completes the file. Every call throws VcdError when the file cannot be written.
class Writer {
public:
    virtual ~Writer();
    // Every level at time 0; call once, first.
    virtual void Start(SignalLevels levels) = 0;
    // The levels at a time (ns) after every earlier one; a call that changes nothing writes
    // nothing.
    virtual void Change(uint64_t timeNs, SignalLevels levels) = 0;
    // A long gap of the capture, from startNs to endNs (ns; not ordered with the changes). A
    // format without a place for it (CSV) leaves it out.
    virtual void Gap(uint64_t /*startNs*/, uint64_t /*endNs*/) {}
    // The change just written at timeNs is a straddle (capture/engine.h, Sink::Straddle). A
    // format without a place for it (CSV) leaves it out.
    virtual void Straddle(uint64_t /*timeNs*/) {}
    // The end of the recording; lateComment is a line known only now, for formats that keep one.
    virtual void Finish(uint64_t endNs, std::string_view lateComment = {}) = 0;
    // Hands what is buffered to the file, so a process killed later loses nothing before it.
    virtual void Flush() = 0;
};

// Comma-separated values for spreadsheets and scripts: a header row ("time_s" and the signal
// names), the first levels at time 0, then one row per change: the time in seconds (as many
// decimals as the tick has) and every level as 0 or 1; the last row is the end of the recording,
// with the levels of the row before (left out when the last change is at the end). Times are placed
// on ticks like a VCD's, less zeroNs, so a recording with time before its trigger has negative
// times there.
class CsvWriter final : public Writer {
public:
    // Takes ownership of fd (closed by the destructor); name is used in messages only.
    CsvWriter(int fd, std::string name, const std::vector<std::string>& signals,
              uint64_t timescaleNs = 1, uint64_t zeroNs = 0);
    ~CsvWriter() override;
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;

    void Start(SignalLevels levels) override;
    void Change(uint64_t timeNs, SignalLevels levels) override;
    void Finish(uint64_t endNs, std::string_view lateComment = {}) override;
    void Flush() override;

private:
    void Row(uint64_t tick, SignalLevels levels);
    void Put(std::string_view text);

    int fd_;
    std::string name_;
    std::size_t signalCount_;
    TickPlacer ticks_;
    uint64_t zeroNs_;
    std::string buffer_;
    SignalLevels last_ = 0;
    uint64_t lastTimeNs_ = 0;
    bool started_ = false;
    bool finished_ = false;
};

}  // namespace capture
