/*
 * Finds the falls of nStrobe in a port capture and derives from them the bytes sent, the low
 * pulses and the breaches of the handshake. DecodeBytes reads the samples directly, while Strobes
 * and CheckHandshake work from the edge lists that FindEdges gathers. Those lists are in order of
 * time, as the binary searches require. These three return nothing for other recordings, because
 * the line numbers below mean these lines only in a port capture.
 */
#include "printer.h"

#include <algorithm>
#include <cstdio>

#include "judging.h"
#include "lanes.h"
#include "portio/connector.h"
#include "readout.h"

namespace scope {

namespace {

constexpr std::size_t kStrobe = 0;  // pin 1
constexpr std::size_t kData = 1;    // D0 is pin 2, D7 pin 9
constexpr std::size_t kAck = 9;     // pin 10
constexpr std::size_t kBusy = 10;   // pin 11
// Bits 1 to 8, so 0x1fe: levels of 0x82 hold the byte (0x82 & 0x1fe) >> 1 = 0x41, with nStrobe
// low.
constexpr capture::SignalLevels kDataMask = capture::SignalLevels{0xff} << kData;

// Stops the build if the connector's table is reordered; the bit numbers would otherwise read
// other lines without a sign.
static_assert(portio::kLines[kStrobe].name == "nStrobe" && portio::kLines[kData].name == "D0" &&
              portio::kLines[kData + 7].name == "D7" && portio::kLines[kAck].name == "nAck" &&
              portio::kLines[kBusy].name == "Busy");

bool High(capture::SignalLevels levels, std::size_t line) {
    return ((levels >> line) & 1) != 0;
}

// The edges a check needs, from one pass over the samples.
struct Edges {
    // Each fall is pushed together with its busyAtFall, so the two lists share their index.
    std::vector<uint64_t> strobeFalls;
    std::vector<bool> busyAtFall;  // Busy just before each fall
    std::vector<uint64_t> strobeRises;
    std::vector<uint64_t> dataChanges;
    std::vector<uint64_t> ackFalls;
};

// Starts at the second sample, as an edge needs a level before it: a line already low when the
// recording starts gives no fall. One sample can change several lines, so the strobe, data and
// nAck tests are independent. Data lines that change together count as one change.
Edges FindEdges(const capture::Trace& trace) {
    Edges edges;
    const std::vector<capture::Sample>& samples = trace.samples;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const capture::SignalLevels before = samples[i - 1].levels;
        const capture::SignalLevels now = samples[i].levels;
        const uint64_t t = samples[i].timeNs;
        if (High(before, kStrobe) && !High(now, kStrobe)) {
            edges.strobeFalls.push_back(t);
            // Taken from the sample before, so a Busy that rises in the same sample as the fall is
            // not held against the byte.
            edges.busyAtFall.push_back(High(before, kBusy));
        } else if (!High(before, kStrobe) && High(now, kStrobe)) {
            edges.strobeRises.push_back(t);
        }
        if (((before ^ now) & kDataMask) != 0) {
            edges.dataChanges.push_back(t);
        }
        if (High(before, kAck) && !High(now, kAck)) {
            edges.ackFalls.push_back(t);
        }
    }
    return edges;
}

std::string Ns(uint64_t ns) {
    return FormatTime(static_cast<double>(ns));
}

}  // namespace

uint64_t LimitNs(Limit limit) {
    for (const LimitEntry& entry : kCompatibilityLimits) {
        if (entry.limit == limit) {
            return entry.ns;
        }
    }
    // A limit that is not in the table counts as 0; a strobe width of 0, for instance, finds no
    // strobe too short.
    return 0;
}

// fromSample lets a caller go on where it stopped: with 5, samples 4 and 5 are compared first, so
// a fall between the old and the new samples is found. The start is at least 1 because each step
// looks one sample back.
std::vector<StrobedByte> DecodeBytes(const capture::Trace& trace, std::size_t fromSample) {
    std::vector<StrobedByte> bytes;
    if (!IsPortCapture(trace.signals)) {
        return bytes;
    }
    const Resolution resolution = ResolutionOf(trace);
    const uint64_t sampleNs = std::max(resolution.tickNs, resolution.intervalNs);
    const std::vector<capture::Sample>& samples = trace.samples;
    for (std::size_t i = std::max<std::size_t>(fromSample, 1); i < samples.size(); ++i) {
        if (High(samples[i - 1].levels, kStrobe) && !High(samples[i].levels, kStrobe)) {
            const uint64_t t = samples[i].timeNs;
            // The byte is read from the sample of the fall itself, so data that changes in that
            // same sample counts with its new value.
            bytes.push_back({t, static_cast<uint8_t>((samples[i].levels & kDataMask) >> kData),
                             StraddledFall(trace.straddles, t, sampleNs)});
        }
    }
    return bytes;
}

// Looks for a straddle in the sample interval that ends at the fall, both ends included: a fall at
// 1000 with sampleNs 200 accepts 800 to 1000. The first straddle from the start of that span
// decides, since the list is sorted. Near time 0 the start is held at 0, as the unsigned
// difference would wrap.
bool StraddledFall(const std::vector<uint64_t>& straddles, uint64_t fallNs, uint64_t sampleNs) {
    const uint64_t from = fallNs > sampleNs ? fallNs - sampleNs : 0;
    const auto first = std::lower_bound(straddles.begin(), straddles.end(), from);
    return first != straddles.end() && *first <= fallNs;
}

std::string StraddleSummary(const std::vector<StrobedByte>& bytes) {
    const auto count = static_cast<uint64_t>(std::count_if(
        bytes.begin(), bytes.end(), [](const StrobedByte& byte) { return byte.straddled; }));
    if (count == 0) {
        return {};
    }
    return std::to_string(count) + (count == 1 ? " byte" : " bytes") +
           " straddled a strobe's edge (~ in the list)";
}

std::string ByteText(uint8_t value) {
    char text[16];
    // Only printable ASCII is shown as itself: 0x41 gives "0x41 'A'" and 0x0a gives "0x0a '.'".
    const char shown = value >= 0x20 && value < 0x7f ? static_cast<char>(value) : '.';
    std::snprintf(text, sizeof text, "0x%02x '%c'", value, shown);
    return text;
}

std::string FittedByteText(uint8_t value, const std::function<bool(const std::string&)>& fits) {
    const bool printable = value >= 0x20 && value < 0x7f;
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02x", value);
    // Tried from the longest to the shortest: 0x41 as "0x41 'A'", then "A"; 0x0a as "0x0a '.'",
    // then "0a". When neither fits, the result is empty.
    for (std::string text :
         {ByteText(value), printable ? std::string(1, static_cast<char>(value)) : digits}) {
        if (fits(text)) {
            return text;
        }
    }
    return {};
}

std::string ByteTimeText(const std::vector<StrobedByte>& bytes, std::size_t i) {
    return ByteTimeText(bytes, i, TickScale{});
}

std::string ByteTimeText(const std::vector<StrobedByte>& bytes, std::size_t i,
                         const TickScale& scale) {
    const uint64_t t = bytes.at(i).timeNs;
    // The nearest neighbour sets the resolution; strobes are strictly later than one another.
    uint64_t nearest = 0;
    if (i > 0) {
        nearest = t - bytes[i - 1].timeNs;
    }
    // Here nearest is 0 only when there is no earlier byte. For bytes at 1000, 5000 and 5500, the
    // middle one has gaps of 4000 and 500 and takes 500; a lone byte passes 0 on.
    if (i + 1 < bytes.size() && (nearest == 0 || bytes[i + 1].timeNs - t < nearest)) {
        nearest = bytes[i + 1].timeNs - t;
    }
    return FormatTicks(static_cast<double>(t), scale, static_cast<double>(nearest));
}

std::vector<Strobe> Strobes(const capture::Trace& trace) {
    std::vector<Strobe> strobes;
    if (!IsPortCapture(trace.signals)) {
        return strobes;
    }
    const Edges edges = FindEdges(trace);
    strobes.reserve(edges.strobeFalls.size());
    auto rise = edges.strobeRises.begin();
    for (const uint64_t fall : edges.strobeFalls) {
        // The search goes on from the last rise found, as the falls come in order. A rise before
        // the first fall, from a recording that starts with nStrobe low, is skipped. Only the last
        // fall can be left without a rise.
        rise = std::upper_bound(rise, edges.strobeRises.end(), fall);
        strobes.push_back({fall, rise == edges.strobeRises.end() ? std::nullopt
                                                                 : std::optional<uint64_t>(*rise)});
    }
    return strobes;
}

// Spans from the set-up time before the fall to the hold time after the rise. fallNs must be the
// time of a fall: the walk takes the first sample with nStrobe high as the rise.
TimeSpan StrobeWindow(const capture::Trace& trace, uint64_t fallNs) {
    const uint64_t setup = LimitNs(Limit::Setup);
    // The answer for a strobe that does not rise again: it runs to the recording's end, and never
    // ends before the fall.
    const TimeSpan none{fallNs > setup ? fallNs - setup : 0, std::max(trace.endNs, fallNs)};
    // Only the samples from the fall on: a click asks for one byte of perhaps millions.
    const std::vector<capture::Sample>& samples = trace.samples;
    auto it = std::lower_bound(
        samples.begin(), samples.end(), fallNs,
        [](const capture::Sample& sample, uint64_t t) { return sample.timeNs < t; });
    for (; it != samples.end(); ++it) {
        if (High(it->levels, kStrobe)) {
            return {none.fromNs, it->timeNs + LimitNs(Limit::Hold)};
        }
    }
    return none;
}

std::optional<Limit> RuleOf(Fault fault) {
    // Without a default, a compiler that warns of unhandled enumerators points here when a Fault
    // is added.
    switch (fault) {
        case Fault::DataInSetup:
            return Limit::Setup;
        case Fault::ShortStrobe:
            return Limit::StrobeWidth;
        case Fault::DataInHold:
            return Limit::Hold;
        case Fault::DataInStrobe:
        case Fault::StrobeWhenBusy:
        case Fault::NoAck:
            break;
    }
    return std::nullopt;
}

// Judges each fall by itself, so one byte can get several marks, each carrying the time of its
// fall.
std::vector<HandshakeMark> CheckHandshake(const capture::Trace& trace) {
    std::vector<HandshakeMark> marks;
    if (!IsPortCapture(trace.signals)) {
        return marks;
    }
    const Edges edges = FindEdges(trace);
    const uint64_t setup = LimitNs(Limit::Setup);
    const uint64_t width = LimitNs(Limit::StrobeWidth);
    const uint64_t hold = LimitNs(Limit::Hold);
    const uint64_t ackWait = LimitNs(Limit::AckWait);
    const auto firstAtOrAfter = [](const std::vector<uint64_t>& times, uint64_t t) {
        return std::lower_bound(times.begin(), times.end(), t);
    };
    for (std::size_t b = 0; b < edges.strobeFalls.size(); ++b) {
        const uint64_t fall = edges.strobeFalls[b];
        const auto riseAt =
            std::upper_bound(edges.strobeRises.begin(), edges.strobeRises.end(), fall);
        const bool rose = riseAt != edges.strobeRises.end();
        const uint64_t rise = rose ? *riseAt : trace.endNs;
        const auto add = [&](Fault fault, uint64_t at, std::string text) {
            marks.push_back({fault, at, fall, std::move(text)});
        };

        // Data changes from the set-up window to the end of the hold window.
        const uint64_t from = fall > setup ? fall - setup + 1 : 0;
        const uint64_t to = rose ? rise + hold : rise + 1;
        // A change may lie in the hold window of one byte and the set-up window of the next, and
        // is then marked for both.
        for (auto it = firstAtOrAfter(edges.dataChanges, from);
             it != edges.dataChanges.end() && *it < to; ++it) {
            // A change in the same sample as the fall belongs here, as it stood for no time before
            // it.
            if (*it <= fall) {
                add(Fault::DataInSetup, *it,
                    "The data changed " + Ns(fall - *it) + " before nStrobe fell; it must stand " +
                        Ns(setup) + " before.");
            } else if (*it < rise) {
                add(Fault::DataInStrobe, *it,
                    "The data changed while nStrobe was low (" + Ns(*it - fall) +
                        " after it fell).");
            } else {
                add(Fault::DataInHold, *it,
                    "The data changed " + Ns(*it - rise) + " after nStrobe rose; it must stand " +
                        Ns(hold) + " after.");
            }
        }
        // A strobe cut off by the recording's end has no known width and is not judged.
        if (rose && rise - fall < width) {
            add(Fault::ShortStrobe, fall,
                "nStrobe was low for " + Ns(rise - fall) + "; it must be low at least " +
                    Ns(width) + ".");
        }
        if (edges.busyAtFall[b]) {
            add(Fault::StrobeWhenBusy, fall,
                "nStrobe fell while Busy was high: the printer was not ready for the byte.");
        }
        // nAck must fall before the next byte's strobe; after the last byte, within the wait
        // (a recording that ends sooner cannot tell).
        const bool last = b + 1 == edges.strobeFalls.size();
        const uint64_t deadline = last ? fall + ackWait : edges.strobeFalls[b + 1];
        // A fall of nAck in the same sample as the strobe's does not answer this byte, and one
        // exactly at the deadline comes too late.
        const auto ack = std::upper_bound(edges.ackFalls.begin(), edges.ackFalls.end(), fall);
        const bool acked = ack != edges.ackFalls.end() && *ack < deadline;
        if (!acked && (!last || trace.endNs >= deadline)) {
            add(Fault::NoAck, fall,
                last ? "No nAck pulse came within " + Ns(ackWait) + " of the byte."
                     : std::string("No nAck pulse came before the next byte."));
        }
    }
    // Marks were added byte by byte, and those placed at the fall come after later data changes,
    // so they need sorting. Marks of equal time keep the order in which they were added.
    std::stable_sort(
        marks.begin(), marks.end(),
        [](const HandshakeMark& a, const HandshakeMark& b) { return a.timeNs < b.timeNs; });
    return marks;
}

}  // namespace scope
