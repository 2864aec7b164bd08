// pinscope's window while a file is read, under QTest offscreen: the reading runs beside the
// window, shows its progress, stops at Esc, and a cancelled or refused reading keeps what was
// shown.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QtTest>
#include <fstream>
#include <string>
#include <vector>

#include "capture/vcd.h"
#include "kittest/temp_dir.h"
#include "scopewindow.h"

using scope::ScopeWindow;

namespace {

// No port here: the window only reads files.
class NoCapturer : public scope::Capturer {
public:
    std::string CheckTrigger(const std::string&) override { return {}; }
    // Ends the trace at once with a message and records nothing, so no thread or port outlives the
    // call.
    void Start(uint16_t, const std::string&, bool, scope::LiveTrace& into) override {
        into.End("no port in this test");
    }
    void Stop() override {}
    bool Running() const override { return false; }
};

// A message the window handed to its reporter, kept for the test to inspect.
struct Report {
    QString title;
    QString text;
};

// The capturer is declared before the window because the window is built from it. Members are
// destroyed in reverse, so the capturer also outlives the window.
struct Rig {
    NoCapturer capturer;
    ScopeWindow window{capturer};
    std::vector<Report> reports;
    kittest::TempDir dir{"pinscope-reading"};

    Rig() {
        // The lambda holds this, so a Rig has to stay where it was constructed.
        window.setReporter([this](const QString& title, const QString& text) {
            reports.push_back({title, text});
        });
        window.resize(1000, 700);
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window)) {
            // A failed QVERIFY would merely return from the constructor and let the test run on.
            // qFatal ends the program instead.
            qFatal("the window was not shown");
        }
    }
    QString path(const char* name) const { return QString::fromStdString((dir / name).string()); }
    // A port capture with a strobe at 4 µs: what is shown before the reading under test.
    QString writeShown() const {
        capture::Trace trace;
        trace.signals = capture::PortSignalNames();
        // Times are in nanoseconds: bit 0 falls at 4000 and rises at 5000, a low pulse of 1 µs.
        // The recording runs on to 10 µs, past the last sample.
        trace.samples = {{0, 0b1}, {4000, 0b0}, {5000, 0b1}};
        trace.endNs = 10'000;
        const QString file = path("shown.vcd");
        capture::WriteVcd(trace, file.toStdString());
        return file;
    }
    // A file of tens of megabytes: its reading runs long enough to be seen and stopped.
    QString writeLarge() const {
        const QString file = path("large.vcd");
        // Binary mode keeps the line ends as written on all platforms.
        std::ofstream out(file.toStdString(), std::ios::binary);
        out << "$timescale 1 ns $end\n$scope module top $end\n$var wire 1 ! clk $end\n"
               "$var wire 1 \" data $end\n$upscope $end\n$enddefinitions $end\n#0 0! 0\"\n";
        std::string block;
        // Two million steps of 10 ns, at 12 or 13 bytes for nearly all of them, make about 25 MB.
        for (uint64_t t = 1; t <= 2'000'000; ++t) {
            block += '#';
            block += std::to_string(t * 10);
            // The clock starts at 0, so odd steps set 1 and even steps set 0. No step repeats the
            // level before it, which makes each one a real change.
            block += t % 2 == 0 ? " 0!\n" : " 1!\n";
            // Text is gathered and written about 1 MiB at a time, which bounds the memory used and
            // saves millions of small writes.
            if (block.size() > (1U << 20)) {
                out << block;
                block.clear();
            }
        }
        // Writes the remainder that never reached the limit. Without it the file would stop short
        // of the last time.
        out << block;
        return file;
    }
    // The macro processes events while it polls, so the window can receive the reader's progress
    // and result. The limit of 60 seconds leaves room for slow machines.
    void waitForTheReading() const { QTRY_VERIFY_WITH_TIMEOUT(!window.isReading(), 60'000); }
    QString status() const { return window.statusBar()->currentMessage(); }
};

}  // namespace

// QTest runs the private slots as tests. The slot ending in _data is not a test itself: it
// supplies the rows for the slot of the same name without the suffix.
class ReadingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aFileReadBesideTheWindowIsShownWhenItIsWhole();
    void escStopsTheReadingAndTheShownRecordingStays();
    void aRefusedFileLeavesTheShownRecording_data();
    void aRefusedFileLeavesTheShownRecording();
};

void ReadingTest::aFileReadBesideTheWindowIsShownWhenItIsWhole() {
    Rig rig;
    const QString large = rig.writeLarge();
    // True means that the reading has started, not that the file is good or already shown.
    QVERIFY(rig.window.beginOpen(large));
    QVERIFY(rig.window.isReading());
    QVERIFY(rig.window.readProgress()->isVisible());
    QVERIFY(rig.status().contains(QStringLiteral("large.vcd")));
    // Nothing else that reads or records starts meanwhile.
    QVERIFY(!rig.window.findChild<QAction*>(QStringLiteral("actionOpen"))->isEnabled());
    QVERIFY(!rig.window.findChild<QAction*>(QStringLiteral("actionStart"))->isEnabled());
    // This second file is well formed, so the refusal comes from the reading already under way.
    QVERIFY(!rig.window.beginOpen(rig.writeShown()));
    rig.waitForTheReading();
    QVERIFY(rig.reports.empty());
    QCOMPARE(rig.window.currentFile(), large);
    QVERIFY(!rig.window.readProgress()->isVisible());
    // The bar is hidden by now but keeps its final value.
    QCOMPARE(rig.window.readProgress()->value(), 100);
    QVERIFY(rig.window.findChild<QAction*>(QStringLiteral("actionOpen"))->isEnabled());
    // Two wires on whole nanoseconds: shown through its levels, every change kept.
    QCOMPARE(rig.window.trace().signals, (std::vector<std::string>{"clk", "data"}));
    // One sample at time 0 plus 2,000,000 clock changes. The end is the last time mark, 2,000,000
    // * 10 ns.
    QCOMPARE(rig.window.trace().samples.size(), std::size_t{2'000'001});
    QCOMPARE(rig.window.trace().endNs, uint64_t{20'000'000});
}

void ReadingTest::escStopsTheReadingAndTheShownRecordingStays() {
    Rig rig;
    const QString shown = rig.writeShown();
    QVERIFY(rig.window.openFile(shown));
    // A copy, not a reference, so that later changes to the window's trace would show up in the
    // comparison.
    const capture::Trace before = rig.window.trace();
    QVERIFY(rig.window.beginOpen(rig.writeLarge()));
    // The window takes the reading's progress while the reader runs: it is not blocked.
    QTRY_VERIFY(rig.window.readProgress()->value() >= 1);
    // Progress has begun and the reading is not over, so Esc arrives in the middle of the file.
    QVERIFY(rig.window.isReading());
    QTest::keyClick(&rig.window, Qt::Key_Escape);
    // Esc may take effect a little later, so the checks wait until the reading has ended.
    rig.waitForTheReading();
    // Cancelling is the user's own choice: it is told in the status bar and not reported as an
    // error.
    QVERIFY(rig.reports.empty());
    QCOMPARE(rig.window.currentFile(), shown);
    QCOMPARE(rig.window.trace().samples, before.samples);
    QCOMPARE(rig.window.trace().signals, before.signals);
    QVERIFY2(rig.status().contains(QStringLiteral("cancelled")), qPrintable(rig.status()));
    QVERIFY(!rig.window.readProgress()->isVisible());
    // Esc again, with no reading, stops nothing and changes nothing.
    QTest::keyClick(&rig.window, Qt::Key_Escape);
    QCOMPARE(rig.window.currentFile(), shown);
}

// The reason column is a fragment that the report must contain, not its full text. The second row
// steps from #5 back to #3.
void ReadingTest::aRefusedFileLeavesTheShownRecording_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no definitions")
        << QStringLiteral("$timescale 1 ns $end\n") << QStringLiteral("$enddefinitions");
    QTest::newRow("time going back")
        << QStringLiteral(
               "$scope module t $end\n$var wire 1 ! a $end\n$upscope $end\n"
               "$enddefinitions $end\n#5 1!\n#3 0!\n")
        << QStringLiteral("backwards");
}

void ReadingTest::aRefusedFileLeavesTheShownRecording() {
    QFETCH(QString, text);
    QFETCH(QString, reason);
    Rig rig;
    const QString shown = rig.writeShown();
    QVERIFY(rig.window.openFile(shown));
    const capture::Trace before = rig.window.trace();
    const QString bad = rig.path("bad.vcd");
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // the reading starts.
    std::ofstream(bad.toStdString()) << text.toStdString();
    // Even a bad file is accepted here. The refusal comes from the reading itself, through the
    // reporter.
    QVERIFY(rig.window.beginOpen(bad));
    rig.waitForTheReading();
    // Exactly one report is expected. This check also guards the indexing below, because a failed
    // QCOMPARE leaves the test.
    QCOMPARE(rig.reports.size(), std::size_t{1});
    QCOMPARE(rig.reports[0].title, QStringLiteral("Cannot open the file"));
    QVERIFY2(rig.reports[0].text.contains(reason), qPrintable(rig.reports[0].text));
    QVERIFY(rig.reports[0].text.contains(QStringLiteral("bad.vcd")));
    QCOMPARE(rig.window.currentFile(), shown);
    QCOMPARE(rig.window.trace().samples, before.samples);
}

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after
// it.
QTEST_MAIN(ReadingTest)
#include "reading_test.moc"
