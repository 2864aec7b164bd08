// pinscope's window under QTest, offscreen: files in and out, the wheel, the drag, the cursor,
// and the live capture on a capturer of the test's own that plays a recording into the window.
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QWheelEvent>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "capture/vcd.h"
#include "kittest/as_account.h"
#include "kittest/temp_dir.h"
#include "lanes.h"
#include "measure.h"
#include "portio/portio.h"
#include "readout.h"
#include "scopewindow.h"
#include "selftest/selftest.h"
#include "waveformtest.h"
#include "waveformview.h"

using scope::ScopeWindow;
using scope::WaveformView;

namespace {

// Plays a recording into the window as the engine would: Begin and the changes at Start, the end
// at Stop. A refusal ends the recording at once with the reason, as a port that cannot be read.
class ScriptedCapturer : public scope::Capturer {
public:
    // An empty answer means the trigger can be used. One fixed spelling is refused, which gives
    // the tests a way into the window's rejection path, and each trigger asked about is kept in
    // `checked`.
    std::string CheckTrigger(const std::string& trigger) override {
        checked.push_back(trigger);
        return trigger == "nowhere=1" ? "no line is named \"nowhere\"" : "";
    }
    // Keeps what the window asked for before it looks at the refusal, so a refused start still
    // leaves an entry in starts, dataIns and pres. Without a refusal it returns with the recording
    // open, and nothing more arrives until Stop or the test itself adds to it.
    void Start(const scope::CaptureChoice& choice, scope::LiveTrace& into) override {
        starts.emplace_back(choice.base, choice.trigger);
        dataIns.push_back(choice.dataIn);
        pres.push_back(choice.preSeconds);
        // The trace belongs to the caller. Keeping its address lets Stop finish it, and lets tests
        // add further changes, gaps and straddles while the capture runs.
        live = &into;
        // The trace ends without a Begin, and `running` stays false, so a later Stop finds nothing
        // to do.
        if (!refusal.empty()) {
            into.End(refusal);
            return;
        }
        running = true;
        // Bit 0 of the level word is nStrobe and bit 1 is D0. The recording starts with nStrobe
        // high, D0 rises at 1 µs, and nStrobe falls at 2 µs while D0 is high, which decodes as the
        // byte 0x01 at 2000 ns.
        into.Begin(capture::PortSignalNames(),
                   {"port " + std::to_string(choice.base), "access sim"}, 0b1);
        into.Add(1000, 0b11);
        into.Add(2000, 0b10);
        // These figures come back in the status bar as "2.5 k samples/s, longest gap 400 ns" in
        // theStatusBarShowsTheCapturesLongestGap.
        into.Progress(2500, 400);
    }
    // The guard makes a second Stop harmless, and also one before a successful Start, when `live`
    // may still be null. The recording is stretched from its last change at 2000 ns to 5000 ns,
    // gets its gap note, and ends with an empty reason, which stands for an ordinary end.
    void Stop() override {
        if (running) {
            live->Extend(5000);
            live->Note("longest gap between samples 1500 ns");
            live->End({});
            running = false;
        }
    }
    bool Running() const override { return running; }

    std::vector<std::string> checked;
    // starts, dataIns and pres grow together, one entry for each Start, so the same index in all
    // three speaks of the same call.
    std::vector<std::pair<uint16_t, std::string>> starts;
    std::vector<bool> dataIns;
    std::vector<double> pres;
    // A test sets this before it starts a capture; while it is empty, Start plays the recording.
    std::string refusal;
    // Null until the first Start, so a test may use it only after starting a capture.
    scope::LiveTrace* live = nullptr;
    bool running = false;
};

// One message the window gave to its reporter, kept by Rig in the order the messages came.
struct Report {
    QString title;
    QString text;
};

// A port capture of 10 µs: D0 high from 2 to 6 µs, nStrobe low from 4 to 5 µs.
capture::Trace PortTrace() {
    capture::Trace trace;
    // A signal's bit in the level word is its index in this list: nStrobe is 0, D0 is 1, and D4 is
    // therefore 5. The tests that ask RowOf for a signal use the same numbers.
    trace.signals = capture::PortSignalNames();
    trace.comments = {"port 888"};
    const capture::SignalLevels strobe = 1U << 0;
    const capture::SignalLevels d0 = 1U << 1;
    // Each sample gives the levels from its time until the next one, and the last holds until
    // endNs. The edges of all lines together are at 2, 4, 5 and 6 µs, which the tests of the edge
    // keys count on.
    trace.samples = {
        {0, strobe}, {2000, strobe | d0}, {4000, d0}, {5000, strobe | d0}, {6000, strobe}};
    trace.endNs = 10'000;
    return trace;
}

// The world of one test: a scripted capturer, the window on it, the messages the window reported
// and a scratch folder. The capturer stands before the window because the window is built on a
// reference to it; members are destroyed in reverse order, so the capturer also outlives the
// window.
struct Rig {
    ScriptedCapturer capturer;
    ScopeWindow window{capturer};
    std::vector<Report> reports;
    kittest::TempDir dir{"pinscope"};

    Rig() {
        // Messages land in a list instead of before a user, so a test can count them and read
        // their title and text.
        window.setReporter([this](const QString& title, const QString& text) {
            reports.push_back({title, text});
        });
        // A fixed size keeps pixel positions comparable between tests. At this height the 22 rows
        // of a port capture fit without a scroll bar, which lanesThatDoNotFitScrollUnderTheRuler
        // checks before it shrinks the window.
        window.resize(1000, 700);
        window.show();
        // Pixel positions and grabbed pictures need the final layout, so the tests begin once the
        // window is exposed.
        if (!QTest::qWaitForWindowExposed(&window)) {
            qFatal("the window was not shown");
        }
    }
    // Builds a name in the scratch folder without touching the disk, so it serves for files still
    // to be written and for ones that must be missing.
    QString path(const char* name) const { return QString::fromStdString((dir / name).string()); }
    QString writeCapture(const char* name = "capture.vcd") const {
        QString file = path(name);
        capture::WriteVcd(PortTrace(), file.toStdString());
        return file;
    }
    WaveformView* view() const { return window.waveform(); }
    template <class T = QWidget>
    T* child(const char* name) const {
        // Looks the child up by type and object name. A missing one ends the whole test program,
        // so callers use the result without a null check, and renaming a widget in the window
        // shows up here by name.
        T* w = window.findChild<T*>(QString::fromUtf8(name));
        if (w == nullptr) {
            qFatal("no child %s", name);
        }
        return w;
    }
    QString readout() const { return child<QLabel>("cursorReadout")->text(); }
    QString delta() const { return child<QLabel>("deltaReadout")->text(); }
    // Every line's level at cursor A.
    QString levels() const { return child<QLabel>("cursorReadout")->toolTip(); }
    // The widget point of a time on a row (the row's middle).
    QPoint pointOf(double timeNs, std::size_t row) const {
        // The places are worked out from the rows and the height alone, without a scroll position.
        // For a view that is scrolled, take rowPlaces() from the view instead.
        const scope::RowPlace place = scope::PlaceRows(view()->rows(), view()->height())[row];
        return {xOf(timeNs), place.top + place.height / 2};
    }
    // The widget x of a time.
    int xOf(double timeNs) const {
        // The time view counts pixels from the right edge of the label column, so the column's
        // width is added. The time is rounded to the nearest pixel, and a click at this x can
        // therefore mean a time up to half a pixel away from the one given.
        return scope::kLabelWidth + static_cast<int>(std::lround(view()->timeView().XAt(timeNs)));
    }
    // Qt counts a wheel's turn in eighths of a degree, and 120 is one notch of a common mouse.
    // Positive notches zoom in over the waveform.
    void wheel(QPoint at, int notches) const {
        QWheelEvent event(at, view()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent returns after the widget has handled the event, so the caller can check the
        // new zoom at once.
        QApplication::sendEvent(view(), &event);
    }
    // Ends a live capture of the scripted recording, which leaves it unsaved.
    void recordLive() {
        // The scripted capturer needs no waiting: Start adds its changes before it returns, and
        // Stop ends the trace in the same call. The check at the end stops a test whose premise,
        // an unsaved capture, does not hold.
        window.startCapture();
        window.stopCapture();
        if (!window.hasUnsavedCapture()) {
            qFatal("the capture did not end unsaved");
        }
    }
    // Answers the file dialogs with these names in the test's folder ("" cancels) and keeps the
    // questions.
    std::vector<ScopeWindow::FileQuestion> questions;
    void answerFiles(std::vector<QString> names) {
        // The lambda owns its copy of the names and uses them up from the front, one for each
        // dialog, which is why it is mutable. The order of the names must match the order in which
        // the dialogs open.
        window.setFileChooser(
            [this, names = std::move(names)](const ScopeWindow::FileQuestion& question) mutable {
                // Kept before an answer is chosen, so a dialog that gets cancelled is recorded
                // too.
                questions.push_back(question);
                // Once the names have run out, each further dialog is cancelled instead of reading
                // past the end of the list.
                if (names.empty()) {
                    return QString();
                }
                const QString name = names.front();
                names.erase(names.begin());
                return name.isEmpty() ? QString() : path(name.toUtf8().constData());
            });
    }
    void drag(QPoint from, QPoint to) const { scopetest::Drag(view(), from, to); }
};

// Answers the unsaved-capture prompt, when one comes, with a button, from a timer: the prompt
// runs its own event loop, which the timer's ticks reach. Keeps the texts of the prompts shown.
class PromptAnswerer {
public:
    // Must be built before the command that brings the prompt: that command does not return until
    // the prompt is answered, so nothing after it could answer. The button given must be one the
    // prompt offers.
    explicit PromptAnswerer(QMessageBox::StandardButton answer) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A tick with no modal window, or with a different one on top, does nothing and the
            // next tick looks again. Another dialog is thus not answered by mistake.
            if (box == nullptr || box->objectName() != QStringLiteral("unsavedPrompt")) {
                return;
            }
            // Text and buttons are read before the click, since the click ends the prompt and its
            // box may be gone afterwards.
            texts.push_back(box->text());
            buttons = box->standardButtons();
            box->button(answer)->click();
        });
        timer_.start();
    }
    // One entry for each prompt answered, so an empty list shows that no question was asked.
    std::vector<QString> texts;
    QMessageBox::StandardButtons buttons;

private:
    QTimer timer_;
};

}  // namespace

// QtTest runs each private slot as a test, in the order declared here. A slot whose name ends in
// _data is no test of its own: it runs before its namesake and fills the table from which that
// test fetches one row per run. Each test builds its own Rig, so no window, folder or message
// passes from one to the next.
class WindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensAPortCaptureGroupedByRegister();
    void opensAFileOfAnotherToolInItsOrder();
    void aFileThatCannotBeReadIsReportedWithWhatToDo();
    void aForeignFileShowsItsBusAndRealAtTheCursor();
    void aPicosecondFileReadsInPicoseconds();
    void aForeignFileIsSavedAsItCame();
    void aThousandSignalsOpenAndScroll();
    void aCutFileIsShownWithAWarning();
    void theWheelZoomsAroundTheMouse();
    void aDragPansAndStopsAtTheStart();
    void aClickPlacesTheCursorAndTheLabelReadsTheLevels();
    void clicksPlaceTheCursorsSnappingToTheLanesEdges_data();
    void clicksPlaceTheCursorsSnappingToTheLanesEdges();
    void theStatusBarMeasuresFromAToB();
    void keysPlaceAndStepTheSelectedCursor_data();
    void keysPlaceAndStepTheSelectedCursor();
    void keysZoomPanFitAndFindTheTrigger();
    void upAndDownSelectTheLine();
    void aClickTakesTheKeysFromTheTriggerField();
    void theLabelMenuHidesMovesAndShowsTheLanes();
    void savingWritesWhatOpeningReadsBack();
    void anUnsavedCaptureIsOfferedForSavingBeforeItIsReplaced_data();
    void anUnsavedCaptureIsOfferedForSavingBeforeItIsReplaced();
    void nothingIsAskedWhenNothingIsUnsaved();
    void saveAsAddsTheExtensionAndStartsInTheFilesFolder_data();
    void saveAsAddsTheExtensionAndStartsInTheFilesFolder();
    void savingThroughALinkIsRefused();
    void savingWritesTheCapturesTickThroughANewFile();
    void aSaveRefusesWhatAnotherAccountPlanted_data();
    void aSaveRefusesWhatAnotherAccountPlanted();
    void echoedLanesAreGreyHatchedAndSayWhy();
    void theBytesLaneAndListShowWhatTheHostStrobed();
    void aLineFasterThanThePixelsIsASolidBarUntilZoomedIn();
    void aLineWithNoLevelIsABandThatReadsXAndIsSavedAsX();
    void aClickOnAListedByteShowsIt_data();
    void aClickOnAListedByteShowsIt();
    void brokenHandshakeRulesAreMarkedAtTheirEdges();
    void rulesTheRecordingCannotSeeAreNotJudgedAndSaySo_data();
    void rulesTheRecordingCannotSeeAreNotJudgedAndSaySo();
    void theBytesLaneShowsEveryBytesTextWhateverItsWidth();
    void bytesAreDecodedWhileTheCaptureRecords();
    void aStraddledByteIsMarkedInTheListTheLaneAndTheStatusBar_data();
    void aStraddledByteIsMarkedInTheListTheLaneAndTheStatusBar();
    void theStatusBarShowsTheCapturesLongestGap();
    void gapsAreShadedAcrossTheLanesAndSayHowLong();
    void gapsAreShadedWhereAPulseCouldHideAtTheZoom();
    void aFileWithMoreGapsThanAreKeptSaysSo();
    void lanesThatDoNotFitScrollUnderTheRuler();
    void exportWritesTheVisibleWaveformAsPng();
    void exportToAFolderThatIsNotThereIsReported();
    void exportReplacesAnEarlierFileOfItsOwn();
    void anExportRefusesWhatAnotherAccountPlanted_data();
    void anExportRefusesWhatAnotherAccountPlanted();
    void startAndStopRecordTheLiveCapture();
    void aTriggerThatIsNoTriggerIsReportedAndNothingStarts();
    void thePreTriggerTimeGoesToTheCaptureWithItsTrigger_data();
    void thePreTriggerTimeGoesToTheCaptureWithItsTrigger();
    void aPortThatRefusesIsReportedAndTheWindowIsReady();
    void theCommandsHaveTheirPlaces();
    void theStatusBarFitsTheDefaultWidth();
    void selfTestShowsEachPinPairOfThePlug();
    void selfTestWithoutAPlugSaysSoInsteadOfListingFailures();
    void selfTestOfAPortThatRefusesSaysWhy();
    void selfTestIsNotOfferedWhileCapturing();
};

void WindowTest::opensAPortCaptureGroupedByRegister() {
    Rig rig;
    QVERIFY(rig.window.openFile(rig.writeCapture()));
    // The samples went out through WriteVcd and came back through the window, so this covers the
    // way through the file as well as the display.
    QCOMPARE(rig.window.trace().samples, PortTrace().samples);
    QCOMPARE(rig.window.trace().endNs, 10'000U);
    QVERIFY(rig.window.windowTitle().startsWith(QStringLiteral("capture.vcd")));
    const auto& rows = rig.view()->rows();
    // Three register groups of 17 lanes, then the bytes decoded from them.
    QCOMPARE(rows.size(), std::size_t{22});
    // Lanes take rows 1 to 8 (data), 10 to 14 (status) and 16 to 19 (control), with headings at 0
    // and 9 among the rows between them, and the bytes come last at 21. Row numbers elsewhere in
    // these tests, such as kStrobeRow, rest on this order.
    QCOMPARE(rows[0].label, std::string("Data"));
    QCOMPARE(rows[1].label, std::string("D0 (pin 2)"));
    QCOMPARE(rows[16].label, std::string("nStrobe (pin 1)"));
    QCOMPARE(rows[21].kind, scope::Row::Kind::Bytes);
    // The whole recording is shown.
    QCOMPARE(rig.view()->timeView().StartNs(), 0.0);
    // The span equals endNs, so opening a file fits the whole recording into the view.
    QCOMPARE(rig.view()->timeView().SpanNs(), 10'000.0);
    QVERIFY(rig.child<QAction>("actionSave")->isEnabled());
    QVERIFY(rig.reports.empty());
}

void WindowTest::opensAFileOfAnotherToolInItsOrder() {
    Rig rig;
    // The folder's name is a string literal from the build, joined to the file name by the
    // compiler.
    QVERIFY(rig.window.openFile(QStringLiteral(CAPTURE_TEST_DATA "/sigrok-demo.vcd")));
    const auto& rows = rig.view()->rows();
    // One heading and four lanes: with names that are not the port's there are no register groups
    // and no bytes row, and the signals keep the file's order.
    QCOMPARE(rows.size(), std::size_t{5});
    QCOMPARE(rows[1].label, std::string("D0"));
    QCOMPARE(rows[4].label, std::string("D3"));
    QCOMPARE(rig.view()->timeView().SpanNs(), 64'000.0);
}

// A simulator's file: a wire, an 8-bit bus and a real on picosecond ticks.
const char* const kForeign =
    "$timescale 1 ps $end\n$scope module tb $end\n$var wire 1 ! clk $end\n"
    "$var wire 8 # bus [7:0] $end\n$var real 64 $ vref $end\n$upscope $end\n"
    "$enddefinitions $end\n#0 0! bx # r0 $\n#400 1! b10100101 # r3.5 $\n#700 bxz01 #\n"
    "#800 r1e-3 $ 0!\n#1000\n";

void WindowTest::aForeignFileShowsItsBusAndRealAtTheCursor() {
    Rig rig;
    const QString file = rig.path("sim.vcd");
    std::ofstream(file.toStdString()) << kForeign;
    QVERIFY(rig.window.openFile(file));
    QVERIFY(rig.window.showsRecording());
    QCOMPARE(rig.reports.size(), std::size_t{0});
    const auto& rows = rig.view()->rows();
    // One heading and the three signals clk, bus and vref, which stand in rows 1 to 3.
    QCOMPARE(rows.size(), std::size_t{4});
    QCOMPARE(rows[2].label, std::string("bus[7:0]"));
    // On its own ticks: 1000 ps across the view, nothing decoded.
    QCOMPARE(rig.view()->timeView().SpanNs(), 1000.0);
    QVERIFY(rig.view()->bytes().empty());
    // A click in the middle of the bus's value A5.
    QTest::mouseClick(rig.view(), Qt::LeftButton, {}, rig.pointOf(550, 2));
    QVERIFY(rig.view()->cursor());
    // The click is aimed at 550, but its pixel is a rounded one, so the check allows 50 ticks to
    // either side. That still lies well within the stretch from 400 to 700 where the bus holds A5.
    QVERIFY2(*rig.view()->cursor() > 500 && *rig.view()->cursor() < 600,
             qPrintable(QString::number(*rig.view()->cursor())));
    // The bus was set to 10100101 at 400: 1010 is A and 0101 is 5.
    QVERIFY2(rig.levels().contains(QStringLiteral("clk=1 bus[7:0]=A5 vref=3.5")),
             qPrintable(rig.levels()));
    // Placing B must leave the tool tip on A, so the expected text is worked out from cursor A's
    // time.
    rig.view()->setCursorAt(WaveformView::Cursor::B, 900);
    QCOMPARE(rig.levels().toStdString(),
             scope::CursorReadout(rig.view()->changes(), rows, *rig.view()->cursor()));
    rig.view()->setCursorAt(WaveformView::Cursor::A, 750);
    // The file gives four digits, xz01, for an eight-bit bus. VCD fills the missing ones on the
    // left with x when the leftmost digit is x, which makes xxxx xz01. The upper digit is wholly
    // unknown and reads x; the lower one is partly known and reads X.
    QCOMPARE(rig.levels(), QStringLiteral("t = 750 ps | Signals: clk=1 bus[7:0]=xX vref=3.5"));
    // The edge keys step through a bus's and a real's changes.
    rig.view()->selectSignal(1);
    QVERIFY(rig.view()->stepEdge(false, false));
    QCOMPARE(*rig.view()->cursor(), uint64_t{700});
    rig.view()->selectSignal(2);
    // The first argument chooses the direction, true for later. From 700 the next change of vref
    // is the one to 1e-3 at 800.
    QVERIFY(rig.view()->stepEdge(true, false));
    QCOMPARE(*rig.view()->cursor(), uint64_t{800});
}

void WindowTest::aPicosecondFileReadsInPicoseconds() {
    Rig rig;
    const QString file = rig.path("sim.vcd");
    std::ofstream(file.toStdString()) << kForeign;
    QVERIFY(rig.window.openFile(file));
    // Cursor times are counted in the file's own ticks, here 1 ps each, so 400 is 400 ps. The
    // later reading in femtoseconds sets the same number and differs in the unit alone.
    rig.view()->setCursorAt(WaveformView::Cursor::A, 400);
    rig.view()->setCursorAt(WaveformView::Cursor::B, 700);
    QCOMPARE(rig.readout(), QStringLiteral("A 400 ps  B 700 ps"));
    QVERIFY2(rig.delta().startsWith(QStringLiteral("\u0394t 300 ps")), qPrintable(rig.delta()));
    // The same file in femtoseconds reads 1000 times shorter.
    std::string text = kForeign;
    // The text replaced and the new one are equally long, and nothing but the time scale changes:
    // the tick numbers in the file stay as they were.
    text.replace(text.find("1 ps"), 4, "1 fs");
    std::ofstream(file.toStdString()) << text;
    QVERIFY(rig.window.openFile(file));
    rig.view()->setCursorAt(WaveformView::Cursor::A, 400);
    QVERIFY2(rig.readout().startsWith(QStringLiteral("A 400 fs")), qPrintable(rig.readout()));
}

void WindowTest::aForeignFileIsSavedAsItCame() {
    Rig rig;
    const QString file = rig.path("sim.vcd");
    std::ofstream(file.toStdString()) << kForeign;
    QVERIFY(rig.window.openFile(file));
    QVERIFY(rig.child<QAction>("actionSave")->isEnabled());
    QVERIFY(rig.window.saveFile(rig.path("again.vcd")));
    // The two files are compared as parsed recordings and not byte by byte, so a different layout
    // of the text would pass while a lost bus value or real would not.
    QVERIFY(capture::ReadRecording(rig.path("again.vcd").toStdString()) ==
            capture::ReadRecording(file.toStdString()));
}

void WindowTest::aThousandSignalsOpenAndScroll() {
    Rig rig;
    std::string text = "$timescale 1 ns $end\n";
    // VcdIdentifier gives each signal its short code in the file, and the last signal's code is
    // used again for its value changes below.
    for (std::size_t i = 0; i < 1000; ++i) {
        text += "$var wire 1 " + capture::VcdIdentifier(i) + " s" + std::to_string(i) + " $end\n";
    }
    // Signal 999 alone is given values: 1 at 0 ns and 0 at 50 ns. The cursor at 20 ns therefore
    // reads s999=1, while s998, which the file gives no level, reads 0.
    text += "$enddefinitions $end\n#0 1" + capture::VcdIdentifier(999) + "\n#50 0" +
            capture::VcdIdentifier(999) + "\n#100\n";
    const QString file = rig.path("many.vcd");
    std::ofstream(file.toStdString()) << text;
    QVERIFY(rig.window.openFile(file));
    QCOMPARE(rig.reports.size(), std::size_t{0});
    // A heading and a thousand lanes. The last lane is row 1000, so scrolling to it must bring the
    // bar to its maximum.
    QCOMPARE(rig.view()->rows().size(), std::size_t{1001});
    QVERIFY(rig.view()->verticalBar()->isVisible());
    rig.view()->setCursorAt(WaveformView::Cursor::A, 20);
    QVERIFY2(rig.levels().endsWith(QStringLiteral("s998=0 s999=1")), qPrintable(rig.levels()));
    rig.view()->scrollToRow(1000);
    QCOMPARE(rig.view()->verticalBar()->value(), rig.view()->verticalBar()->maximum());
}

// A capture killed while writing leaves a last line cut: what comes before it is shown, and the
// user is told the file is not whole.
void WindowTest::aCutFileIsShownWithAWarning() {
    Rig rig;
    const QString cut = rig.path("cut.vcd");
    {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // on disk before it is opened. The text ends in "#12" without a line break, and such a
        // time could be the start of a longer number.
        std::ofstream(cut.toStdString())
            << "$var wire 1 ! A $end\n$enddefinitions $end\n#0\n0!\n#5\n1!\n#12";
    }
    QVERIFY(rig.window.openFile(cut));
    QCOMPARE(rig.window.trace().samples.size(), std::size_t{2});
    QCOMPARE(rig.reports.size(), std::size_t{1});
    QCOMPARE(rig.reports[0].title, QStringLiteral("The file was cut"));
    QVERIFY2(rig.reports[0].text.contains(cut + QStringLiteral(" ends in a cut line (line 7)")),
             qPrintable(rig.reports[0].text));
}

void WindowTest::aFileThatCannotBeReadIsReportedWithWhatToDo() {
    Rig rig;
    QVERIFY(rig.window.openFile(rig.writeCapture()));
    const QString bad = rig.path("bad.vcd");
    {
        std::ofstream(bad.toStdString())
            << "$var wire 1 ! A $end\n$enddefinitions $end\n#5 1!\n#3 0!\n";
    }
    QVERIFY(!rig.window.openFile(bad));
    // The second failure has a different cause, a file that does not exist. The messages are
    // checked in the order of the two attempts.
    QVERIFY(!rig.window.openFile(rig.path("missing.vcd")));
    QCOMPARE(rig.reports.size(), std::size_t{2});
    QCOMPARE(rig.reports[0].title, QStringLiteral("Cannot open the file"));
    QVERIFY2(rig.reports[0].text.contains(bad + QStringLiteral(", line 4")),
             qPrintable(rig.reports[0].text));
    QVERIFY(rig.reports[0].text.contains(QStringLiteral("Open a VCD file")));
    QVERIFY(rig.reports[1].text.contains(QStringLiteral("No such file")));
    // The recording shown before stays.
    QCOMPARE(rig.window.trace().samples, PortTrace().samples);
}

void WindowTest::theWheelZoomsAroundTheMouse() {
    Rig rig;
    QVERIFY(rig.window.openFile(rig.writeCapture()));
    const QPoint at(scope::kLabelWidth + 300, 200);
    // The time under pixel 300 is the fixed point of the zoom. It is read before the wheel turns
    // and must come out the same after zooming in and after zooming out.
    const double before = rig.view()->timeView().TimeAt(300);
    rig.wheel(at, 2);
    // Each notch inwards multiplies the span by 0.8, so two notches give 10,000, 8,000 and then
    // 6,400 ns. A notch outwards divides by 0.8 and leads back to 8,000.
    QCOMPARE(rig.view()->timeView().SpanNs(), 10'000.0 * 0.8 * 0.8);
    QVERIFY(std::abs(rig.view()->timeView().TimeAt(300) - before) < 1e-6);
    rig.wheel(at, -1);
    QCOMPARE(rig.view()->timeView().SpanNs(), 10'000.0 * 0.8);
    QVERIFY(std::abs(rig.view()->timeView().TimeAt(300) - before) < 1e-6);
}

void WindowTest::aDragPansAndStopsAtTheStart() {
    Rig rig;
    QVERIFY(rig.window.openFile(rig.writeCapture()));
    // Zooming in first is needed because a view that already spans the whole recording has no room
    // to pan.
    rig.wheel(QPoint(scope::kLabelWidth + 400, 200), 3);  // zoomed in around the middle
    // A reference, so it shows the view's state after each drag. The starting values that the
    // checks need are copied out of it beforehand.
    const scope::TimeView& view = rig.view()->timeView();
    const double start = view.StartNs();
    const double perPixel = view.SpanNs() / view.Width();
    rig.drag(QPoint(500, 200), QPoint(400, 200));  // to the left: later times
    // The picture follows the mouse: a drag of 100 pixels to the left moves the start later by 100
    // pixels' worth of time, at the scale read before the drag.
    QVERIFY(std::abs(view.StartNs() - (start + 100 * perPixel)) < 1e-6);
    QVERIFY2(!rig.view()->cursor(), "a drag is no click");
    rig.drag(QPoint(300, 200), QPoint(900, 200));  // far to the right: held at the start
    // 600 pixels to the right would lead to before time 0, so the view stops exactly there.
    QCOMPARE(view.StartNs(), 0.0);
}

void WindowTest::aClickPlacesTheCursorAndTheLabelReadsTheLevels() {
    Rig rig;
    QVERIFY(rig.window.openFile(rig.writeCapture()));
    // Before a cursor is placed, the readout holds a hint to click.
    QVERIFY(rig.readout().contains(QStringLiteral("Click")));
    // 4.5 µs: D0 high, nStrobe low.
    const int x = rig.xOf(4500);
    QTest::mouseClick(rig.view(), Qt::LeftButton, {}, QPoint(x, 300));
    QVERIFY(rig.view()->cursor());
    const uint64_t at = *rig.view()->cursor();
    // 4.5 µs is 500 ns from the nearest edges, too far to snap, so the cursor stays where the
    // click fell. The bounds leave room for rounding to a pixel.
    QVERIFY2(at > 4400 && at < 4600, qPrintable(QString::number(at)));
    QCOMPARE(rig.levels().toStdString(),
             scope::CursorReadout(rig.window.trace(), rig.view()->rows(), at));
    QVERIFY2(rig.levels().contains(QStringLiteral("D0=1")), qPrintable(rig.levels()));
    QVERIFY2(rig.levels().contains(QStringLiteral("nStrobe=0")), qPrintable(rig.levels()));
    // The status bar has the cursor's time and the label's tool tip the levels; nullopt stands for
    // a cursor B that is not set.
    QCOMPARE(rig.readout(), QString::fromStdString(scope::CursorTimesText(at, std::nullopt)));

    QTest::mouseClick(rig.view(), Qt::LeftButton, {}, QPoint(rig.xOf(8000), 300));
    QVERIFY2(rig.levels().contains(QStringLiteral("D0=0")), qPrintable(rig.levels()));
    QVERIFY2(rig.levels().contains(QStringLiteral("nStrobe=1")), qPrintable(rig.levels()));
}

// Rows of the port capture: 1 is D0's lane (edges at 2 and 6 µs), 16 nStrobe's (4 and 5 µs).
constexpr std::size_t kD0Row = 1;
constexpr std::size_t kStrobeRow = 16;

void WindowTest::clicksPlaceTheCursorsSnappingToTheLanesEdges_data() {
    QTest::addColumn<bool>("right");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<int>("row");
    QTest::addColumn<double>("timeNs");
    // Given in pixels because the pull of an edge is a matter of distance on the screen. At this
    // zoom, about 14 ns a pixel, 3 pixels are roughly 40 ns.
    QTest::addColumn<int>("offset");  // pixels from the time
    QTest::addColumn<bool>("toB");
    QTest::addColumn<qint64>("expected");  // -1: the clicked time itself, not snapped
    QTest::newRow("a click near its lane's edge puts A on the edge")
        << false << false << int{kStrobeRow} << 4000.0 << 3 << false << qint64{4000};
    QTest::newRow("a right click puts B on the edge")
        << true << false << int{kStrobeRow} << 5000.0 << -3 << true << qint64{5000};
    QTest::newRow("a shift click puts B on the edge")
        << false << true << int{kD0Row} << 6000.0 << 4 << true << qint64{6000};
    // nStrobe rises at 5 µs but D0 does not change there, so a click 3 pixels from that time on
    // D0's lane keeps its own time.
    QTest::newRow("another lane's edge does not pull")
        << false << false << int{kD0Row} << 5000.0 << 3 << false << qint64{-1};
    // The nearest edge on nStrobe's lane is at 4 µs, a full microsecond from the click.
    QTest::newRow("far from any edge the cursor stays where clicked")
        << true << false << int{kStrobeRow} << 3000.0 << 0 << true << qint64{-1};
}

void WindowTest::clicksPlaceTheCursorsSnappingToTheLanesEdges() {
    QFETCH(bool, right);
    QFETCH(bool, shift);
    QFETCH(int, row);
    QFETCH(double, timeNs);
    QFETCH(int, offset);
    QFETCH(bool, toB);
    QFETCH(qint64, expected);
    Rig rig;
    QVERIFY(rig.window.openFile(rig.writeCapture()));
    const QPoint at = rig.pointOf(timeNs, static_cast<std::size_t>(row)) + QPoint(offset, 0);
    QTest::mouseClick(rig.view(), right ? Qt::RightButton : Qt::LeftButton,
                      shift ? Qt::ShiftModifier : Qt::KeyboardModifiers{}, at);
    const auto placed = toB ? rig.view()->cursorB() : rig.view()->cursor();
    const auto other = toB ? rig.view()->cursor() : rig.view()->cursorB();
    QVERIFY2(placed, "the cursor was not placed");
    QVERIFY2(!other, "the other cursor moved too");
    // Worked back from the whole pixel that was clicked, not from timeNs. A cursor that does not
    // snap must equal the time of that pixel, rounding included.
    const double clicked = rig.view()->timeView().TimeAt(at.x() - scope::kLabelWidth);
    if (expected < 0) {
        QCOMPARE(*placed, static_cast<uint64_t>(std::llround(clicked)));
    } else {
        QCOMPARE(*placed, static_cast<uint64_t>(expected));
    }
    QVERIFY(rig.view()->selectedCursor() ==
            (toB ? WaveformView::Cursor::B : WaveformView::Cursor::A));
    // A click on a lane also selects its signal, which is what the edge keys then step through.
    QCOMPARE(rig.view()->selectedSignal(), rig.view()->rows()[row].signal);
}

void WindowTest::theStatusBarMeasuresFromAToB() {
    Rig rig;
    QVERIFY(rig.window.openFile(rig.writeCapture()));
    // Two pixels beside D0's rise, so A snaps to exactly 2000 ns and the distances below come out
    // as round numbers.
    QTest::mouseClick(rig.view(), Qt::LeftButton, {}, rig.pointOf(2000, kD0Row) + QPoint(2, 0));
    QVERIFY(rig.delta().isEmpty());
    QTest::mouseClick(rig.view(), Qt::RightButton, {}, rig.pointOf(5000, kStrobeRow));
    QCOMPARE(rig.readout(), QStringLiteral("A 2 \u00b5s  B 5 \u00b5s"));
    // From 2 to 5 µs is 3 µs, and 1 / 3 µs is 333.333 kHz. Until B was placed there was no
    // distance, and the label stayed empty.
    QCOMPARE(rig.delta(), QStringLiteral("\u0394t 3 \u00b5s  1/\u0394t 333.333 kHz"));
    // B before A: a negative distance, the same frequency.
    QTest::mouseClick(rig.view(), Qt::LeftButton, {}, rig.pointOf(6000, kD0Row));
    // A has moved to D0's fall at 6 µs while B stays at 5 µs: 5 - 6 = -1 µs. The frequency is
    // taken from the distance without its sign.
    QCOMPARE(rig.delta(), QStringLiteral("\u0394t -1 \u00b5s  1/\u0394t 1 MHz"));
    // A new recording clears both.
    QVERIFY(rig.window.openFile(rig.writeCapture("again.vcd")));
    // Cursor times belong to the recording they were set on, so opening another file drops both,
    // and the distance with them.
    QVERIFY(!rig.view()->cursor() && !rig.view()->cursorB());
    QVERIFY(rig.delta().isEmpty());
}

void WindowTest::keysPlaceAndStepTheSelectedCursor_data() {
    QTest::addColumn<int>("selectRow");  // the label clicked first; -1: none (any line)
    QTest::addColumn<QString>("keys");
    QTest::addColumn<qint64>("a");  // -1: unset
    QTest::addColumn<qint64>("b");
    QTest::newRow("] without a cursor goes to the first edge in view")
        << -1 << QStringLiteral("]") << qint64{2000} << qint64{-1};
    // Without a selected line the keys stop at the edges of all lanes, at 2, 4, 5 and 6 µs. Three
    // presses reach 5, and one back reaches 4.
    QTest::newRow("] steps edge by edge")
        << -1 << QStringLiteral("]]]") << qint64{5000} << qint64{-1};
    QTest::newRow("[ steps back") << -1 << QStringLiteral("]]][") << qint64{4000} << qint64{-1};
    // Six presses for four edges: the last two find no later edge and leave the cursor where it
    // is.
    QTest::newRow("] stays on the last edge")
        << -1 << QStringLiteral("]]]]]]") << qint64{6000} << qint64{-1};
    QTest::newRow("the selected line's edges only")
        << int{kStrobeRow} << QStringLiteral("]") << qint64{4000} << qint64{-1};
    QTest::newRow("the selected line's last edge")
        << int{kStrobeRow} << QStringLiteral("]]]") << qint64{5000} << qint64{-1};
    // The middle of the 10 µs view is 5 µs, which is also where nStrobe rises.
    QTest::newRow("a places A in the middle, on the edge there")
        << -1 << QStringLiteral("a") << qint64{5000} << qint64{-1};
    // Both cursors start at 5 µs. B was placed last and is the selected one, so the step moves B
    // to 6 and leaves A alone. The next row turns the order round.
    QTest::newRow("b places B and the steps move B")
        << -1 << QStringLiteral("ab]") << qint64{5000} << qint64{6000};
    QTest::newRow("a selects A again")
        << -1 << QStringLiteral("ba[") << qint64{4000} << qint64{5000};
}

void WindowTest::keysPlaceAndStepTheSelectedCursor() {
    QFETCH(int, selectRow);
    QFETCH(QString, keys);
    QFETCH(qint64, a);
    QFETCH(qint64, b);
    Rig rig;
    QVERIFY(rig.window.openFile(rig.writeCapture()));
    if (selectRow >= 0) {
        // x = 20 lies in the label column, and the y comes from the row's middle. A click there
        // selects the line without placing a cursor, as checked below.
        const QPoint label(20, rig.pointOf(0, static_cast<std::size_t>(selectRow)).y());
        QTest::mouseClick(rig.view(), Qt::LeftButton, {}, label);
        QVERIFY2(!rig.view()->cursor(), "a click on a label places no cursor");
        QCOMPARE(rig.view()->selectedSignal(), rig.view()->rows()[selectRow].signal);
    }
    // Sends one key press and release per character straight to the view, so the keyboard focus
    // does not matter here.
    QTest::keyClicks(rig.view(), keys);
    // Turns a cursor that is not set into -1, the mark the table uses, so one comparison covers
    // both cases.
    const auto read = [](std::optional<uint64_t> t) {
        return t ? static_cast<qint64>(*t) : qint64{-1};
    };
    QCOMPARE(read(rig.view()->cursor()), a);
    QCOMPARE(read(rig.view()->cursorB()), b);
}

void WindowTest::keysZoomPanFitAndFindTheTrigger() {
    Rig rig;
    QVERIFY(rig.window.openFile(rig.writeCapture()));
    const scope::TimeView& view = rig.view()->timeView();
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(rig.view(), k, mods);
    };
    key(Qt::Key_Plus);  // around the middle
    // Plus halves the span around the middle: 10,000 becomes 5,000, from 2,500 to 7,500.
    QCOMPARE(view.SpanNs(), 5000.0);
    QCOMPARE(view.StartNs(), 2500.0);
    key(Qt::Key_Right);  // a tenth of the view later
    QCOMPARE(view.StartNs(), 3000.0);
    key(Qt::Key_Right, Qt::ShiftModifier);  // a whole view, held at the end
    // A whole view later would start at 8,000, but a view of 5,000 must start by 5,000 to end
    // within the recording.
    QCOMPARE(view.StartNs(), 5000.0);
    key(Qt::Key_Left);
    QCOMPARE(view.StartNs(), 4500.0);
    // Doubling the 5,000 gives the whole recording, so the start can only be 0, although the view
    // stood to the right of the middle before.
    key(Qt::Key_Minus);
    QCOMPARE(view.SpanNs(), 10'000.0);
    QCOMPARE(view.StartNs(), 0.0);
    key(Qt::Key_Plus);
    key(Qt::Key_Plus);  // 2,500 ns from 3,750
    key(Qt::Key_Right, Qt::ShiftModifier);
    // The span is 2,500 here, and the shifted step adds exactly that to 3,750.
    QCOMPARE(view.StartNs(), 6250.0);
    key(Qt::Key_T);  // time 0, the trigger, as near the middle as the start allows
    // Time 0 in the middle would mean a start at -1,250, so the view is held at 0. The span does
    // not change.
    QCOMPARE(view.StartNs(), 0.0);
    QCOMPARE(view.SpanNs(), 2500.0);
    key(Qt::Key_F);
    QCOMPARE(view.StartNs(), 0.0);
    QCOMPARE(view.SpanNs(), 10'000.0);

    // A capture that kept time before its trigger: T goes to where the header says it fired.
    {
        capture::Trace pre = PortTrace();
        // The time of the trigger is read from this line of the header. Without one, as in the
        // first recording, T goes to time 0.
        pre.comments.emplace_back(
            "trigger nStrobe=fall at 4000 ns (time 0 is the start of the time kept before it)");
        const QString file = rig.path("pre.vcd");
        capture::WriteVcd(pre, file.toStdString());
        Rig other;
        QVERIFY(other.window.openFile(file));
        other.view()->timeView().ShowSpan(1000);
        QTest::mouseClick(other.view(), Qt::LeftButton, {}, other.pointOf(100, 1));
        QTest::keyClick(other.view(), Qt::Key_T);
        // A view of 1,000 ns with 4,000 in its middle starts at 3,500.
        QCOMPARE(other.view()->timeView().StartNs(), 3500.0);
    }

    // An edge out of view brings it into the middle.
    for (int i = 0; i < 3; ++i) {
        key(Qt::Key_Plus);
    }
    // Three halvings of 10,000 leave 1,250 around the middle at 5,000, so the view runs from 4,375
    // to 5,625. The edge at 5,000 is the first one in it, and the next, at 6,000, lies outside.
    QCOMPARE(view.StartNs(), 4375.0);
    key(Qt::Key_BracketRight);
    QCOMPARE(*rig.view()->cursor(), uint64_t{5000});
    QCOMPARE(view.StartNs(), 4375.0);  // in view already: the view stays
    key(Qt::Key_BracketRight);
    QCOMPARE(*rig.view()->cursor(), uint64_t{6000});
    // The edge at 6,000 comes into the middle, half a view after the start.
    QCOMPARE(view.StartNs(), 6000.0 - 1250.0 / 2);
}

void WindowTest::upAndDownSelectTheLine() {
    Rig rig;
    QVERIFY(rig.window.openFile(rig.writeCapture()));
    const auto& rows = rig.view()->rows();
    QVERIFY(!rig.view()->selectedSignal());
    QTest::keyClick(rig.view(), Qt::Key_Down);  // the first lane
    QCOMPARE(rig.view()->selectedSignal(), rows[kD0Row].signal);
    // Up on the first lane neither wraps round to the last line nor leaves the selection empty.
    QTest::keyClick(rig.view(), Qt::Key_Up);  // held there
    QCOMPARE(rig.view()->selectedSignal(), rows[kD0Row].signal);
    QTest::keyClick(rig.view(), Qt::Key_Down);
    QCOMPARE(rig.view()->selectedSignal(), rows[kD0Row + 1].signal);
    // Over the status heading to the first status line.
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(rig.view(), Qt::Key_Down);
    }
    QCOMPARE(rig.view()->selectedSignal(), rows[10].signal);
    QCOMPARE(rows[10].label, std::string("nAck (pin 10)"));
    // D0 selected again: its edges only.
    QTest::mouseClick(rig.view(), Qt::LeftButton, {}, QPoint(20, rig.pointOf(0, kD0Row).y()));
    QTest::keyClicks(rig.view(), QStringLiteral("]]"));
    // D0 has edges at 2 and 6 µs alone. Were all lines stepped through, the second press would
    // stop at 4 µs.
    QCOMPARE(*rig.view()->cursor(), uint64_t{6000});
}

void WindowTest::aClickTakesTheKeysFromTheTriggerField() {
    Rig rig;
    QVERIFY(rig.window.openFile(rig.writeCapture()));
    rig.window.activateWindow();
    // A widget can hold the keyboard focus only in an active window, so this wait comes before
    // setFocus is checked.
    QVERIFY(QTest::qWaitForWindowActive(&rig.window));
    auto* trigger = rig.child<QLineEdit>("triggerField");
    trigger->setFocus();
    QCOMPARE(QApplication::focusWidget(), trigger);
    QTest::mouseClick(rig.view(), Qt::LeftButton, {}, rig.pointOf(3000, kD0Row));
    // The cast gives both sides the same type, which QCOMPARE asks for.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(rig.view()));
    // Typed where the keyboard now goes, the keys reach the waveform, not the field.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("b"));
    QVERIFY(trigger->text().isEmpty());
    QVERIFY(rig.view()->cursorB());
    // The key b puts the cursor in the middle of the view, at 5 µs. This shows that the key
    // reached the waveform, just as the empty field shows it did not go there.
    QCOMPARE(*rig.view()->cursorB(), uint64_t{5000});
}

void WindowTest::theLabelMenuHidesMovesAndShowsTheLanes() {
    Rig rig;
    QVERIFY(rig.window.openFile(rig.writeCapture()));
    const auto& rows = rig.view()->rows();
    // Builds the menu for a row anew, finds an action by its object name and triggers it. The menu
    // belongs to the caller and goes away at the end of the call, and the check for an enabled
    // action keeps a greyed one from passing unnoticed.
    const auto run = [&](std::size_t row, const char* action) {
        const std::unique_ptr<QMenu> menu = rig.view()->laneMenu(row);
        QVERIFY2(menu != nullptr, "no menu for the row");
        auto* item = menu->findChild<QAction*>(QString::fromUtf8(action));
        QVERIFY2(item != nullptr && item->isEnabled(), action);
        item->trigger();
    };
    QVERIFY(rig.view()->laneMenu(0) == nullptr);  // a heading
    {
        const std::unique_ptr<QMenu> menu = rig.view()->laneMenu(kD0Row);
        // D0 is the first lane of its group, so there is no place above it to move to.
        QVERIFY(!menu->findChild<QAction*>(QStringLiteral("moveLaneUp"))->isEnabled());
    }
    run(kD0Row, "moveLaneDown");
    // `rows` refers to the view's own list, so it shows the new order without being fetched again.
    QCOMPARE(rows[kD0Row].label, std::string("D1 (pin 3)"));
    QCOMPARE(rows[kD0Row + 1].label, std::string("D0 (pin 2)"));
    // D0 selected, then hidden: its edges are no longer what the keys step through.
    rig.view()->selectSignal(rows[kD0Row + 1].signal);
    run(kD0Row + 1, "hideLane");
    QCOMPARE(rows.size(), std::size_t{21});
    // A hidden line must not stay selected, or the edge keys would stop at changes that cannot be
    // seen.
    QVERIFY(!rig.view()->selectedSignal());
    QTest::mouseClick(rig.view(), Qt::LeftButton, {}, rig.pointOf(3000, kD0Row));
    QVERIFY2(!rig.levels().contains(QStringLiteral("D0=")), qPrintable(rig.levels()));
    run(kD0Row, "showAllLanes");
    QCOMPARE(rows.size(), std::size_t{22});
    // Showing all lanes brings back the hidden one and also undoes the move: D0 stands before D1
    // again.
    QCOMPARE(rows[kD0Row].label, std::string("D0 (pin 2)"));
}

void WindowTest::savingWritesWhatOpeningReadsBack() {
    Rig rig;
    QVERIFY(rig.window.openFile(QStringLiteral(CAPTURE_TEST_DATA "/sigrok-demo.vcd")));
    // A copy of what was opened, so that the comparison does not depend on what saving does to the
    // window's own trace.
    const capture::Trace opened = rig.window.trace();
    const QString saved = rig.path("saved.vcd");
    QVERIFY(rig.window.saveFile(saved));
    const capture::Trace back = capture::ReadVcd(saved.toStdString());
    // Compared member by member, so a failure says which part of the recording was lost on the
    // way.
    QCOMPARE(back.signals, opened.signals);
    QCOMPARE(back.samples, opened.samples);
    QCOMPARE(back.endNs, opened.endNs);
    QCOMPARE(back.comments, opened.comments);
    QVERIFY(rig.reports.empty());
}

void WindowTest::anUnsavedCaptureIsOfferedForSavingBeforeItIsReplaced_data() {
    QTest::addColumn<QString>("command");  // quit, open or start
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("saveAs");  // the name given to the save dialog; "" cancels it
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<QString>("says");  // what the prompt says happens to the capture
    // The buttons are held as int because the table's column is one, and the test turns the number
    // back into a button.
    const int save = QMessageBox::Save;
    const int discard = QMessageBox::Discard;
    const int cancel = QMessageBox::Cancel;
    QTest::newRow("quit: discard closes")
        << "quit" << discard << "" << true << "before pinscope closes";
    QTest::newRow("quit: cancel keeps the window")
        << "quit" << cancel << "" << false << "before pinscope closes";
    QTest::newRow("quit: save writes, then closes")
        << "quit" << save << "kept" << true << "before pinscope closes";
    // Save was chosen, but the file dialog was cancelled. The capture is still unsaved, so the
    // command must not go on, just as with Cancel.
    QTest::newRow("quit: save cancelled in the dialog keeps the window")
        << "quit" << save << "" << false << "before pinscope closes";
    QTest::newRow("open: discard opens the file")
        << "open" << discard << "" << true << "before another file is opened in its place";
    QTest::newRow("open: cancel keeps the capture")
        << "open" << cancel << "" << false << "before another file is opened in its place";
    // The name has no extension, so these rows also check that .vcd is added on this way to the
    // save dialog.
    QTest::newRow("open: save writes, then opens")
        << "open" << save << "kept" << true << "before another file is opened in its place";
    QTest::newRow("start: discard starts anew")
        << "start" << discard << "" << true << "before a new capture replaces it";
    QTest::newRow("start: cancel keeps the capture")
        << "start" << cancel << "" << false << "before a new capture replaces it";
    QTest::newRow("start: save writes, then starts")
        << "start" << save << "kept" << true << "before a new capture replaces it";
}

void WindowTest::anUnsavedCaptureIsOfferedForSavingBeforeItIsReplaced() {
    QFETCH(QString, command);
    QFETCH(int, answer);
    QFETCH(QString, saveAs);
    QFETCH(bool, goesOn);
    QFETCH(QString, says);
    Rig rig;
    rig.recordLive();
    // Copied before the command runs, because opening a file or starting again replaces the
    // window's trace.
    const capture::Trace recorded = rig.window.trace();
    const QString other = rig.writeCapture("other.vcd");
    // The save dialog (when Save is answered) gets its name first, the open dialog "other.vcd".
    std::vector<QString> names;
    // The save dialog opens only when Save is answered. A name queued for it in the other cases
    // would be taken by the open dialog instead.
    if (answer == QMessageBox::Save) {
        names.push_back(saveAs);
    }
    names.push_back(QStringLiteral("other.vcd"));
    rig.answerFiles(names);

    // Starts ticking before the command, whose trigger() does not return until the prompt has been
    // answered.
    PromptAnswerer answerer(static_cast<QMessageBox::StandardButton>(answer));
    if (command == QStringLiteral("quit")) {
        rig.child<QAction>("actionQuit")->trigger();
    } else if (command == QStringLiteral("open")) {
        rig.child<QAction>("actionOpen")->trigger();
        // The file is read beside the window.
        QTRY_VERIFY(!rig.window.isReading());
    } else {
        rig.child<QAction>("actionStart")->trigger();
    }
    // One question for one command: neither none nor a second one after saving.
    QCOMPARE(answerer.texts.size(), std::size_t{1});
    QVERIFY2(answerer.texts[0].contains(QStringLiteral("not saved")),
             qPrintable(answerer.texts[0]));
    QVERIFY2(answerer.texts[0].contains(says), qPrintable(answerer.texts[0]));
    // Only the case at hand: quitting never speaks of a replacement.
    QVERIFY2(!answerer.texts[0].contains(QStringLiteral("replaced")),
             qPrintable(answerer.texts[0]));
    QCOMPARE(answerer.buttons, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);

    if (!saveAs.isEmpty()) {
        // Saved under the name given, with the extension added.
        const capture::Trace back = capture::ReadVcd(rig.path("kept.vcd").toStdString());
        // `recorded` was taken before the save, so this compares the file with the capture itself
        // and not with what took its place.
        QCOMPARE(back.samples, recorded.samples);
    }
    // The bare name must not exist in any of the cases, whether or not something was saved.
    QVERIFY(!std::filesystem::exists(rig.dir / "kept"));
    if (command == QStringLiteral("quit")) {
        QCOMPARE(rig.window.isVisible(), !goesOn);
    } else if (command == QStringLiteral("open")) {
        // Both checks turn on goesOn: either the other file is shown, or the recording is still
        // the captured one.
        QCOMPARE(rig.window.currentFile() == other, goesOn);
        QCOMPARE(rig.window.trace().samples == recorded.samples, !goesOn);
    } else {
        // recordLive made the first start. A second entry appears only if the command went on.
        QCOMPARE(rig.capturer.starts.size(), std::size_t{goesOn ? 2U : 1U});
        // If a new capture was started, this ends it, and it is then unsaved itself. If not, the
        // old one is still there. That is why the last check expects an unsaved capture after
        // either outcome of a start.
        rig.window.stopCapture();
    }
    // What was kept is still offered for saving; what was saved or dropped is not.
    QCOMPARE(rig.window.hasUnsavedCapture(), !goesOn || command == QStringLiteral("start"));
}

void WindowTest::nothingIsAskedWhenNothingIsUnsaved() {
    Rig rig;
    // Were a prompt to come after all, it would be cancelled, the window would stay open, and the
    // list of texts would no longer be empty.
    PromptAnswerer answerer(QMessageBox::Cancel);
    // The first name answers the open dialog, the second the save dialog.
    rig.answerFiles({QStringLiteral("other.vcd"), QStringLiteral("saved")});
    rig.writeCapture("other.vcd");
    rig.child<QAction>("actionOpen")->trigger();  // nothing recorded yet
    // The file is read beside the window, so the result is waited for with the event loop running.
    QTRY_VERIFY(!rig.window.isReading());
    QCOMPARE(rig.window.currentFile(), rig.path("other.vcd"));
    rig.recordLive();
    rig.child<QAction>("actionSave")->trigger();
    QVERIFY(!rig.window.hasUnsavedCapture());
    rig.child<QAction>("actionQuit")->trigger();  // saved: no question
    // Quitting hides the window right away once nothing is left to save.
    QVERIFY(!rig.window.isVisible());
    QVERIFY(answerer.texts.empty());
}

void WindowTest::saveAsAddsTheExtensionAndStartsInTheFilesFolder_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("written");
    QTest::newRow("a VCD without an extension gets .vcd") << "actionSave"
                                                          << "plain"
                                                          << "plain.vcd";
    QTest::newRow("a VCD with .vcd keeps it") << "actionSave"
                                              << "named.vcd"
                                              << "named.vcd";
    // An extension is added only to a name that has none; ".dump" is one, so it stays.
    QTest::newRow("another extension is the user's choice") << "actionSave"
                                                            << "run.dump"
                                                            << "run.dump";
    QTest::newRow("a picture without an extension gets .png") << "actionExportPng"
                                                              << "shot"
                                                              << "shot.png";
    QTest::newRow("a picture with .png keeps it") << "actionExportPng"
                                                  << "pic.png"
                                                  << "pic.png";
}

void WindowTest::saveAsAddsTheExtensionAndStartsInTheFilesFolder() {
    QFETCH(QString, action);
    QFETCH(QString, given);
    QFETCH(QString, written);
    Rig rig;
    std::filesystem::create_directory(rig.dir / "sub");
    // The opened file lies in a subfolder, while the answered names lie in the folder above it.
    // The folder proposed by the dialog and the place chosen by the user can thus be told apart.
    const QString opened = rig.path("sub/capture.vcd");
    capture::WriteVcd(PortTrace(), opened.toStdString());
    QVERIFY(rig.window.openFile(opened));
    rig.answerFiles({given});
    rig.child<QAction>(action.toUtf8().constData())->trigger();
    QCOMPARE(rig.questions.size(), std::size_t{1});
    // Both actions, saving and exporting, must ask for a file to write and not for one to open.
    QVERIFY(rig.questions[0].save);
    QCOMPARE(rig.questions[0].dir, rig.path("sub"));
    QVERIFY2(std::filesystem::exists(rig.dir / written.toStdString()), qPrintable(written));
    // When an extension was added, the name as typed must not have been created along the way.
    if (written != given) {
        QVERIFY(!std::filesystem::exists(rig.dir / given.toStdString()));
    }
    QVERIFY(rig.reports.empty());
}

void WindowTest::savingThroughALinkIsRefused() {
    Rig rig;
    QVERIFY(rig.window.openFile(rig.writeCapture()));
    const auto victim = rig.dir / "victim";
    // The target has known contents, so a write that followed the link would show below.
    std::ofstream(victim) << "keep";
    std::filesystem::create_symlink(victim, rig.dir / "link.vcd");
    QVERIFY(!rig.window.saveFile(rig.path("link.vcd")));
    QCOMPARE(rig.reports.size(), std::size_t{1});
    QCOMPARE(rig.reports[0].title, QStringLiteral("Cannot save the recording"));
    QVERIFY(rig.reports[0].text.contains(QStringLiteral("symbolic link")));
    std::ifstream in(victim);
    std::string kept;
    in >> kept;
    // The refusal alone is not enough: the file behind the link must still hold its old text.
    QCOMPARE(kept, std::string("keep"));
}

void WindowTest::savingWritesTheCapturesTickThroughANewFile() {
    Rig rig;
    rig.recordLive();
    const auto target = rig.dir / "live.vcd";
    // Something already stands under the target's name, so the save has to replace it.
    std::ofstream(target) << "earlier\n";
    // A reader of the earlier file keeps it whole: the recording goes to a new file that takes
    // the name, never into the old one.
    std::ifstream earlier(target);
    QVERIFY(rig.window.saveFile(QString::fromStdString(target.string())));
    std::string first;
    // Read through the stream opened before the save. On a POSIX system that stream keeps the old
    // file even after another has taken its name; had the save written into the old file, the new
    // text would show up here.
    std::getline(earlier, first);
    QCOMPARE(first, std::string("earlier"));
    std::ifstream saved(target);
    // The extra parentheses around the first argument keep the compiler from reading this line as
    // the declaration of a function.
    const std::string text((std::istreambuf_iterator<char>(saved)),
                           std::istreambuf_iterator<char>());
    // The simulated port's capture is written on its 100 ns tick, as portio capture writes it.
    QVERIFY2(text.find("$timescale 100 ns $end") != std::string::npos, text.c_str());
    const capture::Trace back = capture::ReadVcd(target.string());
    QCOMPARE(back.samples, rig.window.trace().samples);
    // The tick is read back as a number as well, so the header is checked both as text and as the
    // reader understands it.
    QCOMPARE(back.timescaleNs, uint64_t{100});
    QVERIFY(rig.reports.empty());
}

namespace {

// The rows of the view whose signal is `signal`.
std::size_t RowOf(const WaveformView* view, std::size_t signal) {
    const auto& rows = view->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The kind is checked too, because a heading or the bytes row has a signal member whose
        // value could happen to match.
        if (rows[i].kind == scope::Row::Kind::Lane && rows[i].signal == signal) {
            return i;
        }
    }
    qFatal("no lane for signal %zu", signal);
}

// How many pixels of a colour a row's waveform part holds.
int PixelsInRow(const QImage& image, const scope::RowPlace& place, const QColor& colour) {
    int count = 0;
    for (int y = place.top; y < place.top + place.height; ++y) {
        // Starts right of the label column, so that the label's own text and colours are not
        // counted.
        for (int x = scope::kLabelWidth; x < image.width(); ++x) {
            count += image.pixelColor(x, y) == colour ? 1 : 0;
        }
    }
    return count;
}

}  // namespace

void WindowTest::echoedLanesAreGreyHatchedAndSayWhy() {
    Rig rig;
    // nStrobe and D0 change; the file says nStrobe was only echoed.
    const QString marked = rig.path("marked.vcd");
    {
        std::vector<std::string> wires;
        // Each signal gets a line saying whether it was sensed or only echoed. nStrobe alone is
        // marked as echoed, which leaves D0 as the lane to compare with.
        for (const std::string& name : capture::PortSignalNames()) {
            wires.push_back(name + (name == "nStrobe" ? " echoed" : " sensed"));
        }
        capture::VcdWriter writer(capture::CreateOutputFile(marked.toStdString()),
                                  marked.toStdString(), capture::PortSignalNames(), {}, 0, 1,
                                  wires);
        // nStrobe is bit 0 and D0 bit 1: D0 rises at 2 µs, nStrobe falls at 4 µs, and the
        // recording ends at 10 µs. Both lanes thus have a trace to draw.
        writer.Start(0b01);
        writer.Change(2000, 0b11);
        writer.Change(4000, 0b10);
        writer.Finish(10'000);
    }
    // The second round opens a plain capture in the same window. Each expectation about nStrobe
    // turns round with withComments, so marks left over from the first file would be found.
    for (const bool withComments : {true, false}) {
        QVERIFY(rig.window.openFile(withComments ? marked : rig.writeCapture()));
        WaveformView* view = rig.view();
        const std::size_t strobe = RowOf(view, 0);
        const std::size_t d0 = RowOf(view, 1);
        QCOMPARE(view->rows()[strobe].echoed, withComments);
        QCOMPARE(
            QString::fromStdString(view->rows()[strobe].label).endsWith(QStringLiteral("(echo)")),
            withComments);
        QVERIFY(!view->rows()[d0].echoed);
        const QString why = view->toolTipAt(rig.pointOf(3000, strobe));
        QCOMPARE(why.contains(QStringLiteral("echoed, not measured")), withComments);
        QVERIFY(view->toolTipAt(rig.pointOf(3000, d0)).isEmpty());

        const QImage image = view->grab().toImage();
        const std::vector<scope::RowPlace> places = scope::PlaceRows(view->rows(), view->height());
        // The echoed lane: hatched, its trace grey, none of the measured green.
        QCOMPARE(PixelsInRow(image, places[strobe], WaveformView::kEchoHatch) > 0, withComments);
        QCOMPARE(PixelsInRow(image, places[strobe], WaveformView::kEchoTrace) > 0, withComments);
        // The two greys alone could pass with some green left, so the colour of a measured trace
        // must be missing altogether.
        QCOMPARE(PixelsInRow(image, places[strobe], WaveformView::kTrace) == 0, withComments);
        QVERIFY(PixelsInRow(image, places[d0], WaveformView::kTrace) > 0);
        QCOMPARE(PixelsInRow(image, places[d0], WaveformView::kEchoHatch), 0);
    }
}

namespace {

// The printer port sending "Hi": H by the rules at 1 µs; i strobed at 6 µs for only 300 ns,
// with D0 falling 100 ns into the strobe.
const QString kShortStrobe = QStringLiteral(SCOPE_TEST_DATA "/short-strobe.vcd");

// Finds the row by its kind, since its index depends on the lanes above it. A recording without
// decoded bytes has no such row and ends the test program here, so call it for port captures.
std::size_t BytesRow(const WaveformView* view) {
    const auto& rows = view->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].kind == scope::Row::Kind::Bytes) {
            return i;
        }
    }
    qFatal("no bytes row");
}

using scopetest::PixelsInColumn;

}  // namespace

void WindowTest::aLineFasterThanThePixelsIsASolidBarUntilZoomedIn() {
    Rig rig;
    // D0 toggles every nanosecond from 1 to 3 µs: about a dozen changes to each pixel at full
    // view.
    capture::Trace trace = PortTrace();
    // nStrobe stays high throughout, so these changes make no bytes.
    trace.samples = {{0, 1}};
    for (uint64_t t = 1000; t < 3000; ++t) {
        // Flips bit 1, D0, relative to the sample before. There are 2,000 changes, an even number,
        // so D0 ends low as it began and a single line is left at 5 µs.
        trace.samples.push_back({t, trace.samples.back().levels ^ 0b10});
    }
    const QString file = rig.path("fast.vcd");
    capture::WriteVcd(trace, file.toStdString());
    QVERIFY(rig.window.openFile(file));
    const scope::RowPlace place = rig.view()->rowPlaces()[kD0Row];
    // Both the high and the low line belong to the bar, hence the one added.
    const int fullHeight = scope::LowY(place) - scope::HighY(place) + 1;
    QImage image = rig.view()->grab().toImage();
    // At full view many changes fall on one pixel, so the column is filled from the high line to
    // the low one. A flat level fills a single pixel of its column.
    QCOMPARE(PixelsInColumn(image, rig.xOf(2000), place, WaveformView::kTrace), fullHeight);
    QCOMPARE(PixelsInColumn(image, rig.xOf(5000), place, WaveformView::kTrace), 1);

    // Zoomed in to 20 ns, the edges stand apart with the level between them.
    rig.view()->timeView().ShowSpan(20);
    rig.view()->timeView().CenterOn(2000);
    image = rig.view()->grab().toImage();
    QCOMPARE(PixelsInColumn(image, rig.xOf(2000), place, WaveformView::kTrace), fullHeight);
    QCOMPARE(PixelsInColumn(image, rig.xOf(2000.5), place, WaveformView::kTrace), 1);
    QCOMPARE(PixelsInColumn(image, rig.xOf(2001), place, WaveformView::kTrace), fullHeight);
}

void WindowTest::aLineWithNoLevelIsABandThatReadsXAndIsSavedAsX() {
    Rig rig;
    // As another tool writes it: A low, unknown from 2 to 6 µs, then high; B high, then unknown
    // from 7 µs.
    const QString file = rig.path("floating.vcd");
    {
        std::ofstream out(file.toStdString());
        out << "$timescale 1 ns $end\n$scope module other $end\n$var wire 1 ! A $end\n"
               "$var wire 1 \" B $end\n$upscope $end\n$enddefinitions $end\n"
               "#0 0! 1\"\n#2000 x!\n#6000 1!\n#7000 x\"\n#10000\n";
    }
    QVERIFY(rig.window.openFile(file));
    const std::vector<scope::RowPlace> places = rig.view()->rowPlaces();
    const scope::RowPlace a = places[RowOf(rig.view(), 0)];
    const scope::RowPlace b = places[RowOf(rig.view(), 1)];
    const QImage image = rig.view()->grab().toImage();
    // A band shows the unknown colour at both the high and the low line and has no trace in that
    // column, so a level drawn through it would fail.
    const auto banded = [&image](int x, const scope::RowPlace& place) {
        return image.pixelColor(x, scope::HighY(place)) == WaveformView::kUnknown &&
               image.pixelColor(x, scope::LowY(place)) == WaveformView::kUnknown &&
               PixelsInColumn(image, x, place, WaveformView::kTrace) == 0;
    };
    // The band lies between the edges at 2 and 6 µs, and nowhere else on A.
    for (const double t : {2200.0, 4000.0, 5800.0}) {
        QVERIFY2(banded(rig.xOf(t), a), qPrintable(QString::number(t)));
    }
    // The times keep 200 ns from the edges, about 14 pixels at this zoom, so the line of an edge
    // does not fall into the column that is counted.
    for (const double t : {1000.0, 1800.0, 6200.0, 9000.0}) {
        QCOMPARE(PixelsInColumn(image, rig.xOf(t), a, WaveformView::kUnknown), 0);
        QCOMPARE(PixelsInColumn(image, rig.xOf(t), a, WaveformView::kTrace), 1);
    }
    QVERIFY(banded(rig.xOf(8000), b));
    QCOMPARE(PixelsInColumn(image, rig.xOf(5000), b, WaveformView::kUnknown), 0);

    // Stepping along A stops where it loses its level and where it gets it back.
    QTest::mouseClick(rig.view(), Qt::LeftButton, {}, QPoint(20, a.top + a.height / 2));
    QTest::keyClicks(rig.view(), QStringLiteral("]"));
    QCOMPARE(rig.view()->cursor(), std::optional<uint64_t>(2000));
    QTest::keyClicks(rig.view(), QStringLiteral("]"));
    QCOMPARE(rig.view()->cursor(), std::optional<uint64_t>(6000));

    // At 4 µs A is unknown and B still high; at 8 µs it is the other way round. The tool tip must
    // keep the two lines apart.
    QTest::mouseClick(rig.view(), Qt::LeftButton, {}, QPoint(rig.xOf(4000), a.top));
    QVERIFY2(rig.levels().endsWith(QStringLiteral("A=x B=1")), qPrintable(rig.levels()));
    QTest::mouseClick(rig.view(), Qt::LeftButton, {}, QPoint(rig.xOf(8000), a.top));
    QVERIFY2(rig.levels().endsWith(QStringLiteral("A=1 B=x")), qPrintable(rig.levels()));

    // Saved again, the stretches are still without level.
    const capture::Trace opened = rig.window.trace();
    // Bit 0 stands for A, and the sample with index 1 is the one at 2 µs where A loses its level.
    QCOMPARE(opened.samples.at(1).unknown, capture::SignalLevels{0b01});
    const QString saved = rig.path("saved.vcd");
    QVERIFY(rig.window.saveFile(saved));
    QCOMPARE(capture::ReadVcd(saved.toStdString()).samples, opened.samples);
    QVERIFY(rig.reports.empty());
}

void WindowTest::theBytesLaneAndListShowWhatTheHostStrobed() {
    Rig rig;
    QVERIFY(rig.window.openFile(kShortStrobe));
    // Each byte carries the time at which nStrobe fell and the value on the data lines then: 0x48
    // is H and 0x69 is i.
    QCOMPARE(rig.view()->bytes(), (std::vector<scope::StrobedByte>{{1000, 0x48}, {6000, 0x69}}));
    const std::size_t bytes = BytesRow(rig.view());
    // The tool tip is asked for 2 µs after the strobe: a byte's box reaches from its strobe on
    // towards the next, and the text names the strobe's time, not the mouse's.
    QCOMPARE(rig.view()->toolTipAt(rig.pointOf(3000, bytes)),
             QStringLiteral("0x48 'H' strobed at 1 µs"));
    QCOMPARE(rig.view()->toolTipAt(rig.pointOf(8000, bytes)),
             QStringLiteral("0x69 'i' strobed at 6 µs"));
    const QImage image = rig.view()->grab().toImage();
    const scope::RowPlace place = scope::PlaceRows(rig.view()->rows(), rig.view()->height())[bytes];
    QVERIFY(PixelsInColumn(image, rig.xOf(1000), place, WaveformView::kByte) > 0);
    // Before the first strobe there is no byte, so nothing may be drawn at 0.5 µs.
    QCOMPARE(PixelsInColumn(image, rig.xOf(500), place, WaveformView::kByte), 0);

    const QAbstractItemModel* list = rig.window.byteList()->model();
    const auto text = [list](int row, int role) {
        return list->data(list->index(row, 0), role).toString();
    };
    QCOMPARE(list->rowCount(), 2);
    QCOMPARE(text(0, Qt::DisplayRole), QStringLiteral("1 µs  0x48 'H'"));
    QVERIFY(text(0, Qt::ToolTipRole).isEmpty());
    // The exclamation mark says that a rule was broken at this byte, and the tool tip says which
    // one. The first byte keeps the rules and has an empty tip.
    QCOMPARE(text(1, Qt::DisplayRole), QStringLiteral("6 µs  0x69 'i'  !"));
    QVERIFY2(text(1, Qt::ToolTipRole).contains(QStringLiteral("low for 300 ns")),
             qPrintable(text(1, Qt::ToolTipRole)));
    QCOMPARE(list->data(list->index(1, 0), Qt::ForegroundRole).value<QColor>(),
             WaveformView::kMark);

    // A file of another tool has no bytes.
    QVERIFY(rig.window.openFile(QStringLiteral(CAPTURE_TEST_DATA "/sigrok-demo.vcd")));
    // The list's model is the one fetched before the second file was opened, so the same model
    // must have been emptied.
    QCOMPARE(list->rowCount(), 0);
    QVERIFY(rig.view()->bytes().empty());
}

void WindowTest::aClickOnAListedByteShowsIt_data() {
    QTest::addColumn<int>("item");
    QTest::addColumn<qulonglong>("time");
    QTest::addColumn<qulonglong>("rise");
    // The times are those of the strobe's fall and rise: 1,000 ns long for the first byte, 300 ns
    // for the second.
    QTest::newRow("the first byte") << 0 << qulonglong{1000} << qulonglong{2000};
    QTest::newRow("the byte with the short strobe") << 1 << qulonglong{6000} << qulonglong{6300};
}

void WindowTest::aClickOnAListedByteShowsIt() {
    QFETCH(int, item);
    QFETCH(qulonglong, time);
    QFETCH(qulonglong, rise);
    Rig rig;
    QVERIFY(rig.window.openFile(kShortStrobe));
    // Zoomed in far from the byte, so the click has to bring it into view.
    rig.view()->timeView().ShowSpan(200);
    // The first byte lies at 1 µs and the second at 6 µs. Views of 200 ns at the far end and at
    // the start of the recording show neither.
    rig.view()->timeView().CenterOn(item == 0 ? 9000 : 100);
    QListView* list = rig.window.byteList();
    const QRect box = list->visualRect(list->model()->index(item, 0));
    // Item views receive their mouse events on the viewport, and visualRect is given in the
    // viewport's coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
    QCOMPARE(rig.view()->cursor(), std::optional<uint64_t>(time));
    const scope::TimeView& view = rig.view()->timeView();
    QVERIFY(view.StartNs() < static_cast<double>(time) && static_cast<double>(time) < view.EndNs());
    // Zoomed to the strobe with its set-up before and its hold after, at a zoom that shows them.
    QVERIFY2(view.StartNs() <= static_cast<double>(time) - 500 &&
                 view.EndNs() >= static_cast<double>(rise) + 500,
             qPrintable(QStringLiteral("%1..%2").arg(view.StartNs()).arg(view.EndNs())));
    // The strobe with 500 ns on each side: 2,000 ns for the first byte and 1,300 for the second.
    // The view may be up to twice as wide, so a jump that merely shows the whole recording fails.
    const double window = static_cast<double>(rise - time) + 1000;
    QVERIFY2(view.SpanNs() <= 2 * window, qPrintable(QString::number(view.SpanNs())));
    QVERIFY2(rig.readout().contains(
                 QString::fromStdString(scope::FormatTime(static_cast<double>(time)))),
             qPrintable(rig.readout()));
}

void WindowTest::brokenHandshakeRulesAreMarkedAtTheirEdges() {
    Rig rig;
    QVERIFY(rig.window.openFile(kShortStrobe));
    std::vector<std::pair<scope::Fault, uint64_t>> marks;
    for (const scope::HandshakeMark& mark : rig.view()->marks()) {
        marks.emplace_back(mark.fault, mark.timeNs);
    }
    // In the order of time: the strobe that lasts 300 ns is marked at its fall, and the data
    // change at D0's edge 100 ns later. The first byte adds no marks.
    QCOMPARE(marks, (std::vector<std::pair<scope::Fault, uint64_t>>{
                        {scope::Fault::ShortStrobe, 6000}, {scope::Fault::DataInStrobe, 6100}}));
    // Zoomed to 5..7 µs: the marks stand apart on the diagram.
    rig.view()->timeView().ShowSpan(2000);
    rig.view()->timeView().CenterOn(6000);
    const std::size_t bytes = BytesRow(rig.view());
    const QImage image = rig.view()->grab().toImage();
    const scope::RowPlace place = scope::PlaceRows(rig.view()->rows(), rig.view()->height())[bytes];
    for (const uint64_t at : {6000, 6100}) {
        QVERIFY2(
            PixelsInColumn(image, rig.xOf(static_cast<double>(at)), place, WaveformView::kMark) > 0,
            qPrintable(QString::number(at)));
    }
    // None at the edges that keep the rules: D0's rise at 5 µs, the strobe's end at 6.3 µs.
    QCOMPARE(PixelsInColumn(image, rig.xOf(5000), place, WaveformView::kMark), 0);
    QCOMPARE(PixelsInColumn(image, rig.xOf(6300), place, WaveformView::kMark), 0);
    QVERIFY(rig.view()
                ->toolTipAt(rig.pointOf(6100, bytes))
                .contains(QStringLiteral("while nStrobe was low")));
}

void WindowTest::rulesTheRecordingCannotSeeAreNotJudgedAndSaySo_data() {
    QTest::addColumn<qulonglong>("tickNs");
    QTest::addColumn<QString>("comment");  // a line of the header, "" for none
    QTest::addColumn<bool>("gapInHold");
    QTest::addColumn<QString>("status");  // the status bar's sentence
    QTest::addColumn<QString>("why");     // in the byte's tool tip; "" when every rule is judged
    // With a tick of 1 µs an interval of 500 ns cannot be measured. The status bar names all three
    // timed rules, while the tool tip lists them one by one, of which `why` is one line.
    QTest::newRow("a capture at 1 µs judges no timed rule")
        << qulonglong{1000} << "" << false
        << "set-up, strobe width and hold not judged here: tick 1 µs is coarser than 500 ns"
        << "set-up not judged here: tick 1 µs is coarser than 500 ns";
    // The tick is fine, but 100,000 samples a second are 10 µs apart, so the header's rate decides
    // here.
    QTest::newRow("a fine tick with a coarse sampling interval")
        << qulonglong{1} << "requested rate 100000.000 samples per second" << false
        << "set-up, strobe width and hold not judged here: sampling interval 10 µs is coarser "
           "than 500 ns"
        << "hold not judged here: sampling interval 10 µs is coarser than 500 ns";
    // nStrobe rises at 5 µs, so a hold of 500 ns lasts until 5.5 µs, and the gap from 5.1 to 5.3
    // µs lies within it. One byte is affected, so the status bar points to the list instead of
    // naming the rules.
    QTest::newRow("a gap in the byte's hold window")
        << qulonglong{1} << "" << true << "1 byte not judged in full (see the byte list)"
        << "hold not judged here: no samples for 200 ns from 5.1 µs";
    QTest::newRow("a fine capture judges every rule") << qulonglong{10} << "" << false << ""
                                                      << "";
}

void WindowTest::rulesTheRecordingCannotSeeAreNotJudgedAndSaySo() {
    QFETCH(qulonglong, tickNs);
    QFETCH(QString, comment);
    QFETCH(bool, gapInHold);
    QFETCH(QString, status);
    QFETCH(QString, why);
    Rig rig;
    // One byte by the rules: nStrobe low from 4 to 5 µs, D0 steady from 2 to 6 µs.
    capture::Trace trace = PortTrace();
    // The sample times are whole microseconds, so each tick used in the table, up to 1 µs, can
    // write them without rounding.
    trace.timescaleNs = tickNs;
    if (!comment.isEmpty()) {
        trace.comments.push_back(comment.toStdString());
    }
    if (gapInHold) {
        trace.gaps = {{5100, 5300}};
    }
    const QString file = rig.path("coarse.vcd");
    capture::WriteVcd(trace, file.toStdString());
    QVERIFY(rig.window.openFile(file));
    // A rule that cannot be judged must not appear as a broken one.
    QVERIFY(rig.view()->marks().empty());
    QCOMPARE(rig.child<QLabel>("judgedReadout")->text(), status);
    const QAbstractItemModel* list = rig.window.byteList()->model();
    QCOMPARE(list->rowCount(), 1);
    const QString row = list->data(list->index(0, 0), Qt::DisplayRole).toString();
    const QString tip = list->data(list->index(0, 0), Qt::ToolTipRole).toString();
    // Never a silent pass: a rule not judged marks the byte.
    QCOMPARE(row.endsWith(QStringLiteral("  ?")), !why.isEmpty());
    if (why.isEmpty()) {
        QVERIFY(tip.isEmpty());
    } else {
        QVERIFY2(tip.contains(why), qPrintable(tip));
    }
}

void WindowTest::theBytesLaneShowsEveryBytesTextWhateverItsWidth() {
    Rig rig;
    // "Help lie", a byte every 2 µs: wide and narrow characters side by side.
    capture::Trace trace = PortTrace();
    const std::string text = "Help lie";
    // Byte i is strobed at 2000 * (i + 1) ns: the first at 2 µs, the eighth at 16 µs.
    const auto strobeOf = [](std::size_t i) { return 2000.0 * static_cast<double>(i + 1); };
    trace.samples = {{0, 1}};
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto t = static_cast<uint64_t>(strobeOf(i));
        // Going through uint8_t keeps a character with its top bit set from filling the higher
        // bits with ones. The shift by one leaves bit 0 free for nStrobe.
        const auto data = static_cast<capture::SignalLevels>(static_cast<uint8_t>(text[i])) << 1;
        // The data stands 500 ns before the strobe falls, the strobe lasts 600 ns, and the data
        // stays until 500 ns before the next one.
        trace.samples.push_back({t - 500, 1 | data});
        trace.samples.push_back({t, data});
        trace.samples.push_back({t + 600, 1 | data});
    }
    // Long after the last byte, so the zoom below is not the whole recording.
    trace.endNs = 100 * 2000 * (text.size() + 1);
    const QString file = rig.path("hello.vcd");
    capture::WriteVcd(trace, file.toStdString());
    QVERIFY(rig.window.openFile(file));
    // Each box just wide enough for a narrow character's whole text; a wide one's is wider.
    const QFontMetrics metrics = rig.view()->fontMetrics();
    const int narrow = metrics.horizontalAdvance(QStringLiteral("0x69 'i'"));
    // A premise of the test: in the font in use the text for H must really be wider than the one
    // for i. Otherwise boxes of equal width would prove nothing.
    QVERIFY(metrics.horizontalAdvance(QStringLiteral("0x48 'H'")) > narrow + 1);
    const int box = narrow + 8;
    // A byte's 2,000 ns are to fill `box` pixels, so the span is 2,000 ns times the number of
    // boxes that fit into the width.
    rig.view()->timeView().ShowSpan(2000.0 * rig.view()->timeView().Width() / box);
    rig.view()->timeView().CenterOn(strobeOf(text.size() / 2));
    const QImage image = rig.view()->grab().toImage();
    const scope::RowPlace place = rig.view()->rowPlaces()[BytesRow(rig.view())];
    int shown = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const double t = strobeOf(i);
        // A box that is not wholly in view is left out. The count after the loop still asks for
        // all of them, so none can be skipped unnoticed.
        if (t < rig.view()->timeView().StartNs() || t + 2000 > rig.view()->timeView().EndNs()) {
            continue;
        }
        // Text in the box: bright ink off its lines, its strobe's tick and the mark of its missing
        // acknowledge.
        int ink = 0;
        // Leaves out the first pixels, where the strobe's tick stands, and the box's end. The rows
        // looked at are the middle half of the lane, away from the lines above and below.
        for (int x = rig.xOf(t) + 4; x < rig.xOf(t + 2000) - 1; ++x) {
            for (int y = place.top + place.height / 4; y < place.top + place.height * 3 / 4; ++y) {
                const QColor pixel = image.pixelColor(x, y);
                ink += pixel.lightness() > 90 && pixel != WaveformView::kMark ? 1 : 0;
            }
        }
        QVERIFY2(ink > 0, qPrintable(QStringLiteral("no text for '%1'").arg(text[i])));
        ++shown;
    }
    QCOMPARE(shown, static_cast<int>(text.size()));
}

void WindowTest::aStraddledByteIsMarkedInTheListTheLaneAndTheStatusBar_data() {
    QTest::addColumn<bool>("live");
    QTest::addColumn<bool>("straddle");
    QTest::newRow("a file with a straddle at the second byte's fall") << false << true;
    QTest::newRow("the same file without straddles") << false << false;
    QTest::newRow("a live capture that marks the second byte's data change") << true << true;
}

void WindowTest::aStraddledByteIsMarkedInTheListTheLaneAndTheStatusBar() {
    QFETCH(bool, live);
    QFETCH(bool, straddle);
    Rig rig;
    // 'A' strobed at 1 µs; 'B' put on the data 1 ns before its strobe at 6 µs, in one sample
    // whose reads could not order the two.
    const capture::SignalLevels strobe = 1;
    // Bit 0 is nStrobe, so the eight data lines begin at bit 1.
    const auto data = [](uint8_t value) { return capture::SignalLevels{value} << 1; };
    // The data changes to 0x42 at 5999 and nStrobe falls at 6000. The straddle mark belongs to the
    // sample at 5999, the one that changes the data.
    const std::vector<capture::Sample> samples = {
        {0, strobe | data(0x41)},    {1000, data(0x41)}, {2000, strobe | data(0x41)},
        {5999, strobe | data(0x42)}, {6000, data(0x42)}, {7000, strobe | data(0x42)}};
    if (live) {
        rig.window.startCapture();
        // The scripted Start has already put its own changes into the trace. This second Begin
        // sets it up afresh, and the two bytes expected below show that the scripted one is gone.
        rig.capturer.live->Begin(capture::PortSignalNames(), {"access sim"}, samples[0].levels);
        for (std::size_t i = 1; i < samples.size(); ++i) {
            rig.capturer.live->Add(samples[i].timeNs, samples[i].levels);
            if (samples[i].timeNs == 5999) {
                // Reported after the sample with the same time has been added, as the mark refers
                // to it.
                rig.capturer.live->AddStraddle(5999);
            }
        }
        rig.capturer.live->Extend(10'000);
        // Carries the changes from the capturer's trace into the window, where the bytes are
        // decoded while the capture still runs.
        rig.window.poll();
        QVERIFY(rig.capturer.running);
    } else {
        capture::Trace trace;
        trace.signals = capture::PortSignalNames();
        trace.samples = samples;
        trace.endNs = 10'000;
        trace.timescaleNs = 1;
        if (straddle) {
            trace.straddles = {5999};
        }
        const QString file = rig.path("straddle.vcd");
        capture::WriteVcd(trace, file.toStdString());
        QVERIFY(rig.window.openFile(file));
    }
    // The third member says that the byte's sample was a straddled one. The first byte has it
    // false in every case.
    QCOMPARE(rig.view()->bytes(),
             (std::vector<scope::StrobedByte>{{1000, 0x41, false}, {6000, 0x42, straddle}}));

    const QAbstractItemModel* list = rig.window.byteList()->model();
    const auto text = [list](int row, int role) {
        return list->data(list->index(row, 0), role).toString();
    };
    QCOMPARE(list->rowCount(), 2);
    QVERIFY2(!text(0, Qt::DisplayRole).contains(QLatin1Char('~')),
             qPrintable(text(0, Qt::DisplayRole)));
    QVERIFY(!text(0, Qt::ToolTipRole).contains(QStringLiteral("straddled")));
    QCOMPARE(text(1, Qt::DisplayRole).endsWith(QLatin1Char('~')), straddle);
    // The tip explains the ~ at the end of the row, so the two must appear together or not at all.
    QCOMPARE(text(1, Qt::ToolTipRole).contains(QStringLiteral("straddled a change of the data")),
             straddle);
    QCOMPARE(
        rig.child<QLabel>("straddleReadout")->text(),
        straddle ? QStringLiteral("1 byte straddled a strobe's edge (~ in the list)") : QString());

    // On the lane, a block beside the second byte's strobe, none beside the first's.
    rig.view()->timeView().ShowSpan(10'000);
    rig.view()->timeView().CenterOn(5000);
    const QImage image = rig.view()->grab().toImage();
    const scope::RowPlace place = rig.view()->rowPlaces()[BytesRow(rig.view())];
    // Five pixels to the right of the strobe, where the block stands clear of the strobe's own
    // line.
    QCOMPARE(PixelsInColumn(image, rig.xOf(6000) + 5, place, WaveformView::kStraddle) > 0,
             straddle);
    QCOMPARE(PixelsInColumn(image, rig.xOf(1000) + 5, place, WaveformView::kStraddle), 0);
    QCOMPARE(PixelsInRow(image, place, WaveformView::kStraddle) > 0, straddle);
    if (live) {
        rig.window.stopCapture();
        // Ending the capture must not lose the mark that was set while it ran.
        QCOMPARE(rig.view()->bytes().back().straddled, straddle);
    }
}

void WindowTest::bytesAreDecodedWhileTheCaptureRecords() {
    Rig rig;
    rig.window.startCapture();
    // The changes are in the trace since the start; this takes them over now instead of waiting
    // for the window to do so by itself.
    rig.window.poll();
    // The scripted recording strobes D0 high at 2 µs.
    QCOMPARE(rig.view()->bytes(), (std::vector<scope::StrobedByte>{{2000, 0x01}}));
    const QAbstractItemModel* list = rig.window.byteList()->model();
    QCOMPARE(list->rowCount(), 1);
    // Four more strobes 58 µs apart late in the recording, while it still runs.
    const uint64_t late = 1'340'012'000;
    for (uint64_t i = 0; i < 4; ++i) {
        const uint64_t fall = late + i * 58'000;
        // The values run from 0x41 to 0x44, so each row's text can be matched to its byte.
        const capture::SignalLevels data = (0x41 + i) << 1;
        // The data goes up a microsecond before the fall and stays until a microsecond after it,
        // so each group of three changes makes exactly one strobe.
        rig.capturer.live->Add(fall - 1000, 1 | data);
        rig.capturer.live->Add(fall, data);
        rig.capturer.live->Add(fall + 1000, 1 | data);
    }
    rig.window.poll();
    QVERIFY(rig.capturer.running);
    QCOMPARE(list->rowCount(), 5);
    QStringList times;
    // Row 0 is the scripted byte at 2 µs; the four new ones follow in rows 1 to 4.
    for (int row = 1; row < 5; ++row) {
        const QString text = list->data(list->index(row, 0), Qt::DisplayRole).toString();
        QVERIFY2(text.contains(
                     QString::fromStdString(scope::ByteText(static_cast<uint8_t>(0x41 + row - 1)))),
                 qPrintable(text));
        // The time is the part before the first double space of the row's text.
        times << text.section(QStringLiteral("  "), 0, 0);
    }
    // Each time tells its byte from the next.
    times.removeDuplicates();
    QCOMPARE(times.size(), 4);
    // The lane draws them too, while recording.
    rig.view()->timeView().ShowSpan(300'000);
    // 87 µs is half of the 174 µs from the first strobe to the last, which puts the four in the
    // middle of the 300 µs.
    rig.view()->timeView().CenterOn(static_cast<double>(late + 87'000));
    const QImage image = rig.view()->grab().toImage();
    const scope::RowPlace place = rig.view()->rowPlaces()[BytesRow(rig.view())];
    QVERIFY(PixelsInColumn(image, rig.xOf(static_cast<double>(late + 58'000)), place,
                           WaveformView::kByte) > 0);
    // A click on a byte listed while recording shows it.
    QListView* view = rig.window.byteList();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(list->index(3, 0)).center());
    // Row 3 is the third of the new bytes, with i = 2.
    QCOMPARE(rig.view()->cursor(), std::optional<uint64_t>(late + 2 * 58'000));
    rig.window.stopCapture();
    // The last pass at the end of the capture must neither list a byte twice nor drop one.
    QCOMPARE(list->rowCount(), 5);
}

void WindowTest::theStatusBarShowsTheCapturesLongestGap() {
    Rig rig;
    const QString gappy = rig.path("gappy.vcd");
    capture::Trace trace = PortTrace();
    // The figure is taken from the words "longest gap between samples" in the header, and 12345 ns
    // reads as 12.345 µs.
    trace.comments.emplace_back(
        "achieved rate 990000 samples per second (9 samples in 0.000 s), longest gap between "
        "samples 12345 ns");
    capture::WriteVcd(trace, gappy.toStdString());
    const auto* gap = rig.child<QLabel>("gapReadout");
    QVERIFY(rig.window.openFile(gappy));
    QCOMPARE(gap->text(), QStringLiteral("longest gap 12.345 µs"));
    QVERIFY(gap->toolTip().contains(QStringLiteral("may be missing")));
    // A file without the figure shows none, rather than the last file's.
    QVERIFY(rig.window.openFile(rig.writeCapture()));
    QVERIFY(gap->text().isEmpty());
    // A live capture gives its figure when it ends.
    rig.window.startCapture();
    // The label still holds nothing right after the start. The running figures appear with the
    // next poll.
    QVERIFY(gap->text().isEmpty());
    // While it records: how fast and how blind the sampling is so far.
    rig.window.poll();
    // Taken from the capturer's Progress(2500, 400): the rate first, then the longest gap so far.
    QCOMPARE(gap->text(), QStringLiteral("2.5 k samples/s, longest gap 400 ns"));
    rig.window.stopCapture();
    // The note written at Stop, 1500 ns, replaces the running figure.
    QCOMPARE(gap->text(), QStringLiteral("longest gap 1.5 µs"));
}

namespace {

// The shade over the view's ground: what a pixel in a gap, off the traces, looks like.
bool IsShaded(const QColor& pixel, const QColor& shade = WaveformView::kGapShade) {
    const QColor& ground = WaveformView::kBackground;
    // The usual mixing of a translucent colour over an opaque one: alpha 0 leaves the ground, 255
    // gives the shade itself.
    const auto blend = [&](int under, int over) {
        return under + (over - under) * shade.alpha() / 255;
    };
    // A difference of two steps per channel is allowed, since the painter may round its mixing in
    // another way.
    return std::abs(pixel.red() - blend(ground.red(), shade.red())) <= 2 &&
           std::abs(pixel.green() - blend(ground.green(), shade.green())) <= 2 &&
           std::abs(pixel.blue() - blend(ground.blue(), shade.blue())) <= 2;
}

}  // namespace

void WindowTest::gapsAreShadedAcrossTheLanesAndSayHowLong() {
    Rig rig;
    // D0 high from 2 to 6 us; no sample from 7 to 8.5 us, nor for 1 ns at 3 us.
    capture::Trace trace = PortTrace();
    // One gap far narrower than a pixel at full view, and one of 1.5 µs that spans about a
    // hundred.
    trace.gaps = {{3000, 3001}, {7000, 8500}};
    const QString gappy = rig.path("gappy.vcd");
    capture::WriteVcd(trace, gappy.toStdString());
    for (const bool withGaps : {true, false}) {
        QVERIFY(rig.window.openFile(withGaps ? gappy : rig.writeCapture()));
        WaveformView* view = rig.view();
        const QImage image = view->grab().toImage();
        const std::vector<scope::RowPlace> places = view->rowPlaces();
        // Every lane, in the middle between its levels (where no trace is drawn).
        for (const std::size_t signal :
             {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{16}}) {
            const std::size_t row = RowOf(view, signal);
            // The middle of the lane lies between the high and the low line, so the pixel shows
            // either the ground or the shade.
            const int y = places[row].top + places[row].height / 2;
            QCOMPARE(IsShaded(image.pixelColor(rig.xOf(7750), y)), withGaps);
            QCOMPARE(IsShaded(image.pixelColor(rig.xOf(7050), y)), withGaps);
            // 6,900 and 8,600 ns lie 100 ns outside the long gap, about 7 pixels, so the shade has
            // to end near the gap's own ends.
            QVERIFY(!IsShaded(image.pixelColor(rig.xOf(6900), y)));
            QVERIFY(!IsShaded(image.pixelColor(rig.xOf(8600), y)));
            QCOMPARE(image.pixelColor(rig.xOf(6900), y), WaveformView::kBackground);
            // The 1 ns gap alone is narrower than a pixel: it could hide only a pulse this zoom
            // cannot show, so it is not shaded (zoomed in, it is).
            const int tiny =
                scope::kLabelWidth + static_cast<int>(std::floor(view->timeView().XAt(3000)));
            QCOMPARE(image.pixelColor(tiny, y), WaveformView::kBackground);
        }
        const QPoint inGap = rig.pointOf(7750, RowOf(view, 5));
        QCOMPARE(view->toolTipAt(inGap),
                 withGaps ? QStringLiteral("no samples for 1.5 µs") : QString());
        QVERIFY(view->toolTipAt(rig.pointOf(6500, RowOf(view, 5))).isEmpty());
    }

    // Live: a gap the capture reports is shaded while it runs.
    rig.window.startCapture();
    // Goes straight into the running trace, as the capture engine would report it, without a poll
    // by the test.
    rig.capturer.live->AddGap(2500, 3500);
    // A new capture's rows appear once the window has taken over its signal names. RowOf ends the
    // program if the lane is missing, so the lane is waited for first.
    const auto hasLanes = [&rig] {
        const auto& rows = rig.view()->rows();
        return std::any_of(rows.begin(), rows.end(), [](const scope::Row& row) {
            return row.kind == scope::Row::Kind::Lane && row.signal == 5;
        });
    };
    // Waits for the window to fetch the changes by itself, which it does while the event loop
    // runs.
    QTRY_VERIFY(hasLanes());
    const std::size_t d4 = RowOf(rig.view(), 5);
    // Zoomed to 0..5 us, out of the live view's span, which the recording does not fill yet.
    rig.view()->timeView().ShowSpan(5'000);
    rig.view()->timeView().CenterOn(2'500);
    QTRY_COMPARE(rig.view()->toolTipAt(rig.pointOf(3000, d4)),
                 QStringLiteral("no samples for 1 µs"));
    const QImage image = rig.view()->grab().toImage();
    const QPoint at = rig.pointOf(3000, d4);
    QVERIFY(IsShaded(image.pixelColor(at)));
    QVERIFY(!IsShaded(image.pixelColor(rig.pointOf(4000, d4))));
    rig.window.stopCapture();
}

void WindowTest::gapsAreShadedWhereAPulseCouldHideAtTheZoom() {
    Rig rig;
    // Twenty gaps of 1 ns, one every 20 ns from 3 µs, and one of 1.5 µs at 7 µs.
    capture::Trace trace = PortTrace();
    // The gaps start at 3000, 3020 and so on up to 3380 ns, so the group ends at 3381.
    for (uint64_t k = 0; k < 20; ++k) {
        trace.gaps.push_back({3000 + 20 * k, 3001 + 20 * k});
    }
    trace.gaps.push_back({7000, 8500});
    const QString gappy = rig.path("many-gaps.vcd");
    capture::WriteVcd(trace, gappy.toStdString());
    QVERIFY(rig.window.openFile(gappy));
    WaveformView* view = rig.view();
    const std::size_t d4 = RowOf(view, 5);
    // Asks the view for the places at each call, so the result still holds after the view has
    // changed.
    const auto yOf = [&] {
        const scope::RowPlace place = view->rowPlaces()[d4];
        return place.top + place.height / 2;
    };
    const auto nsPerPixel = [&] { return view->timeView().SpanNs() / view->timeView().Width(); };

    // The whole recording, about 14 ns a pixel: the twenty are one light band with their count,
    // shaded all through rather than line by line; the long gap is shaded as ever.
    QVERIFY(nsPerPixel() > 5);
    QImage image = view->grab().toImage();
    // 3005, 3150 and 3370 fall between single gaps, so a shade there shows that the group is drawn
    // as one band.
    for (const double t : {3005.0, 3150.0, 3370.0}) {
        QVERIFY2(IsShaded(image.pixelColor(rig.xOf(t), yOf()), WaveformView::kGapClusterShade),
                 qPrintable(QString::number(t)));
    }
    QCOMPARE(view->toolTipAt(rig.pointOf(3150, d4)),
             QStringLiteral("20 gaps without samples here, the longest 1 ns"));
    QVERIFY(IsShaded(image.pixelColor(rig.xOf(7750), yOf())));
    QCOMPARE(image.pixelColor(rig.xOf(2500), yOf()), WaveformView::kBackground);
    // The count stands on the band, in the count's colour.
    bool counted = false;
    // The number may stand anywhere on the band, so its colour is searched over the band's width,
    // with some room at each side, in the first 20 pixels under the ruler.
    for (int x = rig.xOf(2950); x <= rig.xOf(3450) && !counted; ++x) {
        for (int y = scope::kRulerHeight; y < scope::kRulerHeight + 20 && !counted; ++y) {
            counted = image.pixelColor(x, y) == WaveformView::kGapCount;
        }
    }
    QVERIFY(counted);

    // 3 ns a pixel: each gap is narrower than a pixel and stands alone, 6 or 7 pixels from the
    // next: none could hide a pulse this zoom shows, so none is shaded.
    view->timeView().ShowSpan(3.0 * view->timeView().Width());
    view->timeView().CenterOn(3200);
    image = view->grab().toImage();
    for (int x = rig.xOf(2990); x < rig.xOf(3400); ++x) {
        QVERIFY2(image.pixelColor(x, yOf()) == WaveformView::kBackground,
                 qPrintable(QString::number(x)));
    }
    // What is not shaded has no tool tip either.
    QVERIFY(view->toolTipAt(rig.pointOf(3000, d4)).isEmpty());

    // A quarter of a nanosecond a pixel: each gap is four pixels wide and shaded on its own, the
    // time between them not.
    view->timeView().ShowSpan(0.25 * view->timeView().Width());
    view->timeView().CenterOn(3050);
    image = view->grab().toImage();
    // The middles of the gaps at 3040 and 3060 ns, each 1 ns long; 3050 lies halfway between the
    // two.
    for (const double t : {3040.5, 3060.5}) {
        QVERIFY2(IsShaded(image.pixelColor(rig.xOf(t), yOf())), qPrintable(QString::number(t)));
    }
    QCOMPARE(image.pixelColor(rig.xOf(3050), yOf()), WaveformView::kBackground);
    QCOMPARE(view->toolTipAt(rig.pointOf(3040.5, d4)), QStringLiteral("no samples for 1 ns"));
}

void WindowTest::aFileWithMoreGapsThanAreKeptSaysSo() {
    Rig rig;
    const QString many = rig.path("many-gaps.vcd");
    {
        std::ofstream out(many.toStdString());
        // The recording ends at four times the limit, well after the last gap, which ends at twice
        // the limit plus one.
        out << "$var wire 1 ! A $end\n$enddefinitions $end\n#0\n0!\n#" << 4 * capture::kMaxVcdGaps
            << "\n";
        // The loop includes its upper bound, so it writes one gap more than are kept. That is the
        // 1 in the message checked below.
        for (std::size_t i = 0; i <= capture::kMaxVcdGaps; ++i) {
            out << "$comment gap " << 2 * i << " " << 2 * i + 1 << " $end\n";
        }
    }
    QVERIFY(rig.window.openFile(many));
    // The first gaps up to the limit are kept, and the file is still opened.
    QCOMPARE(rig.window.trace().gaps.size(), capture::kMaxVcdGaps);
    QCOMPARE(rig.reports.size(), std::size_t{1});
    QCOMPARE(rig.reports[0].title, QStringLiteral("Not every gap is shaded"));
    QVERIFY2(rig.reports[0].text.contains(QStringLiteral("the rest (1) are not")),
             qPrintable(rig.reports[0].text));
}

void WindowTest::lanesThatDoNotFitScrollUnderTheRuler() {
    Rig rig;
    QVERIFY(rig.window.openFile(rig.writeCapture()));
    QVERIFY(!rig.view()->verticalBar()->isVisible());
    rig.window.resize(1000, 360);
    QTRY_VERIFY(rig.view()->verticalBar()->isVisible());
    const QScrollBar* bar = rig.view()->verticalBar();
    std::vector<scope::RowPlace> places = rig.view()->rowPlaces();
    for (std::size_t i = 0; i < places.size(); ++i) {
        // Headings have a height of their own and are left out.
        if (rig.view()->rows()[i].kind != scope::Row::Kind::Group) {
            QCOMPARE(places[i].height, scope::kMinLaneHeight);
        }
    }
    // The lanes have reached their least height and together are still taller than the view, which
    // is why the bar appears.
    QVERIFY(scope::RowsBottom(places) > rig.view()->height());
    // The time axis ends before the bar, so no time hides under it.
    QCOMPARE(rig.view()->timeView().Width(),
             rig.view()->width() - scope::kLabelWidth - bar->width());

    // The wheel over the waveform still zooms; over the labels it scrolls to the last row.
    const double span = rig.view()->timeView().SpanNs();
    rig.wheel(QPoint(scope::kLabelWidth + 100, 100), 1);
    QVERIFY(rig.view()->timeView().SpanNs() < span);
    QCOMPARE(bar->value(), 0);
    // Far more notches than needed. The bar stops at its maximum, and the last row then ends
    // exactly at the view's lower edge.
    rig.wheel(QPoint(20, 100), -20);
    QCOMPARE(bar->value(), bar->maximum());
    // The places have moved with the bar, so the earlier ones no longer hold.
    places = rig.view()->rowPlaces();
    QCOMPARE(places.back().top + places.back().height, rig.view()->height());

    // The ruler stays on top; a click reaches the lane now under it.
    const QImage image = rig.view()->grab().toImage();
    // The ruler's lower line is still where it was, drawn over the lanes that have scrolled up.
    QCOMPARE(image.pixelColor(scope::kLabelWidth + 50, scope::kRulerHeight - 1), QColor(Qt::gray));
    // The area above that line, given as a row that starts at 0, must show no trace shining
    // through.
    QCOMPARE(PixelsInRow(image, {0, scope::kRulerHeight - 1}, WaveformView::kTrace), 0);
    const std::size_t last = rig.view()->rows().size() - 3;  // nSelectIn, before the bytes
    QTest::mouseClick(rig.view(), Qt::LeftButton, {},
                      QPoint(20, places[last].top + places[last].height / 2));
    // Signal 16 is nSelectIn. The click is placed by the scrolled position, so the view has to
    // allow for the bar as well.
    QCOMPARE(rig.view()->selectedSignal(), std::optional<std::size_t>(16));
    // A row scrolled under the ruler takes no click.
    QCOMPARE(scope::RowAt(places, scope::kRulerHeight - 2), -1);

    // Selecting the first line by key brings it back into view.
    rig.view()->selectSignal(std::nullopt);
    // With nothing selected, Down goes to the first lane, which has scrolled out of sight. The bar
    // must move so that the lane's top is not under the ruler.
    QTest::keyClick(rig.view(), Qt::Key_Down);
    QCOMPARE(rig.view()->selectedSignal(), std::optional<std::size_t>(1));
    QVERIFY(rig.view()->rowPlaces()[1].top >= scope::kRulerHeight);
    QTest::keyClick(rig.view(), Qt::Key_PageDown);
    QVERIFY(bar->value() > 0);
}

void WindowTest::aSaveRefusesWhatAnotherAccountPlanted_data() {
    // Run by the other account in a shared sticky folder, where root then saves "planted.vcd".
    QTest::addColumn<QString>("plant");
    // The command runs inside the shared folder, so "../victim" is the file beside that folder.
    QTest::newRow("a link to root's own file") << QStringLiteral("ln -s ../victim planted.vcd");
    QTest::newRow("a link to a name not yet made")
        << QStringLiteral("ln -s made-by-link planted.vcd");
    // Opening a fifo can block until the other end is opened, so the save has to turn it down and
    // not wait on it.
    QTest::newRow("a fifo") << QStringLiteral("mkfifo planted.vcd");
    QTest::newRow("their own file") << QStringLiteral("echo theirs > planted.vcd");
}

void WindowTest::aSaveRefusesWhatAnotherAccountPlanted() {
    QFETCH(QString, plant);
    // The planting command changes its user id, which an ordinary account may not do.
    if (::geteuid() != 0) {
        QSKIP("acting as a second account needs root");
    }
    Rig rig;
    QVERIFY(rig.window.openFile(rig.writeCapture()));
    namespace fs = std::filesystem;
    // The other account needs the right to pass through the test's folder to reach the shared one.
    // It gets neither reading nor writing there.
    fs::permissions(rig.dir.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path shared = rig.dir / "shared";
    fs::create_directory(shared);
    // All may create files here, but with the sticky bit an ordinary account can remove or rename
    // only what belongs to it, as in a common temporary folder.
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    std::ofstream(rig.dir / "victim") << "root's own text\n";
    const std::string command = "cd '" + shared.string() +
                                "' && setpriv --reuid=65534 --regid=65534 --clear-groups sh -c '" +
                                plant.toStdString() + "'";
    QCOMPARE(std::system(command.c_str()), 0);
    // symlink_status looks at the link itself and not at what it points to, so the type can be
    // compared again afterwards.
    const fs::file_status planted = fs::symlink_status(shared / "planted.vcd");
    std::string theirs;
    // Only a regular file is read. Reading the fifo would wait for a writer that does not come.
    if (fs::is_regular_file(planted)) {
        std::ifstream(shared / "planted.vcd") >> theirs;
    }

    QVERIFY(!rig.window.saveFile(QString::fromStdString((shared / "planted.vcd").string())));
    QCOMPARE(rig.reports.size(), std::size_t{1});
    QCOMPARE(rig.reports[0].title, QStringLiteral("Cannot save the recording"));
    QVERIFY2(rig.reports[0].text.contains(QStringLiteral("planted.vcd")),
             qPrintable(rig.reports[0].text));
    // Nothing of root's reached what the other account chose, and nothing of theirs changed.
    std::string victim;
    std::getline(std::ifstream(rig.dir / "victim"), victim);
    QCOMPARE(victim, std::string("root's own text"));
    // In the second row the link points to a name that does not exist. Writing through it would
    // have created that file.
    QVERIFY(!fs::exists(shared / "made-by-link"));
    QCOMPARE(fs::symlink_status(shared / "planted.vcd").type(), planted.type());
    if (fs::is_regular_file(planted)) {
        std::string now;
        std::ifstream(shared / "planted.vcd") >> now;
        QCOMPARE(now, theirs);
    }
}

void WindowTest::exportWritesTheVisibleWaveformAsPng() {
    Rig rig;
    QVERIFY(rig.window.openFile(rig.writeCapture()));
    // Zoomed in first, so the picture has to show the visible part and not the whole recording.
    rig.wheel(QPoint(scope::kLabelWidth + 100, 200), 2);
    const QString png = rig.path("shot.png");
    QVERIFY(rig.window.exportPng(png));
    const QImage image(png);
    QVERIFY(!image.isNull());
    // A title strip over the diagram, which keeps its own size and its time ruler.
    const int title = image.height() - rig.view()->height();
    QCOMPARE(image.width(), rig.view()->width());
    QVERIFY2(title > 0, "no title strip over the diagram");
    const QImage diagram = rig.view()->grab().toImage();
    // The two pictures may store their pixels in different formats, so the grabbed one is
    // converted before they are compared pixel by pixel.
    QCOMPARE(image.copy(0, title, image.width(), image.height() - title),
             diagram.convertToFormat(image.format()));
    bool titleInked = false;
    for (int x = 0; x < image.width() && !titleInked; ++x) {
        for (int y = 0; y < title && !titleInked; ++y) {
            // The corner pixel stands for the strip's ground; a single pixel of another colour is
            // enough to show that something was written.
            titleInked = image.pixelColor(x, y) != image.pixelColor(0, 0);
        }
    }
    QVERIFY2(titleInked, "the title strip is blank");
    // D0's lane: low at the left end, high at 4 µs, in the trace's colour.
    const std::vector<scope::RowPlace> places =
        scope::PlaceRows(rig.view()->rows(), rig.view()->height());
    const scope::RowPlace& d0 = places[1];
    // Turns a point of the view into one of the picture, which lies lower by the height of the
    // title.
    const auto colour = [&](int x, int y) { return image.pixelColor(x, y + title); };
    QCOMPARE(colour(rig.xOf(4000), scope::HighY(d0)), WaveformView::kTrace);
    QCOMPARE(colour(rig.xOf(1000), scope::LowY(d0)), WaveformView::kTrace);
    // D0 is low at 1 µs and high at 4 µs. Checking the opposite level too rules out a filled bar,
    // which would pass the two checks above.
    QVERIFY(colour(rig.xOf(1000), scope::HighY(d0)) != WaveformView::kTrace);
    QVERIFY(colour(rig.xOf(4000), scope::LowY(d0)) != WaveformView::kTrace);
}

void WindowTest::exportToAFolderThatIsNotThereIsReported() {
    Rig rig;
    QVERIFY(rig.window.openFile(rig.writeCapture()));
    // The folders on the way are not created: the export fails with a single message that tells
    // the user what to do.
    QVERIFY(!rig.window.exportPng(rig.path("no/such/folder/shot.png")));
    QCOMPARE(rig.reports.size(), std::size_t{1});
    QVERIFY(rig.reports[0].text.contains(QStringLiteral("Choose a folder")));
}

void WindowTest::exportReplacesAnEarlierFileOfItsOwn() {
    Rig rig;
    QVERIFY(rig.window.openFile(rig.writeCapture()));
    // The earlier file is no picture, so loading a PNG from it can succeed only once its contents
    // have been replaced.
    std::ofstream(rig.dir / "shot.png") << "an earlier text\n";
    QVERIFY(rig.window.exportPng(rig.path("shot.png")));
    QVERIFY(rig.reports.empty());
    QImage image;
    QVERIFY(image.load(rig.path("shot.png"), "PNG"));
    QCOMPARE(image.width(), rig.view()->width());
    // The picture came in one step, through no temporary name left behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(rig.dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    // A folder's entries come in no fixed order, so they are sorted before they are compared with
    // the full list.
    std::sort(names.begin(), names.end());
    QCOMPARE(names, (std::vector<std::string>{"capture.vcd", "shot.png"}));
}

void WindowTest::anExportRefusesWhatAnotherAccountPlanted_data() {
    // Run by the other account in a shared sticky folder, where root then exports to `target`.
    // Beside it lie root's own file "victim" and root's private folder "private".
    QTest::addColumn<QString>("plant");
    QTest::addColumn<QString>("target");
    QTest::newRow("a link to root's own file")
        << QStringLiteral("ln -s ../victim planted.png") << QStringLiteral("planted.png");
    QTest::newRow("a link to a name not yet made")
        << QStringLiteral("ln -s ../made-by-link planted.png") << QStringLiteral("planted.png");
    QTest::newRow("their own file open to all")
        << QStringLiteral("echo theirs > planted.png && chmod 0666 planted.png")
        << QStringLiteral("planted.png");
    // Here the link is a folder on the way and not the file itself, so a check of the last name
    // alone would not notice it.
    QTest::newRow("a link on the way to root's private folder")
        << QStringLiteral("ln -s ../private way") << QStringLiteral("way/shot.png");
    // Both the folder and the file belong to the other account and are open to all, so root's
    // rights to write there are not in question. The refusal must come from the ownership.
    QTest::newRow("their own file in their folder open to all")
        << QStringLiteral(
               "mkdir -m 0777 theirs && echo theirs > theirs/planted.png && "
               "chmod 0666 theirs/planted.png")
        << QStringLiteral("theirs/planted.png");
}

void WindowTest::anExportRefusesWhatAnotherAccountPlanted() {
    QFETCH(QString, plant);
    QFETCH(QString, target);
    if (::geteuid() != 0) {
        QSKIP("acting as a second account (setpriv to uid 65534) needs root");
    }
    Rig rig;
    QVERIFY(rig.window.openFile(rig.writeCapture()));
    namespace fs = std::filesystem;
    // A folder of root's that the other account can reach, unlike the test's own scratch home.
    struct Scratch {
        fs::path top = kittest::MakePassableScratchFolder("pinscope-export");
        Scratch() = default;
        // A copy would remove the same folder a second time, so copying is switched off.
        Scratch(const Scratch&) = delete;
        Scratch& operator=(const Scratch&) = delete;
        // The folder is removed in the destructor because a failed check leaves the test early.
        ~Scratch() { fs::remove_all(top); }
    } const scratch;
    const fs::path& top = scratch.top;
    const fs::path shared = top / "shared";
    kittest::MakeStickySharedFolder(shared);
    std::ofstream(top / "victim") << "root's own text\n";
    fs::create_directory(top / "private");
    // Root may write here while the other account may not, so a file in this folder could only
    // have come through the link "way".
    fs::permissions(top / "private", fs::perms::owner_all);
    // Runs the row's command as the other account within the shared folder. Its error text goes
    // into the failure message below.
    const kittest::Outcome planting =
        kittest::RunShellAs(kittest::kOtherAccount, shared, plant.toStdString());
    QVERIFY2(planting.status == 0, planting.errors.c_str());
    // Every entry the other account left in the shared folder, as it was.
    const auto entries = [&] {
        // Path, type, owner and contents together, so that a file replaced by one with the same
        // text but another owner would show.
        std::vector<std::tuple<std::string, fs::file_type, uid_t, std::string>> seen;
        for (const auto& entry : fs::recursive_directory_iterator(shared)) {
            struct stat st {};
            ::lstat(entry.path().c_str(), &st);
            // Contents are read for regular files alone. A link is listed but not followed, and
            // lstat above likewise gives the link's own owner.
            seen.emplace_back(entry.path().string(), entry.symlink_status().type(), st.st_uid,
                              entry.is_regular_file() && !entry.is_symlink()
                                  ? kittest::ReadWholeFile(entry.path())
                                  : std::string());
        }
        std::sort(seen.begin(), seen.end());
        return seen;
    };
    const auto planted = entries();
    // Two empty lists would compare as equal at the end, so the planting must have left something.
    QVERIFY2(!planted.empty(), "the other account planted nothing");

    const QString path = QString::fromStdString((shared / target.toStdString()).string());
    QVERIFY(!rig.window.exportPng(path));
    QCOMPARE(rig.reports.size(), std::size_t{1});
    QCOMPARE(rig.reports[0].title, QStringLiteral("Cannot export the picture"));
    QVERIFY2(rig.reports[0].text.contains(path), qPrintable(rig.reports[0].text));
    // Nothing of root's reached what the other account chose, and nothing of theirs changed:
    // their file is still theirs with their text, and no temporary name was left.
    QCOMPARE(kittest::ReadWholeFile(top / "victim"), std::string("root's own text\n"));
    QVERIFY(!fs::exists(top / "made-by-link"));
    // The folder was created empty, so a single file in it would mean that the export had followed
    // the link.
    QVERIFY(fs::is_empty(top / "private"));
    // Compares the whole tree, which also finds an added name such as a temporary file.
    QVERIFY(entries() == planted);
}

void WindowTest::startAndStopRecordTheLiveCapture() {
    Rig rig;
    rig.child<QSpinBox>("portBase")->setValue(632);
    // The blanks around the trigger are dropped before it reaches the capturer, as the check of
    // starts[0].second shows.
    rig.child<QLineEdit>("triggerField")->setText(QStringLiteral(" nStrobe=fall "));
    rig.child<QAction>("actionStart")->trigger();
    QCOMPARE(rig.capturer.starts.size(), std::size_t{1});
    QCOMPARE(rig.capturer.starts[0].first, uint16_t{632});
    QCOMPARE(rig.capturer.starts[0].second, std::string("nStrobe=fall"));
    QCOMPARE(rig.capturer.dataIns, std::vector<bool>{false});
    // While a capture runs, its settings and the opening of files are locked, and Stop takes the
    // place of Start.
    QVERIFY(!rig.child<QCheckBox>("dataInChoice")->isEnabled());
    QVERIFY(!rig.child<QAction>("actionStart")->isEnabled());
    QVERIFY(rig.child<QAction>("actionStop")->isEnabled());
    QVERIFY(!rig.child<QAction>("actionOpen")->isEnabled());
    QVERIFY(!rig.child<QLineEdit>("triggerField")->isEnabled());

    rig.window.poll();
    // The first sample comes from Begin at time 0, the other two from Add.
    QCOMPARE(rig.window.trace().samples,
             (std::vector<capture::Sample>{{0, 0b1}, {1000, 0b11}, {2000, 0b10}}));
    QCOMPARE(rig.view()->rows().size(), std::size_t{22});
    // Live: the span stays at the live span, the recording grows from the left.
    QCOMPARE(rig.view()->timeView().SpanNs(), ScopeWindow::kLiveSpanNs);
    // The view follows the newest data while recording. Its span is the fixed live one, although
    // the recording is far shorter so far.
    QVERIFY(rig.view()->timeView().Following());

    rig.child<QAction>("actionStop")->trigger();
    QVERIFY(!rig.capturer.running);
    QCOMPARE(rig.window.trace().endNs, 5000U);
    QVERIFY(rig.child<QAction>("actionStart")->isEnabled());
    QVERIFY(rig.child<QAction>("actionSave")->isEnabled());
    // When the capture ends, the view fits the recording, which Stop has stretched to 5000 ns.
    QCOMPARE(rig.view()->timeView().SpanNs(), 5000.0);
    QVERIFY(rig.reports.empty());

    // What was recorded saves like a capture of the command line.
    const QString saved = rig.path("live.vcd");
    QVERIFY(rig.window.saveFile(saved));
    const capture::Trace back = capture::ReadVcd(saved.toStdString());
    QCOMPARE(back.samples, rig.window.trace().samples);
    // The two lines given to Begin come first and the note added at Stop comes last.
    QCOMPARE(back.comments, (std::vector<std::string>{"port 632", "access sim",
                                                      "longest gap between samples 1500 ns"}));

    // The next recording takes the data lines as inputs when asked.
    QVERIFY(rig.child<QCheckBox>("dataInChoice")->isEnabled());
    rig.child<QCheckBox>("dataInChoice")->setChecked(true);
    // The first capture has been saved above, so no prompt comes between this trigger and the
    // second start.
    rig.child<QAction>("actionStart")->trigger();
    QCOMPARE(rig.capturer.dataIns, (std::vector<bool>{false, true}));
}

void WindowTest::aTriggerThatIsNoTriggerIsReportedAndNothingStarts() {
    Rig rig;
    rig.child<QLineEdit>("triggerField")->setText(QStringLiteral("nowhere=1"));
    rig.window.startCapture();
    // The trigger is checked before the capturer is started, so not even a refused start is on
    // record.
    QVERIFY(rig.capturer.starts.empty());
    QCOMPARE(rig.reports.size(), std::size_t{1});
    QCOMPARE(rig.reports[0].title, QStringLiteral("Cannot use the trigger"));
    QVERIFY(rig.reports[0].text.contains(QStringLiteral("\"nowhere\"")));
    // The message shows a trigger that would work, besides the reason for the refusal.
    QVERIFY(rig.reports[0].text.contains(QStringLiteral("nStrobe=fall")));
    QVERIFY(rig.child<QAction>("actionStart")->isEnabled());
}

void WindowTest::thePreTriggerTimeGoesToTheCaptureWithItsTrigger_data() {
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<double>("preMs");
    QTest::addColumn<bool>("starts");
    // The field counts in milliseconds and the capturer in seconds: 25 ms arrive as 0.025, and
    // 0.001 ms as 1e-6.
    QTest::addColumn<double>("preSeconds");  // what the capturer is given
    QTest::newRow("none") << "nStrobe=fall" << 0.0 << true << 0.0;
    QTest::newRow("25 ms before the trigger") << "nStrobe=fall" << 25.0 << true << 0.025;
    QTest::newRow("a microsecond before it") << "11=1" << 0.001 << true << 1e-6;
    // Without a trigger there is no moment before which time could be kept, so the start is turned
    // down.
    QTest::newRow("time before no trigger is refused") << "" << 5.0 << false << 0.0;
}

void WindowTest::thePreTriggerTimeGoesToTheCaptureWithItsTrigger() {
    QFETCH(QString, trigger);
    QFETCH(double, preMs);
    QFETCH(bool, starts);
    QFETCH(double, preSeconds);
    Rig rig;
    rig.child<QLineEdit>("triggerField")->setText(trigger);
    auto* pre = rig.child<QDoubleSpinBox>("preField");
    pre->setValue(preMs);
    rig.child<QAction>("actionStart")->trigger();
    // A refused start leaves one message, no entry in the capturer, and a window ready for another
    // try.
    if (!starts) {
        QVERIFY(rig.capturer.starts.empty());
        QCOMPARE(rig.reports.size(), std::size_t{1});
        QVERIFY2(rig.reports[0].text.contains(QStringLiteral("no trigger")),
                 qPrintable(rig.reports[0].text));
        QVERIFY(rig.child<QAction>("actionStart")->isEnabled());
        return;
    }
    QCOMPARE(rig.capturer.pres.size(), std::size_t{1});
    // The conversion from milliseconds may round in the last digits, so the values are compared
    // with a tolerance far below the smallest one in the table.
    QVERIFY2(std::abs(rig.capturer.pres[0] - preSeconds) < 1e-12,
             qPrintable(QString::number(rig.capturer.pres[0], 'g', 12)));
    // The field is locked for as long as the capture runs.
    QVERIFY(!pre->isEnabled());
    rig.window.stopCapture();
    QVERIFY(pre->isEnabled());
    QVERIFY(rig.reports.empty());
}

void WindowTest::aPortThatRefusesIsReportedAndTheWindowIsReady() {
    Rig rig;
    // The capturer ends the trace within Start, and the window passes the reason on when it is
    // polled.
    rig.capturer.refusal = "Port 888 cannot be read: permission denied; add yourself to group lp.";
    rig.window.startCapture();
    rig.window.poll();
    QCOMPARE(rig.reports.size(), std::size_t{1});
    QCOMPARE(rig.reports[0].title, QStringLiteral("The capture stopped"));
    QVERIFY(rig.reports[0].text.contains(QStringLiteral("group lp")));
    QVERIFY(rig.child<QAction>("actionStart")->isEnabled());
    // Nothing was recorded, so there is nothing to save or export, though Start is offered again.
    QVERIFY(!rig.child<QAction>("actionSave")->isEnabled());
    QVERIFY(!rig.child<QAction>("actionExportPng")->isEnabled());
}

void WindowTest::theCommandsHaveTheirPlaces() {
    Rig rig;
    const QMenu* port = rig.window.portMenu();
    QCOMPARE(port->objectName(), QStringLiteral("menuPort"));
    QVERIFY(port->actions().contains(rig.child<QAction>("actionStart")));
    QVERIFY(port->actions().contains(rig.child<QAction>("actionStop")));
    const QMenu* file = rig.child<QMenu>("menuFile");
    // Looked up by object name and then searched for in the menu, so an action that exists but is
    // missing from its menu is found.
    for (const char* name : {"actionOpen", "actionSave", "actionExportPng"}) {
        QVERIFY2(file->actions().contains(rig.child<QAction>(name)), name);
    }
    QCOMPARE(rig.child<QSpinBox>("portBase")->value(), 888);
    // Nothing to save or export before a recording.
    QVERIFY(!rig.child<QAction>("actionSave")->isEnabled());
    QVERIFY(!rig.child<QAction>("actionExportPng")->isEnabled());
}

void WindowTest::theStatusBarFitsTheDefaultWidth() {
    Rig rig;
    // The size the window itself asks for, narrower or wider than the fixed one Rig sets.
    rig.window.resize(rig.window.sizeHint());
    // Long times: hundreds of milliseconds, three decimals, B before A.
    capture::Trace trace;
    trace.signals = capture::PortSignalNames();
    // A single change far into a recording of nearly a second, which makes the times in the labels
    // long.
    trace.samples = {{0, 0}, {123'456'789, 0b10}};
    trace.endNs = 987'654'321;
    const QString file = rig.path("long.vcd");
    capture::WriteVcd(trace, file.toStdString());
    QVERIFY(rig.window.openFile(file));
    const auto* times = rig.child<QLabel>("cursorReadout");
    const auto* delta = rig.child<QLabel>("deltaReadout");
    // Compares the width of the text in the label's font with the label's own width, and checks
    // that the label ends inside its parent. Events are processed first so that the layout has
    // taken in the new text. The second part of the result gives the measures for the failure
    // message.
    const auto fits = [&](const QLabel* label) {
        QCoreApplication::processEvents();
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        const bool inside = label->geometry().right() < label->parentWidget()->width();
        return std::pair(needed <= label->width() && inside,
                         QStringLiteral("%1: %2 pixels for \"%3\" in %4 at %5 of %6")
                             .arg(label->objectName())
                             .arg(needed)
                             .arg(label->text())
                             .arg(label->width())
                             .arg(label->geometry().right())
                             .arg(label->parentWidget()->width()));
    };
    const auto check = [&] {
        for (const QLabel* label : {times, delta}) {
            const auto [ok, why] = fits(label);
            QVERIFY2(ok, qPrintable(why));
        }
    };
    check();  // the hint
    rig.view()->setCursorAt(WaveformView::Cursor::A, 987'654'321);
    rig.view()->setCursorAt(WaveformView::Cursor::B, 123'456'789);
    // 123.456789 - 987.654321 = -864.197532 ms, and 1 / 0.864197532 s is about 1.157 Hz. The minus
    // sign and all the decimals make this a long case.
    QCOMPARE(delta->text(), QStringLiteral("\u0394t -864.197532 ms  1/\u0394t 1.157 Hz"));
    check();

    // A capture at 1 µs, whose rules are not judged: the reason fits beside the readouts.
    capture::Trace coarse = PortTrace();
    // A tick of 1 µs is coarser than the 500 ns the timed rules need, so the label with the reason
    // is filled and takes its share of the bar.
    coarse.timescaleNs = 1000;
    const QString coarseFile = rig.path("coarse.vcd");
    capture::WriteVcd(coarse, coarseFile.toStdString());
    QVERIFY(rig.window.openFile(coarseFile));
    rig.view()->setCursorAt(WaveformView::Cursor::A, 9'000);
    rig.view()->setCursorAt(WaveformView::Cursor::B, 1'000);
    const auto* judged = rig.child<QLabel>("judgedReadout");
    QVERIFY(!judged->text().isEmpty());
    for (const QLabel* label : {times, delta, judged}) {
        const auto [ok, why] = fits(label);
        QVERIFY2(ok, qPrintable(why));
    }
}

namespace {

// The real self-test on a simulated port of the test's own, with the plug and faults given.
scope::SelfTestDialog::Runner SimulatedPort(const kittest::TempDir& dir, const std::string& plug,
                                            const std::string& stuck = {}) {
    // The lambda holds its own copies of the path, plug and fault, so it can be called long after
    // this function has returned. The folder itself must still exist then.
    return [file = (dir.path() / "ports.sim").string(), plug, stuck](uint16_t base,
                                                                     selftest::Wiring wiring) {
        portio::Choice choice;
        choice.backend = "sim";
        choice.simFile = file;
        choice.simPlug = plug;
        choice.simStuck = stuck;
        // The port is opened for each run and closed when the run is over, so a second run starts
        // from the same choice.
        const auto port = portio::Open(choice);
        return selftest::Run(*port, base, wiring);
    };
}

// Triggers the menu's action and hands back the visible dialog. If it did not open, the test
// program ends, so callers need no check. A runner must have been set before, as the action is
// disabled without one.
scope::SelfTestDialog* OpenSelfTest(Rig& rig) {
    rig.child<QAction>("actionSelfTest")->trigger();
    scope::SelfTestDialog* dialog = rig.window.selfTestDialog();
    if (dialog == nullptr || !dialog->isVisible()) {
        qFatal("Port > Self-test showed no window");
    }
    return dialog;
}

// Chooses the wiring by the text shown in the box and presses Run. The callers read the table
// right afterwards, so the run must be over when the click returns.
void RunWith(scope::SelfTestDialog* dialog, const char* wiring) {
    auto* choice = dialog->findChild<QComboBox*>(QStringLiteral("wiringChoice"));
    choice->setCurrentIndex(choice->findText(QString::fromUtf8(wiring)));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("runSelfTest")),
                      Qt::LeftButton);
}

// An empty cell may have no item at all, so a missing one reads as an empty text.
QString Cell(const QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item == nullptr ? QString() : item->text();
}

}  // namespace

void WindowTest::selfTestShowsEachPinPairOfThePlug() {
    struct Row {
        const char* wiring;
        const char* stuck;
        int failingRow;  // -1: all pass
        const char* pins;
        const char* fault;
        const char* summary;
    };
    // The plug is simulated to match the wiring, and "auto" runs against plug A, which the summary
    // must name as detected. A fault is written as pin and level: "15:1" holds pin 15 high, so the
    // pair 2-15 in row 0 fails.
    for (const Row& row : {
             Row{"A", "", -1, "2-15", "", "Wiring A. All 5 pin pairs pass."},
             Row{"auto", "15:1", 0, "2-15", "line 2-15 is stuck high",
                 "Wiring A (detected). 1 of 5 pin pairs fail: 2-15."},
             Row{"B", "10:0", 2, "16-10", "line 16-10 is stuck low",
                 "Wiring B. 1 of 5 pin pairs fail: 16-10."},
         }) {
        Rig rig;
        rig.window.setSelfTestRunner(
            SimulatedPort(rig.dir, row.wiring[0] == 'B' ? "B" : "A", row.stuck));
        scope::SelfTestDialog* dialog = OpenSelfTest(rig);
        RunWith(dialog, row.wiring);
        const auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("selfTestTable"));
        QCOMPARE(table->rowCount(), 5);
        // Where all pairs pass there is no failing row to look at, so the first one is checked,
        // with an empty fault.
        const int at = row.failingRow < 0 ? 0 : row.failingRow;
        QCOMPARE(Cell(table, at, 0), QString::fromUtf8(row.pins));
        QCOMPARE(Cell(table, at, 5), QString::fromUtf8(row.fault));
        for (int r = 0; r < 5; ++r) {
            // Each of the five rows is checked, so a fault on one line must not spill over to the
            // other pairs.
            QCOMPARE(Cell(table, r, 2),
                     r == row.failingRow ? QStringLiteral("FAIL") : QStringLiteral("pass"));
        }
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("selfTestSummary"))->text(),
                 QString::fromUtf8(row.summary));
    }
}

void WindowTest::selfTestWithoutAPlugSaysSoInsteadOfListingFailures() {
    Rig rig;
    rig.window.setSelfTestRunner(SimulatedPort(rig.dir, ""));
    scope::SelfTestDialog* dialog = OpenSelfTest(rig);
    RunWith(dialog, "auto");
    // Without a plug each pair would fail for the same reason, so the table stays empty and the
    // summary gives the reason once.
    QCOMPARE(dialog->findChild<QTableWidget*>(QStringLiteral("selfTestTable"))->rowCount(), 0);
    const QString summary = dialog->findChild<QLabel*>(QStringLiteral("selfTestSummary"))->text();
    QVERIFY2(summary.contains(QStringLiteral("no loopback plug")), qPrintable(summary));
}

void WindowTest::selfTestOfAPortThatRefusesSaysWhy() {
    Rig rig;
    // Stands in for a port that cannot be opened: the runner throws where it would otherwise give
    // a report.
    rig.window.setSelfTestRunner([](uint16_t, selftest::Wiring) -> selftest::Report {
        throw portio::PortError("Port 889 cannot be read: no permission.");
    });
    scope::SelfTestDialog* dialog = OpenSelfTest(rig);
    RunWith(dialog, "A");
    // The dialog catches the error and puts its own words before the message, which it keeps
    // unchanged.
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("selfTestSummary"))->text(),
             QStringLiteral("The port could not be tested: Port 889 cannot be read: no "
                            "permission."));
}

void WindowTest::selfTestIsNotOfferedWhileCapturing() {
    Rig rig;
    auto* action = rig.child<QAction>("actionSelfTest");
    QVERIFY(rig.window.portMenu()->actions().contains(action));
    // The action is in the menu from the start but disabled, since no runner has been set yet.
    QVERIFY2(!action->isEnabled(), "offered with nothing to run it");
    rig.window.setSelfTestRunner(SimulatedPort(rig.dir, "A"));
    QVERIFY(action->isEnabled());
    rig.window.startCapture();
    QVERIFY(!action->isEnabled());
    // Triggering a disabled action does nothing in Qt, so no dialog may have been made.
    action->trigger();
    QVERIFY(rig.window.selfTestDialog() == nullptr);
    rig.window.stopCapture();
    // The end of the capture frees the port, and the self-test is offered again.
    QVERIFY(action->isEnabled());
}

// Supplies main with a QApplication and runs the slots of the class. The moc file included after
// it holds the meta-object code of a class declared in a .cpp file, without which Q_OBJECT would
// not link.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
