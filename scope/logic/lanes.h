// The rows of the timing diagram: one lane per signal, under group headings.
//
// A port capture (the 17 connector lines, as the capture names them) is grouped as the port's
// registers group them: data, status, control, each lane labelled with the line's name and pin
// number. Any other recording keeps the file's order under one heading, labelled with its names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "capture/trace.h"

namespace scope {

struct Row {
    // Bytes: the printer port's bytes as the host strobed them (printer.h).
    enum class Kind { Group, Lane, Bytes };
    Kind kind = Kind::Lane;
    std::string label;
    std::size_t signal = 0;  // for lanes: the index in the recording's signals
    // For lanes: the file says the line only echoes what this computer wrote (fileinfo.h).
    bool echoed = false;
};

// True when the signals are exactly the connector's 17 lines in the capture's order.
bool IsPortCapture(const std::vector<std::string>& signals);

std::vector<Row> LaneRows(const std::vector<std::string>& signals);
// The same, with the echoed lines marked and their labels ending in kEchoSuffix, and for a port
// capture a last group with the row of the bytes decoded from it.
std::vector<Row> LaneRows(const capture::Trace& trace);
inline constexpr const char* kEchoSuffix = " (echo)";
// Adds the last group with the bytes row, unless the rows have it.
void AddBytesRows(std::vector<Row>& rows);

// The user's arrangement of the rows. A lane moves past its neighbour lane, within its group (a
// heading stops it); false when it cannot move that way or the row is no lane.
bool MoveLane(std::vector<Row>& rows, std::size_t index, bool up);
// Takes a lane out of the rows; false when the row is no lane. LaneRows gives them all back.
bool HideLane(std::vector<Row>& rows, std::size_t index);

// Where the rows lie in a drawing of a given height: below the time ruler, group headings of a
// fixed height, lanes sharing the rest between kMinLaneHeight and kMaxLaneHeight. When even the
// least height does not fit, the rows run on past the bottom and the view scrolls through them;
// kMinLaneHeight keeps a label and both levels of a lane readable however many there are.
struct RowPlace {
    int top = 0;
    int height = 0;
};

inline constexpr int kRulerHeight = 22;
inline constexpr int kGroupHeight = 18;
inline constexpr int kMinLaneHeight = 16;
inline constexpr int kMaxLaneHeight = 26;
// Left of the waveform: the lanes' labels, this wide until the user drags the column's edge.
inline constexpr int kLabelWidth = 150;

std::vector<RowPlace> PlaceRows(const std::vector<Row>& rows, int height);

// The places scrolled up by scrollY pixels (the ruler stays where it is), and the height all rows
// take below the top of the drawing.
std::vector<RowPlace> ScrolledPlaces(const std::vector<RowPlace>& places, int scrollY);
int RowsBottom(const std::vector<RowPlace>& places);

// The y of a lane's high and low level lines.
inline int HighY(const RowPlace& place) {
    return place.top + place.height / 5;
}
inline int LowY(const RowPlace& place) {
    return place.top + place.height - 1 - place.height / 5;
}

// The index of the row at y, or -1 (the ruler, a row scrolled under it, or below the last row).
int RowAt(const std::vector<RowPlace>& places, int y);

}  // namespace scope
