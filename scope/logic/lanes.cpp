/*
 * Builds the timing diagram's list of rows and works out where each lies in pixels. The rows come
 * from LaneRows, are rearranged in place by MoveLane and HideLane, and go to PlaceRows, whose
 * result holds one place per row at the same index. An index from RowAt is therefore good for the
 * rows only while the places were made from their present arrangement. A lane keeps its signal's
 * index in the row itself, so moving or hiding rows does not change which signal a lane shows.
 */
#include "lanes.h"

#include <algorithm>
#include <array>

#include "capture/trace.h"
#include "fileinfo.h"
#include "portio/connector.h"

namespace scope {

bool IsPortCapture(const std::vector<std::string>& signals) {
    return signals == capture::PortSignalNames();
}

std::vector<Row> LaneRows(const std::vector<std::string>& signals) {
    std::vector<Row> rows;
    if (!IsPortCapture(signals)) {
        rows.push_back({Row::Kind::Group, "Signals", 0});
        for (std::size_t i = 0; i < signals.size(); ++i) {
            rows.push_back({Row::Kind::Lane, signals[i], i});
        }
        return rows;
    }
    struct Group {
        portio::Reg reg;
        const char* title;
    };
    static constexpr std::array<Group, 3> kGroups{{
        {portio::Reg::Data, "Data"},
        {portio::Reg::Status, "Status"},
        {portio::Reg::Control, "Control"},
    }};
    // Each heading takes its lines out of the connector's table, so signal is the line's index in
    // the recording and not the row's place; the IsPortCapture check above makes the two tables
    // agree.
    for (const Group& group : kGroups) {
        rows.push_back({Row::Kind::Group, group.title, 0});
        // Pin order within a group, as the connector shows them.
        for (const portio::Line& line : portio::kLines) {
            if (line.reg == group.reg) {
                rows.push_back({Row::Kind::Lane,
                                std::string(line.name) + " (pin " + std::to_string(line.pin) + ")",
                                static_cast<std::size_t>(portio::IndexOf(line))});
            }
        }
    }
    return rows;
}

std::vector<Row> LaneRows(const capture::Trace& trace) {
    std::vector<Row> rows = LaneRows(trace.signals);
    const std::vector<bool> echoed = EchoedSignals(trace);
    for (Row& row : rows) {
        // Headings carry signal 0 as well, so the kind is tested first; otherwise an echoed first
        // line would mark them too.
        if (row.kind == Row::Kind::Lane && echoed.at(row.signal)) {
            row.echoed = true;
            row.label += kEchoSuffix;
        }
    }
    if (IsPortCapture(trace.signals)) {
        AddBytesRows(rows);
    }
    return rows;
}

void AddBytesRows(std::vector<Row>& rows) {
    if (std::none_of(rows.begin(), rows.end(),
                     [](const Row& r) { return r.kind == Row::Kind::Bytes; })) {
        rows.push_back({Row::Kind::Group, "Printer port", 0});
        rows.push_back({Row::Kind::Bytes, "Bytes", 0});
    }
}

// The bytes row counts as a lane here. A port capture has 4 headings and 18 lanes: at height 400,
// free is 400 - 22 - 72 = 306 and each lane gets 17; at 300 the share of 11 is raised to 16 and
// the rows end at 382, past the bottom. A negative free is raised in the same way.
std::vector<RowPlace> PlaceRows(const std::vector<Row>& rows, int height) {
    const auto lanes = std::count_if(rows.begin(), rows.end(),
                                     [](const Row& r) { return r.kind != Row::Kind::Group; });
    const auto groups = static_cast<int>(rows.size()) - static_cast<int>(lanes);
    const int free = height - kRulerHeight - groups * kGroupHeight;
    const int laneHeight =
        lanes == 0 ? kMaxLaneHeight
                   : std::clamp(free / static_cast<int>(lanes), kMinLaneHeight, kMaxLaneHeight);
    std::vector<RowPlace> places;
    places.reserve(rows.size());
    int y = kRulerHeight;
    for (const Row& row : rows) {
        const int h = row.kind == Row::Kind::Group ? kGroupHeight : laneHeight;
        places.push_back({y, h});
        y += h;
    }
    return places;
}

// Swaps whole rows. The bytes row neither moves nor lets a lane past it.
bool MoveLane(std::vector<Row>& rows, std::size_t index, bool up) {
    if (index >= rows.size() || rows[index].kind != Row::Kind::Lane || (up && index == 0)) {
        return false;
    }
    const std::size_t other = up ? index - 1 : index + 1;
    if (other >= rows.size() || rows[other].kind != Row::Kind::Lane) {
        return false;
    }
    std::swap(rows[index], rows[other]);
    return true;
}

// The heading stays even when its last lane goes.
bool HideLane(std::vector<Row>& rows, std::size_t index) {
    if (index >= rows.size() || rows[index].kind != Row::Kind::Lane) {
        return false;
    }
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

std::vector<RowPlace> ScrolledPlaces(const std::vector<RowPlace>& places, int scrollY) {
    std::vector<RowPlace> scrolled = places;
    for (RowPlace& place : scrolled) {
        place.top -= scrollY;
    }
    return scrolled;
}

// Unscrolled places give the full height of the content; scrolled ones give it less scrollY.
int RowsBottom(const std::vector<RowPlace>& places) {
    return places.empty() ? kRulerHeight : places.back().top + places.back().height;
}

int RowAt(const std::vector<RowPlace>& places, int y) {
    if (y < kRulerHeight) {
        return -1;
    }
    for (std::size_t i = 0; i < places.size(); ++i) {
        // The lower bound counts and the upper does not, so a pixel where two rows meet belongs to
        // the lower row.
        if (y >= places[i].top && y < places[i].top + places[i].height) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace scope
