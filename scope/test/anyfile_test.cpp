// The window on files that other tools wrote (simulators' vectors, integers and reals on their own
// ticks), under QTest, offscreen: the keys, the readouts beside the labels, the lanes' radix, x
// against z, and the habits (markers, go to time, zoom to the cursors).
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QtTest>
#include <fstream>
#include <sstream>

#include "kittest/temp_dir.h"
#include "lanes.h"
#include "overviewstrip.h"
#include "scopewindow.h"
#include "timebar.h"
#include "waveformtest.h"
#include "waveformview.h"

using scope::ScopeWindow;
using scope::WaveformView;

namespace {

// A simulator's file on picosecond ticks: a clock, an 8-bit bus, a real, a 32-bit integer and a
// wire with a name too long for the label column, then `padding` constant buses so that the lanes
// do not fit and scroll. Changes of any line at 400, 700 and 800 ps; the clock at 400 and 800, the
// bus at 400 and 700, the real at 400 and 800, the integer at 700.
std::string SimulatorFile(int padding = 0) {
    std::ostringstream out;
    // The one-character codes tie the later changes to their lines: ! is clk, # the bus, $ vref, %
    // count and & the long-named wire. Signals are numbered in this order from 0.
    out << "$timescale 1 ps $end\n$scope module tb $end\n$var wire 1 ! clk $end\n"
           "$var wire 8 # bus [7:0] $end\n$var real 64 $ vref $end\n"
           "$var integer 32 % count $end\n"
           "$var wire 1 & testbench_handshake_acknowledge_from_the_device_model $end\n";
    // The padding codes are p0, p1 and so on, longer than one character, so they cannot clash with
    // the five above.
    for (int i = 0; i < padding; ++i) {
        out << "$var wire 4 p" << i << " pad" << i << " $end\n";
    }
    // A VCD value shorter than its vector is filled on the left: by x when it starts with x, so bx
    // makes all eight bus bits unknown, and by 0 when it starts with 1, so b101010 makes count 42.
    out << "$upscope $end\n$enddefinitions $end\n#0 0! bx # r0 $ b101010 % 1&\n";
    for (int i = 0; i < padding; ++i) {
        out << "b1010 p" << i << "\n";
    }
    // The bus becomes 10100101 (A5) at 400 and, with bxz01 filled on the left, xxxxxz01 at 700.
    // The integer's 31 ones and a zero are 4294967294, or -2 when read as signed. The bare #1000
    // changes nothing but sets the end, which makes the file 1000 ticks long.
    out << "#400 1! b10100101 # r12345.678 $\n#700 bxz01 # b11111111111111111111111111111110 %\n"
           "#800 r1e-3 $ 0!\n#1000\n";
    return out.str();
}

// One shown window with a file already open in it. Members are built in the order declared, so the
// capturer exists before the window that is given it. A failed setup stops the program through
// qFatal, since no check after it would mean anything.
struct Rig {
    scopetest::NoCapturer capturer;
    ScopeWindow window{capturer};
    kittest::TempDir dir{"pinscope-any"};
    std::vector<QString> reports;  // title: text

    explicit Rig(const std::string& file = SimulatorFile()) {
        // Set before the file is opened, so that a complaint about the file itself is caught and
        // stops the setup below.
        window.setReporter([this](const QString& title, const QString& text) {
            reports.push_back(title + QStringLiteral(": ") + text);
        });
        // A fixed size keeps the pixel positions and the number of lanes in view from depending on
        // a default.
        window.resize(1000, 700);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            qFatal("the window was not shown");
        }
        const QString path = QString::fromStdString((dir / "sim.vcd").string());
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the window reads the file.
        std::ofstream(path.toStdString()) << file;
        if (!window.openFile(path) || !window.showsRecording() || !reports.empty()) {
            qFatal("the simulator's file was not opened as a recording");
        }
    }
    WaveformView* view() const { return window.waveform(); }
    template <class T = QAction>
    T* child(const char* name) const {
        // Looked up by object name. QVERIFY cannot be used in a function that returns a value, so
        // a missing child ends the run by name instead of handing a null pointer to the caller.
        T* found = window.findChild<T*>(QString::fromUtf8(name));
        if (found == nullptr) {
            qFatal("no child %s", name);
        }
        return found;
    }
    void drag(QPoint from, QPoint to) const { scopetest::Drag(view(), from, to); }
    // The middle of a row's label.
    QPoint labelOf(std::size_t row) const {
        // at() throws for a row that does not exist, where [] would read past the end.
        const scope::RowPlace place = view()->rowPlaces().at(row);
        return {30, place.top + place.height / 2};
    }
    // Everything below the ruler.
    scope::RowPlace lanes() const {
        return {scope::kRulerHeight, view()->height() - scope::kRulerHeight};
    }
    // The widget x of a tick.
    int xOf(double tick) const {
        // XAt counts from the left of the waveform, so the label column's width is added; rounding
        // picks the nearest pixel column.
        return view()->labelWidth() + static_cast<int>(std::lround(view()->timeView().XAt(tick)));
    }
};

// Folds an unset cursor into -1, so that a data table can hold set and unset cursors in one
// integer column.
qint64 Read(std::optional<uint64_t> t) {
    return t ? static_cast<qint64>(*t) : qint64{-1};
}

}  // namespace

// QTest runs a slot that has a _data partner once for each row of that table. Each run builds its
// own Rig, so no cursor, zoom, marker or lane order carries over from one to the next.
class AnyFileTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyKeyWorksOnASimulatorsFile_data();
    void everyKeyWorksOnASimulatorsFile();
    void pageDownAndUpScrollTheLanes();
    void readoutsNeverCoverEachOtherOrTheLabels_data();
    void readoutsNeverCoverEachOtherOrTheLabels();
    void theLabelColumnWidensByDraggingItsEdge();
    void aBusLanesRadixIsChosenInItsMenu_data();
    void aBusLanesRadixIsChosenInItsMenu();
    void anIntegerReadsInDecimalAndARealInFull();
    void xIsAHatchedBandAndZALineAtMidLevel();
    void goToTimeTakesAnyUnit_data();
    void goToTimeTakesAnyUnit();
    void zoomToABShowsTheSpanBetweenTheCursors_data();
    void zoomToABShowsTheSpanBetweenTheCursors();
    void markersAreDroppedListedAndShown();
    void handshakeMarksHideAndTheBytesPanelShowsOnlyForThePrinter();
    void theTimeBarFollowsTheViewAndMovesIt();
    void aLaneDraggedByItsLabelMovesToWhereItIsDropped();
    void theOverviewShowsWhereTheChangesAreAndGoesWhereClicked();
};

void AnyFileTest::everyKeyWorksOnASimulatorsFile_data() {
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<double>("start");  // the view's, in ticks
    QTest::addColumn<double>("span");
    QTest::addColumn<qint64>("a");  // -1: unset
    QTest::addColumn<qint64>("b");
    QTest::addColumn<int>("selected");  // the selected signal; -1: none
    // Builds the presses in the order listed, each with its modifiers, for simulate() to replay on
    // the view.
    const auto keys = [](std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> list) {
        QTestEventList events;
        for (const auto& [key, modifiers] : list) {
            events.addKeyClick(key, modifiers);
        }
        return events;
    };
    // Default-constructed flags are empty: no modifier held.
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    // The whole file is 0 to 1000 with its middle at 500; half the span around it is 250 to 750.
    QTest::newRow("+ halves the span around the middle")
        << keys({{Qt::Key_Plus, none}}) << 250.0 << 500.0 << qint64{-1} << qint64{-1} << -1;
    QTest::newRow("- doubles it back") << keys({{Qt::Key_Plus, none}, {Qt::Key_Minus, none}}) << 0.0
                                       << 1000.0 << qint64{-1} << qint64{-1} << -1;
    // Two presses of + leave 250 ticks from 375, so F has both a start and a span to restore.
    QTest::newRow("F fits the whole file")
        << keys({{Qt::Key_Plus, none}, {Qt::Key_Plus, none}, {Qt::Key_F, none}}) << 0.0 << 1000.0
        << qint64{-1} << qint64{-1} << -1;
    // + leaves 250 to 750; a tenth of those 500 ticks is 50, so the start goes from 250 to 300.
    QTest::newRow("Right pans a tenth of the view later")
        << keys({{Qt::Key_Plus, none}, {Qt::Key_Right, none}}) << 300.0 << 500.0 << qint64{-1}
        << qint64{-1} << -1;
    QTest::newRow("Left pans a tenth earlier") << keys({{Qt::Key_Plus, none}, {Qt::Key_Left, none}})
                                               << 200.0 << 500.0 << qint64{-1} << qint64{-1} << -1;
    // A whole view on from 250 would start at 750 and end at 1250; the start is held at 1000 - 500
    // = 500.
    QTest::newRow("Shift+Right pans a whole view, held at the end")
        << keys({{Qt::Key_Plus, none}, {Qt::Key_Right, shift}}) << 500.0 << 500.0 << qint64{-1}
        << qint64{-1} << -1;
    // With 250 ticks shown, centring 0 would start at -125, which is held at 0.
    QTest::newRow("T centres time 0, as near as the start allows")
        << keys({{Qt::Key_Plus, none}, {Qt::Key_Plus, none}, {Qt::Key_T, none}}) << 0.0 << 250.0
        << qint64{-1} << qint64{-1} << -1;
    QTest::newRow("A puts cursor A in the middle")
        << keys({{Qt::Key_A, none}}) << 0.0 << 1000.0 << qint64{500} << qint64{-1} << -1;
    QTest::newRow("B puts cursor B in the middle")
        << keys({{Qt::Key_B, none}}) << 0.0 << 1000.0 << qint64{-1} << qint64{500} << -1;
    // With no cursor set the step counts from the file's beginning, not from the middle of the
    // view: from 500 it would have found 700.
    QTest::newRow("] without a line goes to the first change of any line")
        << keys({{Qt::Key_BracketRight, none}}) << 0.0 << 1000.0 << qint64{400} << qint64{-1} << -1;
    // The clock, the bus and the real all change at 400, yet that is one stop: three presses give
    // 400, 700 and 800.
    QTest::newRow("] ] ] steps through every line's changes")
        << keys({{Qt::Key_BracketRight, none},
                 {Qt::Key_BracketRight, none},
                 {Qt::Key_BracketRight, none}})
        << 0.0 << 1000.0 << qint64{800} << qint64{-1} << -1;
    QTest::newRow("[ steps back") << keys({{Qt::Key_BracketRight, none},
                                           {Qt::Key_BracketRight, none},
                                           {Qt::Key_BracketRight, none},
                                           {Qt::Key_BracketLeft, none}})
                                  << 0.0 << 1000.0 << qint64{700} << qint64{-1} << -1;
    // The first Down selects signal 0. The clock changes at 400 and 800 only, so the second press
    // passes over 700.
    QTest::newRow("Down selects the clock and ] steps its edges")
        << keys({{Qt::Key_Down, none}, {Qt::Key_BracketRight, none}, {Qt::Key_BracketRight, none}})
        << 0.0 << 1000.0 << qint64{800} << qint64{-1} << 0;
    // The bus changes at 400 and 700; the second press would give 800 if the clock's edges were
    // followed.
    QTest::newRow("on the bus ] steps to its value changes")
        << keys({{Qt::Key_Down, none},
                 {Qt::Key_Down, none},
                 {Qt::Key_BracketRight, none},
                 {Qt::Key_BracketRight, none}})
        << 0.0 << 1000.0 << qint64{700} << qint64{-1} << 1;
    // The real goes to 12345.678 at 400 and to 0.001 at 800, so 700 is passed over here as well.
    QTest::newRow("on the real ] steps to its value changes")
        << keys({{Qt::Key_Down, none},
                 {Qt::Key_Down, none},
                 {Qt::Key_Down, none},
                 {Qt::Key_BracketRight, none},
                 {Qt::Key_BracketRight, none}})
        << 0.0 << 1000.0 << qint64{800} << qint64{-1} << 2;
    // The second press finds nothing later on this line and leaves the cursor at 700.
    QTest::newRow("on the integer ] finds its one change")
        << keys({{Qt::Key_Down, none},
                 {Qt::Key_Down, none},
                 {Qt::Key_Down, none},
                 {Qt::Key_Down, none},
                 {Qt::Key_BracketRight, none},
                 {Qt::Key_BracketRight, none}})
        << 0.0 << 1000.0 << qint64{700} << qint64{-1} << 3;
    // The real has no change at 700, so landing there shows that the selection was ignored; it
    // also has to stay selected.
    QTest::newRow("} steps any line's changes though the real is selected")
        << keys({{Qt::Key_Down, none},
                 {Qt::Key_Down, none},
                 {Qt::Key_Down, none},
                 {Qt::Key_BraceRight, shift},
                 {Qt::Key_BraceRight, shift}})
        << 0.0 << 1000.0 << qint64{700} << qint64{-1} << 2;
    // ] brings the cursor to the real's change at 800; the step back over any line stops at 700,
    // where the real alone would give 400.
    QTest::newRow("{ steps back over any line") << keys({{Qt::Key_Down, none},
                                                         {Qt::Key_Down, none},
                                                         {Qt::Key_Down, none},
                                                         {Qt::Key_BracketRight, none},
                                                         {Qt::Key_BracketRight, none},
                                                         {Qt::Key_BraceLeft, shift}})
                                                << 0.0 << 1000.0 << qint64{700} << qint64{-1} << 2;
    QTest::newRow("Up goes back to the line above")
        << keys({{Qt::Key_Down, none}, {Qt::Key_Down, none}, {Qt::Key_Up, none}}) << 0.0 << 1000.0
        << qint64{-1} << qint64{-1} << 0;
    // The step moves the cursor that was placed last: B goes from 500 to the next change at 700.
    QTest::newRow("B then ] moves B, A stays unset")
        << keys({{Qt::Key_B, none}, {Qt::Key_BracketRight, none}}) << 0.0 << 1000.0 << qint64{-1}
        << qint64{700} << -1;
}

void AnyFileTest::everyKeyWorksOnASimulatorsFile() {
    QFETCH(QTestEventList, keys);
    QFETCH(double, start);
    QFETCH(double, span);
    QFETCH(qint64, a);
    QFETCH(qint64, b);
    QFETCH(int, selected);
    Rig rig;
    // The expected numbers count from the whole file in view. The view's Ns names carry the file's
    // own ticks here, which are picoseconds.
    QCOMPARE(rig.view()->timeView().SpanNs(), 1000.0);
    keys.simulate(rig.view());
    QCOMPARE(rig.view()->timeView().StartNs(), start);
    QCOMPARE(rig.view()->timeView().SpanNs(), span);
    QCOMPARE(Read(rig.view()->cursor()), a);
    QCOMPARE(Read(rig.view()->cursorB()), b);
    // -1 stands for no selection and must not be cast: as a size_t it would become a huge index.
    const std::optional<std::size_t> expected =
        selected < 0 ? std::nullopt : std::optional<std::size_t>(selected);
    QCOMPARE(rig.view()->selectedSignal(), expected);
}

void AnyFileTest::pageDownAndUpScrollTheLanes() {
    // The five named signals and 120 padding ones make 125, numbered 0 to 124.
    Rig rig(SimulatorFile(120));
    QScrollBar* bar = rig.view()->verticalBar();
    // More than one page of scrolling must be left, or the first Page Down would be cut short and
    // the next check would fail for the wrong reason.
    QVERIFY(bar->maximum() > bar->pageStep());
    QCOMPARE(bar->value(), 0);
    QTest::keyClick(rig.view(), Qt::Key_PageDown);
    QCOMPARE(bar->value(), bar->pageStep());
    QTest::keyClick(rig.view(), Qt::Key_PageDown);
    // The second page may reach the end, so the lesser of the two positions is expected.
    QCOMPARE(bar->value(), std::min(bar->maximum(), 2 * bar->pageStep()));
    QTest::keyClick(rig.view(), Qt::Key_PageUp);
    QTest::keyClick(rig.view(), Qt::Key_PageUp);
    QCOMPARE(bar->value(), 0);
    // Down past the lanes in view scrolls the selected one into view.
    for (int i = 0; i < 125; ++i) {
        // The first press selects signal 0, so 125 presses end on signal 124, the last one.
        QTest::keyClick(rig.view(), Qt::Key_Down);
    }
    QCOMPARE(rig.view()->selectedSignal(), std::optional<std::size_t>(124));
    // The last lane can be in view only with the bar at its end.
    QCOMPARE(bar->value(), bar->maximum());
}

namespace {

// Boxes that merely touch do not overlap, because both comparisons are strict; a box without width
// overlaps nothing.
bool Overlap(const scope::TextBox& x, const scope::TextBox& y) {
    return x.width > 0 && y.width > 0 && x.left < y.Right() && y.left < x.Right();
}

// Every lane's label and values at the cursors lie apart, inside the label column; each value's
// box holds its whole text when the text takes no more than a quarter of the column.
void CheckLabelRows(const WaveformView* view) {
    // Measured in the view's own font. The checks in this helper return from the helper alone, but
    // QTest still marks the calling test as failed.
    const QFontMetrics metrics = view->fontMetrics();
    for (std::size_t row = 0; row < view->rows().size(); ++row) {
        // Headings are rows too, but they have no signal and so no value to lay out.
        if (view->rows()[row].kind != scope::Row::Kind::Lane) {
            continue;
        }
        const scope::LabelRowLayout layout = view->labelRowLayout(row);
        // A value box must be there exactly when its cursor is set. The loop below relies on it:
        // it reads the cursor's time after testing only the box.
        QCOMPARE(layout.a.has_value(), view->cursor().has_value());
        QCOMPARE(layout.b.has_value(), view->cursorB().has_value());
        std::vector<scope::TextBox> boxes{layout.label};
        const std::size_t signal = view->rows()[row].signal;
        for (const auto& [box, at] :
             {std::pair{layout.a, view->cursor()}, std::pair{layout.b, view->cursorB()}}) {
            if (!box) {
                continue;
            }
            boxes.push_back(*box);
            const int wanted = metrics.horizontalAdvance(view->valueText(signal, *at));
            // Multiplied rather than divided, so no rounding enters: at a column of 200 pixels, a
            // text of 50 must be whole and one of 51 may be cut.
            if (wanted * 4 <= view->labelWidth()) {
                QVERIFY2(box->width >= wanted,
                         qPrintable(view->valueText(signal, *at) + QStringLiteral(" is cut")));
            }
        }
        // Compares each pair once. With both cursors set there are three boxes, the label and two
        // values, and so three pairs.
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            QVERIFY(boxes[i].left >= 0 && boxes[i].Right() <= view->labelWidth());
            for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                QVERIFY2(!Overlap(boxes[i], boxes[j]),
                         qPrintable(QString::fromStdString(view->rows()[row].label)));
            }
        }
    }
}

}  // namespace

void AnyFileTest::readoutsNeverCoverEachOtherOrTheLabels_data() {
    QTest::addColumn<qint64>("a");  // -1: unset
    QTest::addColumn<qint64>("b");
    QTest::addColumn<int>("labelWidth");
    QTest::newRow("A alone") << qint64{500} << qint64{-1} << scope::kLabelWidth;
    QTest::newRow("B alone") << qint64{-1} << qint64{500} << scope::kLabelWidth;
    // At 500 the bus holds A5, at 750 the partly unknown xxxxxz01.
    QTest::newRow("A on a hex value, B on an unknown one")
        << qint64{500} << qint64{750} << scope::kLabelWidth;
    // 450 and 600 both lie between the real's changes at 400 and 800, so 12345.678 has to find
    // room twice in one row.
    QTest::newRow("the real's long value at both")
        << qint64{450} << qint64{600} << scope::kLabelWidth;
    QTest::newRow("the narrowest column") << qint64{500} << qint64{750} << scope::kLeastLabelWidth;
    QTest::newRow("a wide column") << qint64{500} << qint64{750} << 400;
}

void AnyFileTest::readoutsNeverCoverEachOtherOrTheLabels() {
    QFETCH(qint64, a);
    QFETCH(qint64, b);
    QFETCH(int, labelWidth);
    Rig rig;
    rig.view()->setLabelWidth(labelWidth);
    // Confirms that the width was taken as asked; one held to a limit would test another case than
    // the row names.
    QCOMPARE(rig.view()->labelWidth(), labelWidth);
    // -1 leaves the cursor unset; cast to uint64_t it would be an enormous time.
    if (a >= 0) {
        rig.view()->setCursorAt(WaveformView::Cursor::A, static_cast<uint64_t>(a));
    }
    if (b >= 0) {
        rig.view()->setCursorAt(WaveformView::Cursor::B, static_cast<uint64_t>(b));
    }
    CheckLabelRows(rig.view());
}

void AnyFileTest::theLabelColumnWidensByDraggingItsEdge() {
    Rig rig;
    WaveformView* view = rig.view();
    // Row 0 is the heading, so signal 4, the long-named wire, stands on row 5.
    const std::size_t longRow = 5;
    QCOMPARE(view->rows()[longRow].label,
             std::string("testbench_handshake_acknowledge_from_the_device_model"));
    const QPoint onLabel(20, view->rowPlaces()[longRow].top + 4);
    // The tooltip is there to give the whole name while the label is cut; once the label fits,
    // further down, it must be empty.
    QVERIFY(view->labelRowLayout(longRow).labelCut);
    QCOMPARE(view->toolTipAt(onLabel),
             QStringLiteral("testbench_handshake_acknowledge_from_the_device_model"));
    // Taken before the drag: widening the column should cost the waveform pixels but leave the
    // time it shows alone.
    const int waveformWidth = view->timeView().Width();
    const double span = view->timeView().SpanNs();
    // Over the edge the mouse pointer says it can be dragged; no cursor of the diagram moves.
    const QPoint edge(scope::kLabelWidth, onLabel.y());
    // Sent by hand with no button held, so that it is a hover and not yet a drag.
    QMouseEvent hover(QEvent::MouseMove, QPointF(edge), view->mapToGlobal(QPointF(edge)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &hover);
    // Qualified because the view's own cursor() is the time of cursor A and hides QWidget's mouse
    // pointer of the same name.
    QCOMPARE(view->QWidget::cursor().shape(), Qt::SplitHCursor);
    QVERIFY(!view->cursor());
    // Pressed on the edge and dragged right, with the button held.
    QTest::mousePress(view, Qt::LeftButton, {}, edge);
    const QPointF to(scope::kLabelWidth + 300, onLabel.y());
    // In a move event the first button argument is NoButton and the second holds what is pressed;
    // the held left button is what makes this a drag.
    QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, {}, to.toPoint());
    QCOMPARE(view->labelWidth(), scope::kLabelWidth + 300);
    // The 300 pixels gained by the column are taken from the waveform, while the span below stays,
    // so each pixel covers more time.
    QCOMPARE(view->timeView().Width(), waveformWidth - 300);
    QCOMPARE(view->timeView().SpanNs(), span);
    QVERIFY2(!view->cursor(), "a drag of the edge places no cursor");
    QVERIFY(!view->labelRowLayout(longRow).labelCut);
    QVERIFY(view->toolTipAt(onLabel).isEmpty());
    // The waveform keeps its least width however far the edge goes.
    view->setLabelWidth(view->width());
    // The expected least width is 200 pixels, less the room that the vertical scroll bar may take.
    QVERIFY(view->timeView().Width() >= 200 - view->verticalBar()->width());
    // The other limit: a column of no width is held at the least one.
    view->setLabelWidth(0);
    QCOMPARE(view->labelWidth(), scope::kLeastLabelWidth);
}

void AnyFileTest::aBusLanesRadixIsChosenInItsMenu_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("at500");  // the bus's value 10100101
    QTest::addColumn<QString>("at750");  // xxxxz01
    // Each hex digit covers four bits. 10100101 gives A and 5. In xxxxxz01 the upper four are all
    // x and give a small x; the lower four, xz01, are only partly unknown and give a capital X.
    QTest::newRow("hex") << QStringLiteral("radixHex") << QStringLiteral("A5")
                         << QStringLiteral("xX");
    // 10100101 is 128 + 32 + 4 + 1 = 165. A decimal number has no digit for one unknown bit, so a
    // single x stands for the whole value.
    QTest::newRow("decimal") << QStringLiteral("radixDecimal") << QStringLiteral("165")
                             << QStringLiteral("x");
    // The top bit is set, so the eight bits read as 165 - 256 = -91. The action's name is spelled
    // exactly as the menu's object name.
    QTest::newRow("signed decimal")
        << QStringLiteral("radixSigneddecimal") << QStringLiteral("-91") << QStringLiteral("x");
    // One character a bit, which shows the x filled in on the left of the file's shorter bxz01.
    QTest::newRow("binary") << QStringLiteral("radixBinary") << QStringLiteral("10100101")
                            << QStringLiteral("xxxxxz01");
    // A5 lies above the printable ASCII characters and shows as a dot; a value with unknown bits
    // shows as a question mark.
    QTest::newRow("ascii") << QStringLiteral("radixASCII") << QStringLiteral(".")
                           << QStringLiteral("?");
}

void AnyFileTest::aBusLanesRadixIsChosenInItsMenu() {
    QFETCH(QString, action);
    QFETCH(QString, at500);
    QFETCH(QString, at750);
    Rig rig;
    WaveformView* view = rig.view();
    // Rows count the heading and signals do not: the bus is row 2 but signal 1, hence the lookup.
    const std::size_t busRow = 2;
    const std::size_t bus = view->rows()[busRow].signal;
    // Hexadecimal is where a bus starts, so the row that picks hex checks that choosing it again
    // changes nothing.
    QCOMPARE(view->valueText(bus, 500), QStringLiteral("A5"));
    // A wire has no radix to choose.
    QVERIFY(view->laneMenu(1)->findChild<QMenu*>(QStringLiteral("radixMenu")) == nullptr);
    {
        // The menu is owned here and its actions die with it, so they are used inside this block
        // only; the check after it asks for a new menu.
        const std::unique_ptr<QMenu> menu = view->laneMenu(busRow);
        auto* radix = menu->findChild<QMenu*>(QStringLiteral("radixMenu"));
        QVERIFY(radix != nullptr);
        QVERIFY(menu->findChild<QAction*>(QStringLiteral("radixHex"))->isChecked());
        auto* item = menu->findChild<QAction*>(action);
        QVERIFY2(item != nullptr, qPrintable(action));
        item->trigger();
    }
    QCOMPARE(view->valueText(bus, 500), at500);
    QCOMPARE(view->valueText(bus, 750), at750);
    // The menu shows the choice next time, and the status bar's reading follows it.
    QVERIFY(view->laneMenu(busRow)->findChild<QAction*>(action)->isChecked());
    view->setCursorAt(WaveformView::Cursor::A, 500);
    const QString levels =
        rig.window.findChild<QLabel*>(QStringLiteral("cursorReadout"))->toolTip();
    // The trailing space ends the match, so a longer value that merely begins with the expected
    // text does not pass.
    QVERIFY2(levels.contains(QStringLiteral("bus[7:0]=") + at500 + QLatin1Char(' ')),
             qPrintable(levels));
    // Other lanes keep theirs.
    QCOMPARE(view->valueText(3, 500), QStringLiteral("42"));
}

void AnyFileTest::anIntegerReadsInDecimalAndARealInFull() {
    Rig rig;
    WaveformView* view = rig.view();
    // Row 4 is the integer, signal 3: the radix and value calls below take the signal, laneMenu()
    // the row.
    QCOMPARE(view->rows()[4].label, std::string("count"));
    QCOMPARE(view->radixes().at(3), scope::Radix::Decimal);
    QCOMPARE(view->valueText(3, 500), QStringLiteral("42"));
    // 900 lies after the change at 700: all 32 bits but the lowest are set, which is 2^32 - 2
    // unsigned and, below, -2 signed.
    QCOMPARE(view->valueText(3, 900), QStringLiteral("4294967294"));
    QVERIFY(view->laneMenu(4)->findChild<QAction*>(QStringLiteral("radixDecimal"))->isChecked());
    view->setRadix(3, scope::Radix::SignedDecimal);
    QCOMPARE(view->valueText(3, 900), QStringLiteral("-2"));
    QCOMPARE(view->valueText(2, 500), QStringLiteral("12345.678"));
    // The file writes this value as 1e-3; the readout gives it as a plain decimal.
    QCOMPARE(view->valueText(2, 900), QStringLiteral("0.001"));
}

void AnyFileTest::xIsAHatchedBandAndZALineAtMidLevel() {
    // A wire and a bus: low, unknown from 200 ps, not driven from 500 ps, high from 800 ps.
    Rig rig(
        "$timescale 1 ps $end\n$scope module tb $end\n$var wire 1 ! w $end\n"
        "$var wire 4 # b [3:0] $end\n$upscope $end\n$enddefinitions $end\n"
        "#0 0! b0000 #\n#200 x! bxxxx #\n#500 z! bzzzz #\n#800 1! b1111 #\n#1000\n");
    // The changes make four spans, low, x, z and high. The columns looked at, 350, 650 and 900,
    // are the middles of the last three, well away from the edges' own strokes.
    WaveformView* view = rig.view();
    const QImage image = view->grab().toImage();
    const std::vector<scope::RowPlace> places = view->rowPlaces();
    const auto xOf = [view](double t) {
        return view->labelWidth() + static_cast<int>(std::lround(view->timeView().XAt(t)));
    };
    // Row 0 is the heading; the wire and the bus must pass the same checks.
    for (const std::size_t row : {std::size_t{1}, std::size_t{2}}) {
        const scope::RowPlace& place = places[row];
        // Halfway between the two level lines, where an undriven line is drawn.
        const int mid = (scope::HighY(place) + scope::LowY(place)) / 2;
        const QString lane = QString::fromStdString(view->rows()[row].label);
        // x: the hatched band between the level lines, no mid line.
        const int x = xOf(350);
        QVERIFY2(image.pixelColor(x, scope::HighY(place)) == WaveformView::kUnknown,
                 qPrintable(lane));
        QVERIFY2(image.pixelColor(x, scope::LowY(place)) == WaveformView::kUnknown,
                 qPrintable(lane));
        QCOMPARE(scopetest::PixelsInColumn(image, x, place, WaveformView::kFloating), 0);
        // z: one line at mid level, nothing of the band.
        const int z = xOf(650);
        QCOMPARE(image.pixelColor(z, mid), WaveformView::kFloating);
        // Exactly one pixel: the line is one pixel thick, and a band or an edge in this column
        // would give more or none.
        QCOMPARE(scopetest::PixelsInColumn(image, z, place, WaveformView::kFloating), 1);
        QCOMPARE(scopetest::PixelsInColumn(image, z, place, WaveformView::kUnknown), 0);
        QCOMPARE(scopetest::PixelsInColumn(image, z, place, WaveformView::kTrace), 0);
        // A level again after them.
        QCOMPARE(scopetest::PixelsInColumn(image, xOf(900), place, WaveformView::kFloating), 0);
    }
    // The readouts tell them apart too.
    QCOMPARE(view->valueText(0, 350), QStringLiteral("x"));
    QCOMPARE(view->valueText(0, 650), QStringLiteral("z"));
    QCOMPARE(view->valueText(1, 350), QStringLiteral("x"));
    QCOMPARE(view->valueText(1, 650), QStringLiteral("z"));
    // Going from x to z is a change the edge keys stop at.
    QTest::keyClick(view, Qt::Key_Down);
    // The wire changes at 200, 500 and 800. Two steps end at 500; if going from x to z were not
    // counted, the second would end at 800.
    QTest::keyClicks(view, QStringLiteral("]]"));
    QCOMPARE(view->cursor(), std::optional<uint64_t>(500));
}

void AnyFileTest::goToTimeTakesAnyUnit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("a");  // -1: refused
    QTest::addColumn<QString>("says");
    QTest::newRow("picoseconds") << QStringLiteral("650 ps") << qint64{650} << QString();
    // 0.3 ns is 300 ticks of 1 ps, so a fraction of a larger unit must come out as a whole tick.
    QTest::newRow("nanoseconds on picosecond ticks")
        << QStringLiteral("0.3ns") << qint64{300} << QString();
    QTest::newRow("a bare number counts ticks")
        << QStringLiteral("420") << qint64{420} << QString();
    // 1 ns is tick 1000: the end belongs to the recording and is accepted.
    QTest::newRow("the end itself") << QStringLiteral("1 ns") << qint64{1000} << QString();
    QTest::newRow("an unknown unit is reported")
        << QStringLiteral("5 parsecs") << qint64{-1} << QStringLiteral("is no unit of time");
    // 2 ns is tick 2000, twice the length of the file.
    QTest::newRow("past the end is reported")
        << QStringLiteral("2 ns") << qint64{-1} << QStringLiteral("after the recording's end");
}

void AnyFileTest::goToTimeTakesAnyUnit() {
    QFETCH(QString, text);
    QFETCH(qint64, a);
    QFETCH(QString, says);
    Rig rig;
    // A reference, so the checks below see the view as it is then; `start` is a copy of where it
    // stood before.
    const scope::TimeView& time = rig.view()->timeView();
    QTest::keyClicks(rig.view(), QStringLiteral("++"));  // 250 ps shown
    const double start = time.StartNs();
    // Through Ctrl+G and its dialog, answered with the text.
    int asked = 0;
    // Replaces the dialog's question with a fixed answer, so nothing waits for a user; the count
    // shows that it was asked once.
    rig.window.setTimeAsker([&] {
        ++asked;
        return text;
    });
    // Sent to the window, not to the view as the other keys are.
    QTest::keyClick(&rig.window, Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(asked, 1);
    // A refused text gives one report and changes nothing: no cursor is set and the view keeps its
    // start.
    if (a < 0) {
        QCOMPARE(rig.reports.size(), std::size_t{1});
        QVERIFY2(rig.reports[0].contains(says), qPrintable(rig.reports[0]));
        QVERIFY(!rig.view()->cursor());
        QCOMPARE(time.StartNs(), start);
        return;
    }
    QVERIFY(rig.reports.empty());
    QCOMPARE(Read(rig.view()->cursor()), a);
    // In the middle of the view, as near as the recording's ends allow.
    QCOMPARE(time.StartNs(), std::clamp(static_cast<double>(a) - 125, 0.0, 750.0));
    QCOMPARE(time.SpanNs(), 250.0);
}

void AnyFileTest::zoomToABShowsTheSpanBetweenTheCursors_data() {
    QTest::addColumn<qint64>("a");  // -1: unset
    QTest::addColumn<qint64>("b");
    QTest::addColumn<bool>("byMenu");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("span");
    QTest::newRow("A before B") << qint64{200} << qint64{700} << false << 200.0 << 500.0;
    // The earlier cursor gives the start, whichever of the two it is.
    QTest::newRow("B before A") << qint64{700} << qint64{200} << false << 200.0 << 500.0;
    QTest::newRow("from the menu") << qint64{300} << qint64{450} << true << 300.0 << 150.0;
    QTest::newRow("B unset leaves the view") << qint64{200} << qint64{-1} << false << 0.0 << 1000.0;
    // Two cursors at one time enclose nothing, and a span of 0 could not be drawn.
    QTest::newRow("both at one time leaves the view")
        << qint64{300} << qint64{300} << false << 0.0 << 1000.0;
    // Four ticks are less than the view can show, so it opens to its least span, still starting at
    // 0.
    QTest::newRow("closer than the least span shows the least")
        << qint64{0} << qint64{4} << false << 0.0 << scope::TimeView::kMinSpanNs;
}

void AnyFileTest::zoomToABShowsTheSpanBetweenTheCursors() {
    QFETCH(qint64, a);
    QFETCH(qint64, b);
    QFETCH(bool, byMenu);
    QFETCH(double, start);
    QFETCH(double, span);
    Rig rig;
    if (b >= 0) {
        rig.view()->setCursorAt(WaveformView::Cursor::B, static_cast<uint64_t>(b));
    }
    if (a >= 0) {
        rig.view()->setCursorAt(WaveformView::Cursor::A, static_cast<uint64_t>(a));
    }
    // The menu action and the key must lead to the same view.
    if (byMenu) {
        rig.child("actionZoomToCursors")->trigger();
    } else {
        QTest::keyClick(rig.view(), Qt::Key_Z);
    }
    QCOMPARE(rig.view()->timeView().StartNs(), start);
    QCOMPARE(rig.view()->timeView().SpanNs(), span);
    // The cursors stay where they were.
    QCOMPARE(Read(rig.view()->cursor()), a);
    QCOMPARE(Read(rig.view()->cursorB()), b);
}

void AnyFileTest::markersAreDroppedListedAndShown() {
    Rig rig;
    WaveformView* view = rig.view();
    QMenu* list = rig.window.markerMenu();
    // Without cursor A there is nowhere to drop one.
    QTest::keyClick(view, Qt::Key_M);
    QVERIFY(view->markers().List().empty());
    // The action that clears markers is disabled while there are none.
    QVERIFY(!rig.child("actionClearMarkers")->isEnabled());
    view->setCursorAt(WaveformView::Cursor::A, 700);
    QTest::keyClick(view, Qt::Key_M);
    view->setCursorAt(WaveformView::Cursor::A, 400);
    rig.child("actionDropMarker")->trigger();
    // Names count in the order of dropping and the list goes by time: M1 was dropped first, at
    // 700, yet stands after M2 at 400.
    QCOMPARE(view->markers().List(), (std::vector<scope::Marker>{{"M2", 400}, {"M1", 700}}));
    // Listed in order of time, with their times.
    auto* second = list->findChild<QAction*>(QStringLiteral("markerM1"));
    QVERIFY(second != nullptr);
    QCOMPARE(second->text(), QStringLiteral("M1  700 ps"));
    QCOMPARE(list->findChild<QAction*>(QStringLiteral("markerM2"))->text(),
             QStringLiteral("M2  400 ps"));
    // Compared by position in the menu, since finding both entries says nothing of their order.
    QVERIFY(list->actions().indexOf(list->findChild<QAction*>(QStringLiteral("markerM2"))) <
            list->actions().indexOf(second));
    // A click on one goes to it.
    QTest::keyClicks(view, QStringLiteral("++"));
    second->trigger();
    QCOMPARE(Read(view->cursor()), qint64{700});
    // Two presses of + show 250 ticks, so a view centred on 700 starts at 575.
    QCOMPARE(view->timeView().StartNs(), 700.0 - 125);
    // Drawn as a dotted line down the lanes where it stands, not where none is.
    view->setCursorAt(WaveformView::Cursor::A, 620);
    const QImage image = view->grab().toImage();
    const scope::RowPlace lanes = rig.lanes();
    // A dotted line leaves gaps, so a number of pixels is asked for and not the full height. 660
    // is also in view, between 575 and 825, but has neither a marker nor the cursor.
    QVERIFY(scopetest::PixelsInColumn(image, rig.xOf(700), lanes, WaveformView::kMarker) > 20);
    QCOMPARE(scopetest::PixelsInColumn(image, rig.xOf(660), lanes, WaveformView::kMarker), 0);
    rig.child("actionClearMarkers")->trigger();
    QVERIFY(view->markers().List().empty());
    QVERIFY(list->findChild<QAction*>(QStringLiteral("markerM1")) == nullptr);
    // A file opened anew starts without markers.
    view->setCursorAt(WaveformView::Cursor::A, 100);
    QTest::keyClick(view, Qt::Key_M);
    // Even the same path counts as a new file here.
    QVERIFY(rig.window.openFile(rig.window.currentFile()));
    QVERIFY(view->markers().List().empty());
}

void AnyFileTest::handshakeMarksHideAndTheBytesPanelShowsOnlyForThePrinter() {
    {
        // Nor is there one before any file is open.
        scopetest::NoCapturer capturer;
        // A window of its own, with no file open; the Rig below would already have opened one.
        ScopeWindow empty{capturer};
        empty.show();
        QVERIFY(QTest::qWaitForWindowExposed(&empty));
        QVERIFY(!empty.findChild<QDockWidget*>(QStringLiteral("byteDock"))->isVisible());
    }
    Rig rig;
    auto* dock = rig.child<QDockWidget>("byteDock");
    QVERIFY2(!dock->isVisible(), "a simulator's file has no printer bytes to list");
    // SCOPE_TEST_DATA is a string literal, joined to the file's name when compiled. This recording
    // does have printer bytes and marks.
    QVERIFY(rig.window.openFile(QStringLiteral(SCOPE_TEST_DATA "/short-strobe.vcd")));
    QVERIFY(dock->isVisible());
    WaveformView* view = rig.view();
    QVERIFY(!view->marks().empty());
    // The span is set first and then centred, so the column at 6000 ends up in the middle of the
    // 2000 shown.
    view->timeView().ShowSpan(2000);
    view->timeView().CenterOn(6000);
    // Draws the view anew at each call, so each count shows the state of the toggle at that
    // moment.
    const auto marked = [&] {
        return scopetest::PixelsInColumn(view->grab().toImage(), rig.xOf(6000), rig.lanes(),
                                         WaveformView::kMark);
    };
    QAction* toggle = rig.child("actionHandshakeMarks");
    QVERIFY(toggle->isChecked());
    // Without marks drawn here first, the count of 0 after the toggle would prove nothing.
    QVERIFY(marked() > 0);
    toggle->trigger();
    QVERIFY(!view->marksShown());
    QCOMPARE(marked(), 0);
    // The faults are still listed.
    QVERIFY(!view->marks().empty());
    toggle->trigger();
    QVERIFY(marked() > 0);
    QVERIFY(rig.window.openFile(QString::fromStdString((rig.dir / "sim.vcd").string())));
    QVERIFY(!dock->isVisible());
}

void AnyFileTest::theTimeBarFollowsTheViewAndMovesIt() {
    Rig rig;
    WaveformView* view = rig.view();
    QScrollBar* bar = view->timeBar();
    QVERIFY(bar->isVisible());
    // Both positions are taken in the window's coordinates; in their own, each widget starts at 0.
    QVERIFY2(bar->mapTo(&rig.window, QPoint(0, 0)).y() >=
                 view->mapTo(&rig.window, QPoint(0, view->height())).y(),
             "the bar lies under the diagram");
    // repaint() draws at once, where update() would wait for the event loop, so the bar is read
    // after the view has been drawn.
    view->repaint();
    QVERIFY2(!bar->isEnabled(), "the whole file is shown: nowhere to scroll");
    QTest::keyClick(view, Qt::Key_Plus);  // 250 to 750 of 1000
    view->repaint();
    QVERIFY(bar->isEnabled());
    // The bar stands for the whole file in kBarSteps steps: 500 of 1000 ticks make a page of half
    // of them, and a start at 250 a value of a quarter.
    QCOMPARE(bar->pageStep(), scope::kBarSteps / 2);
    QCOMPARE(bar->value(), scope::kBarSteps / 4);
    bar->setValue(bar->maximum());
    // The bar's end is the last start that still fills the view: 1000 - 500 = 500.
    QCOMPARE(view->timeView().StartNs(), 500.0);
    QCOMPARE(view->timeView().SpanNs(), 500.0);
    bar->setValue(0);
    QCOMPARE(view->timeView().StartNs(), 0.0);
    // An arrow of the bar pans a tenth of the view, as the Right key does.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // A tenth of 500 ticks is 50. The bar moves in whole steps, so the start may miss that by a
    // rounding, hence the tolerance.
    QVERIFY2(std::abs(view->timeView().StartNs() - 50) < 0.01,
             qPrintable(QString::number(view->timeView().StartNs())));
    // The keys move the bar.
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    view->repaint();
    // A whole view on from 50 would start at 550; it is held at 500, which is the end of the bar.
    QCOMPARE(bar->value(), bar->maximum());
}

void AnyFileTest::aLaneDraggedByItsLabelMovesToWhereItIsDropped() {
    Rig rig;
    WaveformView* view = rig.view();
    // The first five characters tell the rows apart and keep the expected orders short; "Signa" is
    // the heading, row 0.
    const auto labels = [view] {
        QStringList names;
        for (const scope::Row& row : view->rows()) {
            names << QString::fromStdString(row.label).left(5);
        }
        return names.join(QLatin1Char(' '));
    };
    QCOMPARE(labels(), QStringLiteral("Signa clk bus[7 vref count testb"));
    const double start = view->timeView().StartNs();
    // The lane takes the place of the one it is dropped on, and those between move up: clk ends on
    // row 3, the bus and vref on rows 1 and 2.
    rig.drag(rig.labelOf(1), rig.labelOf(3));  // clk down onto vref
    QCOMPARE(labels(), QStringLiteral("Signa bus[7 vref clk count testb"));
    QCOMPARE(view->timeView().StartNs(), start);
    QVERIFY2(!view->cursor(), "a drag places no cursor");
    // Upwards the others move down instead, and the dragged lane again lands on the very row it
    // was dropped on.
    rig.drag(rig.labelOf(5), rig.labelOf(1));  // the last one up to the top
    QCOMPARE(labels(), QStringLiteral("Signa testb bus[7 vref clk count"));
    // Dropped on the heading, it stops at the group's first row.
    rig.drag(rig.labelOf(3), rig.labelOf(0));
    QCOMPARE(labels(), QStringLiteral("Signa vref testb bus[7 clk count"));
    // The moved lanes keep their signals: the readout follows the rows.
    QCOMPARE(view->rows()[1].signal, std::size_t{2});
    // A click on a label still only selects its line.
    QTest::mouseClick(view, Qt::LeftButton, {}, rig.labelOf(4));
    // Row 4 is clk by now, so the selection reads signal 0: it holds the signal, not the row.
    QCOMPARE(view->selectedSignal(), std::optional<std::size_t>(0));
    QCOMPARE(labels(), QStringLiteral("Signa vref testb bus[7 clk count"));
}

void AnyFileTest::theOverviewShowsWhereTheChangesAreAndGoesWhereClicked() {
    Rig rig;
    WaveformView* view = rig.view();
    auto* strip = rig.child<scope::OverviewStrip>("overview");
    QVERIFY(strip->isVisible());
    const int width = strip->width();
    // The strip spreads the whole file over its width, so a tick's column is its share of 1000
    // ticks.
    const auto columnOf = [width](double tick) {
        return static_cast<int>(std::lround(tick / 1000 * width));
    };
    // Changes at 400, 700 and 800 ps of 1000: shaded there, not where nothing changes.
    const QImage image = strip->grab().toImage();
    const int mid = strip->height() / 2;
    for (const double busy : {400.0, 700.0, 800.0}) {
        // Held inside the image. The column to the left is accepted too, since the strip may round
        // a change to either side.
        const int x = std::min(columnOf(busy), width - 1);
        const bool shaded = image.pixelColor(x, mid) != WaveformView::kBackground ||
                            image.pixelColor(std::max(0, x - 1), mid) != WaveformView::kBackground;
        QVERIFY2(shaded, qPrintable(QString::number(busy)));
    }
    for (const double quiet : {100.0, 250.0, 550.0}) {
        // 100 and 250 come before the first change and 550 lies between 400 and 700, each far from
        // a shaded column.
        QCOMPARE(image.pixelColor(columnOf(quiet), mid), WaveformView::kBackground);
    }
    // The frame is the span shown, and follows the keys.
    QCOMPARE(strip->frame(), std::make_pair(0, width - 1));
    QTest::keyClicks(view, QStringLiteral("++"));  // 375 to 625
    view->repaint();
    QCOMPARE(strip->frame(), std::make_pair(columnOf(375), columnOf(625)));
    // A click goes there.
    const int x = columnOf(800);
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(x, mid));
    // The click fell on a whole pixel, so its time is asked of the strip rather than taken as
    // exactly 800. Centred near 800 the view starts near 675, inside the limits of 0 and 750.
    QCOMPARE(view->timeView().StartNs(), std::clamp(strip->timeAt(x) - 125, 0.0, 750.0));
    QCOMPARE(view->timeView().SpanNs(), 250.0);
}

// Supplies main() with the application object that widgets need. The moc file is included after it
// because a class with Q_OBJECT in a .cpp file needs its generated code in the same file.
QTEST_MAIN(AnyFileTest)
#include "anyfile_test.moc"
