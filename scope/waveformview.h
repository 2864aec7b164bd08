// The timing diagram: lane labels on the left, a time ruler on top, one lane per signal, and the
// cursors A and B. It draws a recording it does not own (the window's) through a TimeView; the
// wheel zooms around the mouse, a drag pans, a click places cursor A and a right or shift click
// cursor B, each on the nearest edge of the clicked lane when one is within a few pixels. Clicking
// a lane (or its label) selects the line whose edges the edge keys step through.
//
// Keys, the same on every kind of recording (the view takes the focus when clicked): A and B put
// that cursor at the middle; ] and [ move the selected cursor to the next and previous edge of the
// selected line, } and { of any line; Up and Down select a line (scrolling it into view), Page Up
// and Page Down scroll the lanes, as does the wheel over the labels; T centres the trigger (time 0
// unless the header says it fired later, after a time kept before it); F fits the whole
// recording; + and - zoom; Left and Right pan a tenth of the view, with Shift a whole view; Z
// zooms to the span between cursors A and B; M drops a marker at cursor A.
//
// A lane dragged by its label moves to the row where it is dropped, within its group
// (lanedrag.h); a line across the labels shows where it will go.
//
// The label column's right edge can be dragged (between kLeastLabelWidth and all but the
// waveform's least width); a label that does not fit is cut with "…" and its tool tip gives it
// whole. The values at the cursors stand at the column's right end, A's before B's, each in a
// box of its own (readoutlayout.h), so none covers another or the label.
//
// Where the capture took no sample for a while (the recording's gaps), a light grey band runs
// across every lane: a pulse there may be missing. Only the gaps a pulse could hide at the zoom
// are shaded (gaps.h): those at least a pixel wide, and where many narrower ones fall close
// together, one lighter band with their count.
#pragma once

#include <QColor>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "capture/trace.h"
#include "changeindex.h"
#include "judging.h"
#include "lanes.h"
#include "markers.h"
#include "printer.h"
#include "printerassign.h"
#include "radix.h"
#include "readout.h"
#include "readoutlayout.h"
#include "timeview.h"

class QMenu;
class QScrollBar;

namespace scope {

class WaveformView : public QWidget {
    Q_OBJECT
public:
    // The colours the picture uses; the end-to-end test looks for them on the screen.
    static inline const QColor kBackground{0x10, 0x16, 0x20};
    static inline const QColor kLabelBackground{0x1c, 0x24, 0x30};
    static inline const QColor kTrace{0x30, 0xe0, 0x60};
    static inline const QColor kCursor{0xff, 0xc8, 0x30};
    static inline const QColor kCursorB{0x40, 0xc8, 0xff};
    // An echoed lane: grey trace on a hatched ground.
    static inline const QColor kEchoTrace{0x90, 0x98, 0xa0};
    static inline const QColor kEchoBackground{0x22, 0x26, 0x2c};
    static inline const QColor kEchoHatch{0x3a, 0x40, 0x48};
    // The bytes lane's boxes and a broken handshake rule.
    static inline const QColor kByte{0xd0, 0xb0, 0xff};
    static inline const QColor kMark{0xff, 0x40, 0x40};
    // A byte whose sample straddled a change of the data and nStrobe: a small block on the lane.
    static inline const QColor kStraddle{0xf0, 0x60, 0xf0};
    // A gap without samples (a pulse there may be missing): a light grey shade across the lanes.
    static inline const QColor kGapShade{0xd0, 0xd4, 0xd8, 0x50};
    // Many gaps, each narrower than a pixel, close together: a lighter shade, with their count.
    static inline const QColor kGapClusterShade{0xd0, 0xd4, 0xd8, 0x28};
    static inline const QColor kGapCount{0xc0, 0xc4, 0xc8};
    // A line with an unknown level (x in the file): a hatched band in this colour between its
    // high and low lines, so it is never read as either.
    static inline const QColor kUnknown{0xff, 0x70, 0x50};
    // A line not driven (z in the file): one line at mid level in this colour.
    static inline const QColor kFloating{0xc0, 0x90, 0xff};
    // A marker the user dropped: a dotted line down the lanes, its name on the ruler.
    static inline const QColor kMarker{0xf0, 0xf0, 0x90};
    // A click this close to an edge puts the cursor on the edge.
    static constexpr int kSnapPixels = 5;

    enum class Cursor { A, B };

    explicit WaveformView(QWidget* parent = nullptr);

    // The recording to draw; it must outlive the view or be replaced first. Call again after the
    // recording's signals changed; RecordingGrew after samples were added.
    void setTrace(const capture::Trace* trace);
    // A recording of any file, drawn on its own ticks (capture/recording.h): wires as levels,
    // vectors as buses with their value in hex, reals as values; no bytes are decoded. It must
    // outlive the view or be replaced first; null shows nothing.
    void setRecording(const capture::Recording* recording);
    // How the times the view and its cursors count in read (nanoseconds for a trace).
    TickScale tickScale() const { return TickScaleOf(index_.Recording()); }
    // The recording's end moved (a live capture); the span shown follows when following.
    void recordingGrew(double floorSpanNs = 0);

    TimeView& timeView() { return view_; }
    const TimeView& timeView() const { return view_; }
    const std::vector<Row>& rows() const { return rows_; }
    // Where each line of the recording changes, as of the last setTrace or recordingGrew.
    const ChangeIndex& changes() const { return index_; }
    // Cursor A, the one a plain click places.
    std::optional<uint64_t> cursor() const { return cursorA_; }
    std::optional<uint64_t> cursorB() const { return cursorB_; }
    std::optional<uint64_t> cursorAt(Cursor which) const;
    void setCursor(std::optional<uint64_t> timeNs) { setCursorAt(Cursor::A, timeNs); }
    // Places a cursor and makes it the selected one, the one the edge keys move.
    void setCursorAt(Cursor which, std::optional<uint64_t> timeNs);
    Cursor selectedCursor() const { return selected_; }
    // The line whose edges the edge keys step through; none: every line's.
    std::optional<std::size_t> selectedSignal() const { return selectedSignal_; }
    void selectSignal(std::optional<std::size_t> signal);

    // Moves the selected cursor to the next (or previous) edge of the selected line, or of any
    // line, and brings it into view. False when there is no such edge.
    bool stepEdge(bool forward, bool anyLine);

    // The menu of a lane's label: hide the line, move it up or down, show every line again, and
    // for a bus its radix.
    // Null for a row that is no lane.
    std::unique_ptr<QMenu> laneMenu(std::size_t row);

    // Where the rows lie now, scrolled: the ruler stays on top, the rows move under it.
    std::vector<RowPlace> rowPlaces() const;
    // The rows scroll when they do not fit at their least height; the bar is hidden otherwise.
    QScrollBar* verticalBar() const { return vbar_; }
    // The bar that scrolls through time (timebar.h): its handle is the span shown, and moving it
    // moves the view. It follows the view at each paint. The view makes it hidden and its own;
    // the window puts it under the view, where it shows.
    QScrollBar* timeBar() const { return hbar_; }
    // Scrolls so that the row is wholly in view.
    void scrollToRow(std::size_t row);

    // The printer port's bytes, the handshake's faults and the rules not judged of the
    // recording's signals read as the port's lines (printerassign.h), in the view's times; the
    // bytes lane follows the lanes. Replaced when another recording is set.
    void setPrinterDecoding(PrinterDecoding decoding);
    // The printer port's bytes and the handshake's faults, found when the recording was set.
    const std::vector<StrobedByte>& bytes() const { return bytes_; }
    const std::vector<HandshakeMark>& marks() const { return marks_; }
    // The rules the recording could not judge (judging.h). While a live capture runs, its bytes
    // are decoded as they come; the rules are checked when it has ended and is set again.
    const std::vector<NotJudged>& notJudged() const { return notJudged_; }
    // Brings a time into the middle of the view and puts cursor A on it.
    void showTime(uint64_t timeNs);
    // Zooms to the strobe that fell at this time with its set-up and hold windows, and puts
    // cursor A on the fall.
    void showStrobe(uint64_t fallNs);

    // The label column's width in pixels; set within its limits, as a drag of its edge does.
    int labelWidth() const { return labelWidth_; }
    void setLabelWidth(int pixels);
    // Where a row's label and its values at the cursors go in the label column, in widget x.
    LabelRowLayout labelRowLayout(std::size_t row) const;
    // A lane's value at a tick as its lane and readouts write it.
    QString valueText(std::size_t signal, uint64_t tick) const;
    // How each bus lane writes its values, by signal (radix.h); a new recording starts each at
    // its DefaultRadix. The lane's menu changes it.
    const std::vector<Radix>& radixes() const { return radixes_; }
    void setRadix(std::size_t signal, Radix radix);

    // The user's markers (markers.h); a new recording starts without. Drops one at cursor A;
    // false when A is unset.
    const Markers& markers() const { return markers_; }
    bool dropMarker();
    void clearMarkers();
    // Shows the span from cursor A to cursor B (in either order); false when one is unset or
    // both are at one time.
    bool zoomToCursors();
    // Whether the handshake's faults are drawn as red marks (they still are in the byte list).
    bool marksShown() const { return marksShown_; }
    void setMarksShown(bool shown);
    // The recording is a port capture, so the printer's bytes are decoded from it.
    bool decodesPrinter() const;

    // The tool tip at a point of the view: how long a shaded gap lasted, why a lane is marked;
    // empty where there is none.
    QString toolTipAt(QPoint pos) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    // A cursor or the selected line changed.
    void cursorsChanged();
    // A marker was dropped or taken away, or the markers were cleared.
    void markersChanged();
    // The view was drawn anew: what it shows may have moved (the overview follows it).
    void painted();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void drawRuler(QPainter& p);
    void drawLanes(QPainter& p, const std::vector<RowPlace>& places);
    // After the rows or the size changed: the scroll bar's range and the time view's width.
    void layoutRows();
    void drawBytes(QPainter& p, const RowPlace& place);
    // A vector's or a real's lane: two lines with a crossing at each change, the value inside
    // where it fits.
    void drawBus(QPainter& p, const RowPlace& place, std::size_t signal, uint64_t startNs);
    // The rows, bytes and cursors for what was just set.
    void restart();
    // A row scrolled wholly under the ruler or below the bottom is not drawn: with thousands of
    // lanes a paint costs the lanes in view.
    bool onScreen(const RowPlace& place) const {
        return place.top + place.height > kRulerHeight && place.top < height();
    }
    bool hasRecording() const { return trace_ != nullptr || recording_ != nullptr; }
    // There is something to draw: the recording has its first values.
    bool hasValues() const;
    const std::vector<capture::Gap>& gaps() const {
        return trace_ != nullptr ? trace_->gaps : fileGaps_;
    }
    const std::string& signalName(std::size_t signal) const {
        return index_.Recording().signals.at(signal).name;
    }
    void drawMarks(QPainter& p, const std::vector<RowPlace>& places);
    void drawGaps(QPainter& p);
    void drawCursor(QPainter& p, const std::vector<RowPlace>& places, Cursor which);
    void drawCursorTimes(QPainter& p);
    void drawMarkers(QPainter& p);
    // The time bar to the span shown now, without moving the view back.
    void syncTimeBar();
    // A stretch of a lane without level between x and toX: a hatched band for x, a line at mid
    // level for z.
    void drawNoLevel(QPainter& p, const RowPlace& place, int fromX, int toX, bool floating);
    // The radix submenu of a bus lane's menu.
    void addRadixMenu(QMenu& menu, std::size_t signal);
    uint64_t originNs() const;
    // The lane's signal at widget y, if y is on a lane.
    std::optional<std::size_t> signalAtY(int y) const;
    // A cursor time for widget x: snapped to the nearest edge of the line (or any line).
    uint64_t snappedTimeAt(double x, std::optional<std::size_t> signal) const;
    void bringIntoView(uint64_t timeNs);
    void selectNeighbourLane(bool down);
    // Every row of the recording, the bytes lane included where there are bytes.
    std::vector<Row> allRows() const;
    // True for a widget x on the label column's edge, where a press starts widening it.
    bool onLabelEdge(double x) const;

    const capture::Trace* trace_ = nullptr;
    const capture::Recording* recording_ = nullptr;
    std::vector<capture::Gap> fileGaps_;  // a recording's, in its ticks
    ChangeIndex index_;
    std::vector<Row> rows_;
    QScrollBar* vbar_ = nullptr;
    QScrollBar* hbar_ = nullptr;
    std::vector<StrobedByte> bytes_;
    std::vector<HandshakeMark> marks_;
    bool assignedDecoding_ = false;  // bytes_ and marks_ came from setPrinterDecoding
    std::vector<NotJudged> notJudged_;
    std::size_t decodedSamples_ = 0;       // the samples bytes_ has been decoded from
    uint64_t triggerNs_ = 0;               // where the T key goes
    std::vector<TimeSpan> strobeWindows_;  // by byte, in ticks; from setPrinterDecoding only
    TimeView view_;
    std::optional<uint64_t> cursorA_;
    std::optional<uint64_t> cursorB_;
    Cursor selected_ = Cursor::A;
    std::optional<std::size_t> selectedSignal_;
    std::optional<QPoint> pressedAt_;
    Qt::MouseButton pressedButton_ = Qt::NoButton;
    double dragX_ = 0;
    bool dragged_ = false;
    bool resizingLabels_ = false;            // the press was on the label column's edge
    std::optional<std::size_t> draggedRow_;  // the press was on this lane's label
    int dragY_ = 0;
    int labelWidth_ = kLabelWidth;
    std::vector<Radix> radixes_;
    Markers markers_;
    bool marksShown_ = true;
};

}  // namespace scope
