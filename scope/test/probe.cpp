// The end-to-end test's helper, on the same logic the window draws with:
//
//   pinscope_probe write FILE            writes a capture of a printer printing "HELLO" (data,
//                                        strobe, busy and acknowledge as a printer answers them)
//                                        through the capture library's writer
//   pinscope_probe check PNG FILE        finds the waveform in a screenshot of the window showing
//                                        FILE whole, and checks every lane at many columns: the
//                                        trace's colour on the high line where the recording has
//                                        the line high, on the low line where it is low
//   pinscope_probe where PNG FILE LINE T prints "X Y", the point in the screenshot (FILE shown
//                                        whole) of time T ns on the lane of LINE
//   pinscope_probe cursor PNG FILE A|B T checks that the cursor's line stands at time T ns, within
//                                        a pixel
//   pinscope_probe decoded PNG FILE      checks the printer port's decoding as drawn: the bytes
//                                        lane has a box edge at each strobed byte, a red mark at
//                                        each broken handshake rule and none elsewhere, and the
//                                        lanes the file calls echoed are hatched, the others not;
//                                        a file whose header assigns its signals to the port's
//                                        lines is decoded by that assignment
//   pinscope_probe foreign ps|fs|many FILE
//                                        writes another tool's file: a clock, an 8-bit bus and a
//                                        real on 1 ps or 1 fs ticks, or 1000 one-bit wires in ns
//   pinscope_probe values PNG FILE T SIGNAL=VALUE...
//                                        checks the lanes at time T (the file's ticks) in a
//                                        screenshot of FILE shown whole: a wire's level (0, 1) on
//                                        its line, a bus's or a real's value (any text) between
//                                        both lines, x as the unknown band
//
// Status 0 when all is as expected; otherwise a line on stderr says what differs.
#include <QColor>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "capture/vcd.h"
#include "lanes.h"
#include "portio/connector.h"
#include "printer.h"
#include "printerassign.h"
#include "timeview.h"
#include "waveformview.h"

namespace {

constexpr uint64_t kUs = 1000;

capture::Trace Hello() {
    capture::Trace trace;
    trace.signals = capture::PortSignalNames();
    trace.comments = {"port 888", "a printer printing HELLO"};
    portio::Levels levels = 0;
    const auto set = [&levels](std::string_view line, bool high) {
        const int bit = portio::IndexOf(*portio::LineNamed(line));
        levels = high ? levels | (1U << bit) : levels & ~(1U << bit);
    };
    const auto at = [&trace, &levels](uint64_t timeNs) {
        if (trace.samples.empty() || trace.samples.back().levels != levels) {
            trace.samples.push_back({timeNs, levels});
        }
    };
    for (const char* line : {"nStrobe", "nAck", "Select", "nFault", "nAutoFd", "nInit"}) {
        set(line, true);
    }
    at(0);
    uint64_t t = 5 * kUs;
    for (const char c : std::string("HELLO")) {
        for (int bit = 0; bit < 8; ++bit) {
            set("D" + std::to_string(bit), ((c >> bit) & 1) != 0);
        }
        at(t);
        set("nStrobe", false);
        at(t + 2 * kUs);
        set("Busy", true);
        at(t + 3 * kUs);
        set("nStrobe", true);
        at(t + 4 * kUs);
        set("nAck", false);
        at(t + 9 * kUs);
        set("nAck", true);
        set("Busy", false);
        at(t + 12 * kUs);
        t += 20 * kUs;
    }
    trace.endNs = t + 5 * kUs;
    return trace;
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "pinscope_probe: %s\n", what.c_str());
    return 1;
}

QRect BoxOf(const QImage& image, QColor colour) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == colour) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// The waveform in a screenshot of the window showing a recording whole: where the view lies, its
// rows and its time axis.
struct Found {
    QRect view;
    std::vector<scope::Row> rows;
    std::vector<scope::RowPlace> places;
    scope::TimeView time;
    std::string problem;  // empty when found
};

Found FindView(const QImage& image, const capture::Trace& trace) {
    Found found;
    // The labels' background fills the view's left part from its top to its bottom; the
    // waveform's background reaches its right edge.
    const QRect labels = BoxOf(image, scope::WaveformView::kLabelBackground);
    const QRect plot = BoxOf(image, scope::WaveformView::kBackground);
    if (labels.isEmpty() || plot.isEmpty()) {
        found.problem = "no waveform in the screenshot";
        return found;
    }
    found.view =
        QRect(labels.left(), labels.top(), plot.right() - labels.left() + 1, labels.height());
    if (labels.width() != scope::kLabelWidth) {
        found.problem = "the labels are " + std::to_string(labels.width()) + " pixels wide, not " +
                        std::to_string(scope::kLabelWidth);
        return found;
    }
    found.rows = scope::LaneRows(trace);
    if (std::any_of(trace.comments.begin(), trace.comments.end(), scope::IsAssignmentComment)) {
        scope::AddBytesRows(found.rows);
    }
    found.places = scope::PlaceRows(found.rows, found.view.height());
    found.time.SetWidth(found.view.width() - scope::kLabelWidth);
    found.time.SetRange(trace.samples.front().timeNs, trace.endNs);
    found.time.ShowAll();
    return found;
}

// The screenshot point of a time on a line's lane.
int Where(const QString& png, const std::string& file, const std::string& line, double timeNs) {
    const QImage image(png);
    const capture::Trace trace = capture::ReadVcd(file);
    const Found found = FindView(image, trace);
    if (!found.problem.empty()) {
        return Fail(found.problem);
    }
    for (std::size_t i = 0; i < found.rows.size(); ++i) {
        if (found.rows[i].kind == scope::Row::Kind::Lane &&
            trace.signals[found.rows[i].signal] == line) {
            const int x = found.view.left() + scope::kLabelWidth +
                          static_cast<int>(std::lround(found.time.XAt(timeNs)));
            const int y = found.view.top() + found.places[i].top + found.places[i].height / 2;
            std::printf("%d %d\n", x, y);
            return 0;
        }
    }
    return Fail("no lane of the line " + line);
}

// Whether the cursor's line (the column of the waveform with most pixels of its colour below the
// ruler) stands at the time, within a pixel.
int Cursor(const QString& png, const std::string& file, const std::string& which, double timeNs) {
    const QImage image(png);
    const capture::Trace trace = capture::ReadVcd(file);
    const Found found = FindView(image, trace);
    if (!found.problem.empty()) {
        return Fail(found.problem);
    }
    const QColor colour =
        which == "B" ? scope::WaveformView::kCursorB : scope::WaveformView::kCursor;
    int best = -1;
    int bestCount = 0;
    for (int column = 0; column < found.time.Width(); ++column) {
        int count = 0;
        for (int y = found.view.top() + scope::kRulerHeight; y <= found.view.bottom(); ++y) {
            const int x = found.view.left() + scope::kLabelWidth + column;
            count += image.pixelColor(x, y) == colour ? 1 : 0;
        }
        if (count > bestCount) {
            best = column;
            bestCount = count;
        }
    }
    if (best < 0 || bestCount < found.view.height() / 2) {
        return Fail("no line of cursor " + which + " in the screenshot");
    }
    const double expected = found.time.XAt(timeNs);
    if (std::fabs(best - expected) > 1.0) {
        return Fail("cursor " + which + " stands at column " + std::to_string(best) + " (" +
                    std::to_string(std::lround(found.time.TimeAt(best))) + " ns), not at " +
                    std::to_string(std::lround(expected)) + " (" +
                    std::to_string(std::lround(timeNs)) + " ns)");
    }
    std::printf("cursor %s at %.0f ns\n", which.c_str(), timeNs);
    return 0;
}

// Pixels of a colour in a column of the screenshot, within a row.
int InColumn(const QImage& image, const Found& found, int column, const scope::RowPlace& place,
             const QColor& colour) {
    int count = 0;
    const int x = found.view.left() + scope::kLabelWidth + column;
    for (int y = place.top; y < place.top + place.height; ++y) {
        count += image.pixelColor(x, found.view.top() + y) == colour ? 1 : 0;
    }
    return count;
}

// What the window decodes: by the file's printer assignment when its header has one.
scope::PrinterDecoding DecodingOf(const capture::Trace& trace) {
    for (const std::string& comment : trace.comments) {
        if (scope::IsAssignmentComment(comment)) {
            const capture::Recording recording = capture::RecordingOf(trace);
            const base::Result<scope::PrinterAssignment> assignment =
                scope::ParseAssignmentComment(recording, comment);
            if (!assignment.IsOk()) {
                throw capture::VcdError(assignment.Message());
            }
            return scope::DecodeAssigned(recording, assignment.Value(), scope::ResolutionOf(trace));
        }
    }
    scope::PrinterDecoding decoding;
    decoding.bytes = scope::DecodeBytes(trace);
    decoding.marks = scope::CheckHandshake(trace);
    return decoding;
}

int Decoded(const QString& png, const std::string& file) {
    const QImage image(png);
    const capture::Trace trace = capture::ReadVcd(file);
    const Found found = FindView(image, trace);
    if (!found.problem.empty()) {
        return Fail(found.problem);
    }
    const scope::PrinterDecoding decoding = DecodingOf(trace);
    const std::vector<scope::StrobedByte>& bytes = decoding.bytes;
    const std::vector<scope::HandshakeMark>& marks = decoding.marks;
    const auto bytesRow = std::find_if(found.rows.begin(), found.rows.end(), [](const auto& r) {
        return r.kind == scope::Row::Kind::Bytes;
    });
    if (bytesRow == found.rows.end() || bytes.empty()) {
        return Fail("the file has no bytes to show");
    }
    const scope::RowPlace& place =
        found.places[static_cast<std::size_t>(bytesRow - found.rows.begin())];
    const auto columnOf = [&](uint64_t t) {
        return static_cast<int>(std::lround(found.time.XAt(static_cast<double>(t))));
    };
    for (const scope::StrobedByte& byte : bytes) {
        // A mark drawn over a byte's edge hides it; its box goes on to the right.
        const bool marked = std::any_of(marks.begin(), marks.end(), [&](const auto& m) {
            return std::abs(columnOf(m.timeNs) - columnOf(byte.timeNs)) <= 2;
        });
        const int column = columnOf(byte.timeNs) + (marked ? 4 : 0);
        if (InColumn(image, found, column, place, scope::WaveformView::kByte) == 0) {
            return Fail("no box edge for " + scope::ByteText(byte.value) + " at " +
                        std::to_string(byte.timeNs) + " ns");
        }
    }
    std::vector<int> markColumns;
    for (const scope::HandshakeMark& mark : marks) {
        markColumns.push_back(columnOf(mark.timeNs));
        if (InColumn(image, found, markColumns.back(), place, scope::WaveformView::kMark) == 0) {
            return Fail("no mark at " + std::to_string(mark.timeNs) + " ns: " + mark.text);
        }
    }
    for (int column = 0; column < found.time.Width(); ++column) {
        const bool nearMark = std::any_of(markColumns.begin(), markColumns.end(),
                                          [column](int m) { return std::abs(m - column) <= 3; });
        if (!nearMark && InColumn(image, found, column, place, scope::WaveformView::kMark) > 0) {
            return Fail("a mark at column " + std::to_string(column) + " (" +
                        std::to_string(std::lround(found.time.TimeAt(column))) +
                        " ns) where no rule is broken");
        }
    }
    int echoed = 0;
    for (std::size_t i = 0; i < found.rows.size(); ++i) {
        if (found.rows[i].kind != scope::Row::Kind::Lane) {
            continue;
        }
        int hatch = 0;
        for (int column = 0; column < found.time.Width(); column += 3) {
            hatch +=
                InColumn(image, found, column, found.places[i], scope::WaveformView::kEchoHatch);
        }
        if ((hatch > 0) != found.rows[i].echoed) {
            return Fail(
                "lane " + found.rows[i].label +
                (found.rows[i].echoed ? " is echoed but not hatched" : " is measured but hatched"));
        }
        echoed += found.rows[i].echoed ? 1 : 0;
    }
    std::printf("%zu bytes, %zu marks and %d echoed lanes as decoded\n", bytes.size(), marks.size(),
                echoed);
    return 0;
}

// Another tool's file, as the e2e table opens it.
std::string Foreign(const std::string& kind) {
    if (kind == "many") {
        std::string text = "$timescale 1 ns $end\n$scope module top $end\n";
        for (std::size_t i = 0; i < 1000; ++i) {
            text +=
                "$var wire 1 " + capture::VcdIdentifier(i) + " s" + std::to_string(i) + " $end\n";
        }
        text += "$upscope $end\n$enddefinitions $end\n#0";
        for (std::size_t i = 0; i < 1000; ++i) {
            text += (i % 3 == 0 ? " 1" : " 0") + capture::VcdIdentifier(i);
        }
        // Lane s1 rises at 500 ns, s0 falls at 700 ns.
        return text + "\n#500 1" + capture::VcdIdentifier(1) + "\n#700 0" +
               capture::VcdIdentifier(0) + "\n#1000\n";
    }
    // The clock toggles every 100 ticks; the bus holds A5 from 200 to 600, x from 600.
    std::string text = "$timescale 1 " + kind +
                       " $end\n$scope module tb $end\n$var wire 1 ! clk $end\n"
                       "$var wire 8 # bus [7:0] $end\n$var real 64 $ vref $end\n"
                       "$upscope $end\n$enddefinitions $end\n#0 0! b0 # r0 $\n";
    for (int t = 100; t <= 900; t += 100) {
        text += "#" + std::to_string(t) + ((t / 100) % 2 == 1 ? " 1!" : " 0!");
        if (t == 200) {
            text += " b10100101 # r3.5 $";
        }
        if (t == 600) {
            text += " bx # r-1e-3 $";
        }
        text += "\n";
    }
    return text + "#1000\n";
}

int Values(const QString& png, const std::string& file, double tick,
           const std::vector<std::string>& expected) {
    const QImage image(png);
    capture::Recording recording = capture::ReadRecording(file);
    std::vector<scope::Row> rows = scope::LaneRows(recording.Names());
    if (capture::HoldsAsLevels(recording)) {
        const capture::Trace trace = capture::TraceOf(recording, file);
        rows = scope::LaneRows(trace);
        recording = capture::RecordingOf(trace);
    }
    const QRect labels = BoxOf(image, scope::WaveformView::kLabelBackground);
    const QRect plot = BoxOf(image, scope::WaveformView::kBackground);
    if (labels.isEmpty() || plot.isEmpty()) {
        return Fail("no waveform in the screenshot");
    }
    const QRect view(labels.left(), labels.top(), plot.right() - labels.left() + 1,
                     labels.height());
    const std::vector<scope::RowPlace> places = scope::PlaceRows(rows, view.height());
    scope::TimeView time;
    time.SetWidth(view.width() - scope::kLabelWidth);
    time.SetRange(recording.startTick, recording.endTick);
    time.ShowAll();
    const int x = view.left() + scope::kLabelWidth + static_cast<int>(std::lround(time.XAt(tick)));
    const QColor traceColour = scope::WaveformView::kTrace;
    const QColor unknownColour = scope::WaveformView::kUnknown;
    for (const std::string& pair : expected) {
        const std::size_t eq = pair.find('=');
        const std::string name = pair.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const scope::Row& r) {
            return r.kind == scope::Row::Kind::Lane && recording.signals[r.signal].name == name;
        });
        if (row == rows.end()) {
            return Fail("no lane of " + name);
        }
        const scope::RowPlace& place = places[static_cast<std::size_t>(row - rows.begin())];
        if (place.top + place.height > view.height()) {
            return Fail("the lane of " + name + " is not in view");
        }
        const QColor high = image.pixelColor(x, view.top() + scope::HighY(place));
        const QColor low = image.pixelColor(x, view.top() + scope::LowY(place));
        const capture::Track& track = recording.signals[row->signal];
        std::string shown;
        if (high == unknownColour && low == unknownColour) {
            shown = "x";
        } else if (track.kind == capture::SignalKind::Wire) {
            shown = high == traceColour && low != traceColour   ? "1"
                    : low == traceColour && high != traceColour ? "0"
                                                                : "neither level";
        } else {
            // Both lines, and the value's text (white) between them, written from where the
            // value began.
            const auto began = static_cast<double>(
                track.ticks[track.ValueAt(static_cast<uint64_t>(std::max(0.0, tick)))]);
            const int from =
                view.left() + scope::kLabelWidth + static_cast<int>(std::lround(time.XAt(began)));
            bool text = false;
            for (int column = from; column <= x && !text; ++column) {
                for (int y = scope::HighY(place) + 1; y < scope::LowY(place) && !text; ++y) {
                    text = image.pixelColor(column, view.top() + y) == QColor(Qt::white);
                }
            }
            shown = high == traceColour && low == traceColour ? (text ? "value" : "no text")
                                                              : "no bus lines";
        }
        const bool wanted = track.kind == capture::SignalKind::Wire || value == "x"
                                ? shown == value
                                : shown == "value";
        if (!wanted) {
            std::string problem = name;
            problem += " at " + std::to_string(std::lround(tick));
            problem += ": expected " + value;
            problem += ", the screen shows " + shown;
            return Fail(problem);
        }
    }
    std::printf("%zu lanes as recorded at %.0f\n", expected.size(), tick);
    return 0;
}

int Check(const QString& png, const std::string& file) {
    const QImage image(png);
    if (image.isNull()) {
        return Fail("cannot read the screenshot " + png.toStdString());
    }
    const capture::Trace trace = capture::ReadVcd(file);
    const Found found = FindView(image, trace);
    if (!found.problem.empty()) {
        return Fail(found.problem);
    }
    const QRect& view = found.view;
    const std::vector<scope::Row>& rows = found.rows;
    const std::vector<scope::RowPlace>& places = found.places;
    const scope::TimeView& time = found.time;

    const QColor traceColour = scope::WaveformView::kTrace;
    int checked = 0;
    int highs = 0;
    for (int column = 2; column < time.Width() - 2; column += 7) {
        // Columns within two pixels of a change may show its edge; they are left out.
        const auto at = [&](int dx) {
            return trace.LevelsAt(static_cast<uint64_t>(std::max(0.0, time.TimeAt(column + dx))));
        };
        const capture::SignalLevels levels = at(0);
        if (at(-2) != levels || at(2) != levels) {
            continue;
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].kind != scope::Row::Kind::Lane) {
                continue;
            }
            const bool high = ((levels >> rows[i].signal) & 1) != 0;
            const int x = view.left() + scope::kLabelWidth + column;
            const bool onHigh =
                image.pixelColor(x, view.top() + scope::HighY(places[i])) == traceColour;
            const bool onLow =
                image.pixelColor(x, view.top() + scope::LowY(places[i])) == traceColour;
            if (onHigh != high || onLow == high) {
                return Fail(
                    "lane " + rows[i].label + " at column " + std::to_string(column) +
                    ": the recording is " + (high ? "high" : "low") + ", the screen shows " +
                    (onHigh ? (onLow ? "both lines" : "high") : (onLow ? "low" : "nothing")));
            }
            ++checked;
            highs += high ? 1 : 0;
        }
    }
    if (checked < 200 || highs == 0 || highs == checked) {
        return Fail("too few points to check (" + std::to_string(checked) + ")");
    }
    std::printf("%d points of %zu lanes as recorded\n", checked, trace.signals.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "write" && argc == 3) {
            capture::WriteVcd(Hello(), argv[2]);
            return 0;
        }
        if (command == "check" && argc == 4) {
            return Check(QString::fromLocal8Bit(argv[2]), argv[3]);
        }
        if (command == "where" && argc == 6) {
            return Where(QString::fromLocal8Bit(argv[2]), argv[3], argv[4], std::stod(argv[5]));
        }
        if (command == "decoded" && argc == 4) {
            return Decoded(QString::fromLocal8Bit(argv[2]), argv[3]);
        }
        if (command == "foreign" && argc == 4) {
            std::FILE* out = std::fopen(argv[3], "w");
            const std::string text = Foreign(argv[2]);
            const bool written =
                out != nullptr && std::fwrite(text.data(), 1, text.size(), out) == text.size();
            return (out != nullptr && std::fclose(out) == 0 && written) ? 0 : Fail("cannot write");
        }
        if (command == "values" && argc >= 6) {
            return Values(QString::fromLocal8Bit(argv[2]), argv[3], std::stod(argv[4]),
                          std::vector<std::string>(argv + 5, argv + argc));
        }
        if (command == "cursor" && argc == 6) {
            return Cursor(QString::fromLocal8Bit(argv[2]), argv[3], argv[4], std::stod(argv[5]));
        }
    } catch (const capture::VcdError& e) {
        return Fail(e.what());
    }
    std::fprintf(stderr,
                 "usage: pinscope_probe write FILE | check PNG FILE | where PNG FILE LINE T | "
                 "cursor PNG FILE A|B T | decoded PNG FILE | foreign ps|fs|many FILE | "
                 "values PNG FILE T SIGNAL=VALUE...\n");
    return 2;
}
