/*
 * Works out which timing rules a trace gives enough evidence for, and words the reason where it
 * does not. RulesNotJudged first compares each limit with the Resolution: a rule that is too fine
 * for it is reported once and dropped. The remaining rules are tested strobe by strobe against the
 * gaps and the ends of the recording, and a rule already marked as broken for that strobe is
 * passed over. NotJudgedSummary condenses the resulting list and relies on its order and on the
 * form of its texts.
 */
#include "judging.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "fileinfo.h"
#include "readout.h"

namespace scope {

namespace {

// The rules whose limit is a time the recording has to resolve.
constexpr std::array<Limit, 3> kTimedRules{Limit::Setup, Limit::StrobeWidth, Limit::Hold};

std::string Ns(uint64_t ns) {
    return FormatTime(static_cast<double>(ns));
}

// NotJudgedSummary cuts the reason out again at the first ": ", so that separator has to stay and
// a rule's name must not contain it.
std::string NotJudgedText(Limit rule, const std::string& reason) {
    return std::string(RuleName(rule)) + " not judged here: " + reason;
}

// Why a window [from, to] cannot be judged: a gap without samples lies in it (a gap runs from
// the last sample before it to the first after it, so it touches the window when it starts
// before the window's end and ends after its start). Empty when none does.
std::string GapIn(const std::vector<capture::Gap>& gaps, uint64_t from, uint64_t to) {
    // Needs the gaps in order of time. For a window from 1000 to 1500, a gap ending at 1000 or
    // starting at 1500 does not count, while one from 1400 to 1600 does. Only the first gap that
    // touches the window is named.
    const auto it = std::partition_point(
        gaps.begin(), gaps.end(), [from](const capture::Gap& gap) { return gap.endNs <= from; });
    if (it == gaps.end() || it->startNs >= to) {
        return {};
    }
    return "no samples for " + Ns(it->endNs - it->startNs) + " from " + Ns(it->startNs);
}

}  // namespace

const char* RuleName(Limit rule) {
    switch (rule) {
        case Limit::Setup:
            return "set-up";
        case Limit::StrobeWidth:
            return "strobe width";
        case Limit::Hold:
            return "hold";
        // Leaves the switch for the return below it, which also answers for a value outside the
        // enumerators.
        case Limit::AckWait:
            break;
    }
    return "acknowledge wait";
}

Resolution ResolutionOf(const capture::Trace& trace) {
    Resolution resolution;
    resolution.tickNs = trace.timescaleNs == 0 ? 1 : trace.timescaleNs;
    const std::optional<uint64_t> interval = SamplingIntervalNs(trace);
    resolution.intervalFromHeader = interval.has_value();
    // Without a figure the interval equals the tick, and RulesNotJudged then gives the tick as the
    // reason.
    resolution.intervalNs = interval.value_or(resolution.tickNs);
    return resolution;
}

std::vector<NotJudged> RulesNotJudged(const capture::Trace& trace, const Resolution& resolution,
                                      const std::vector<HandshakeMark>& marks) {
    std::vector<NotJudged> out;
    const std::vector<Strobe> strobes = Strobes(trace);
    // Without strobes there is nothing to judge, so even a coarse tick is not reported.
    if (strobes.empty()) {
        return out;
    }
    std::vector<Limit> judged;  // the rules the whole recording can judge
    for (const Limit rule : kTimedRules) {
        const uint64_t limit = LimitNs(rule);
        // The coarser of the two names the reason; the tick when they are equal.
        const bool byTick = resolution.tickNs >= resolution.intervalNs;
        const uint64_t coarsest = byTick ? resolution.tickNs : resolution.intervalNs;
        // Equality still counts as resolved: against a limit of 500 ns, a tick of 500 ns is judged
        // and one of 1000 ns is not.
        if (coarsest > limit) {
            out.push_back(
                {rule, std::nullopt,
                 NotJudgedText(rule, std::string(byTick ? "tick " : "sampling interval ") +
                                         Ns(coarsest) + " is coarser than " + Ns(limit))});
        } else {
            judged.push_back(rule);
        }
    }
    // The rules broken, by byte: a byte that broke one has been judged on it.
    std::set<std::pair<uint64_t, Limit>> broken;
    // The key is the strobe's time with the rule, looked up below by fallNs; faults that belong to
    // no rule are left out.
    for (const HandshakeMark& mark : marks) {
        if (const std::optional<Limit> rule = RuleOf(mark.fault)) {
            broken.emplace(mark.strobeNs, *rule);
        }
    }
    const uint64_t first = trace.samples.empty() ? 0 : trace.samples.front().timeNs;
    for (const Strobe& strobe : strobes) {
        for (const Limit rule : judged) {
            const uint64_t limit = LimitNs(rule);
            std::string reason;
            switch (rule) {
                case Limit::Setup:
                    // This test also protects the subtraction below: once it fails, fallNs is at
                    // least the limit and the unsigned difference cannot wrap. With a first sample
                    // at 0 and a limit of 500, a fall at 300 is reported, while one at 500 has the
                    // window 0 to 500.
                    if (strobe.fallNs < first + limit) {
                        reason = "the recording starts within the set-up time";
                    } else {
                        reason = GapIn(trace.gaps, strobe.fallNs - limit, strobe.fallNs);
                    }
                    break;
                case Limit::StrobeWidth:
                    // Has to come before riseNs is dereferenced. The window here is the pulse
                    // itself, from fall to rise, not the limit.
                    if (!strobe.riseNs) {
                        reason = "the recording ends while nStrobe is low";
                    } else {
                        reason = GapIn(trace.gaps, strobe.fallNs, *strobe.riseNs);
                    }
                    break;
                case Limit::Hold:
                    // A hold window that ends exactly at endNs is still judged: a rise at 9000
                    // with a limit of 500 needs the recording to reach 9500.
                    if (!strobe.riseNs || *strobe.riseNs + limit > trace.endNs) {
                        reason = "the recording ends within the hold time";
                    } else {
                        reason = GapIn(trace.gaps, *strobe.riseNs, *strobe.riseNs + limit);
                    }
                    break;
                // Not among kTimedRules, so the loop does not bring it here.
                case Limit::AckWait:
                    break;
            }
            // One strobe can add several entries, one per rule, and they end up next to each other
            // in the list.
            if (!reason.empty() && !broken.contains({strobe.fallNs, rule})) {
                out.push_back({rule, strobe.fallNs, NotJudgedText(rule, reason)});
            }
        }
    }
    return out;
}

std::string NotJudgedSummary(const std::vector<NotJudged>& notJudged) {
    // The whole recording's, grouped by reason in the order they came.
    std::vector<std::pair<std::string, std::vector<Limit>>> reasons;
    std::size_t bytes = 0;
    std::optional<uint64_t> lastStrobe;
    for (const NotJudged& entry : notJudged) {
        if (entry.strobeNs) {
            // Comparing with the previous strobe alone is enough because a byte's entries are
            // adjacent: two for strobe 2000 and one for 7000 count as 2 bytes.
            if (entry.strobeNs != lastStrobe) {
                ++bytes;
                lastStrobe = entry.strobeNs;
            }
            continue;
        }
        const std::string reason = entry.text.substr(entry.text.find(": ") + 2);
        const auto same = std::find_if(reasons.begin(), reasons.end(),
                                       [&](const auto& r) { return r.first == reason; });
        if (same == reasons.end()) {
            reasons.push_back({reason, {entry.rule}});
        } else {
            same->second.push_back(entry.rule);
        }
    }
    std::string text;
    for (const auto& [reason, rules] : reasons) {
        if (!text.empty()) {
            text += "; ";
        }
        for (std::size_t i = 0; i < rules.size(); ++i) {
            // Two rules are joined as "a and b", three as "a, b and c".
            text += i == 0 ? "" : i + 1 == rules.size() ? " and " : ", ";
            text += RuleName(rules[i]);
        }
        text += " not judged here: " + reason;
    }
    if (bytes > 0) {
        if (!text.empty()) {
            text += "; ";
        }
        text += std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
                " not judged in full (see the byte list)";
    }
    return text;
}

}  // namespace scope
