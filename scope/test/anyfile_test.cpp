// The window on files that other tools wrote (simulators' vectors, integers and reals on their own
// ticks), under QTest, offscreen: the keys, the readouts beside the labels, the lanes' radix, x
// against z, and the habits (markers, go to time, zoom to the cursors).
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QScrollBar>
#include <QtTest>
#include <fstream>
#include <sstream>

#include "kittest/temp_dir.h"
#include "lanes.h"
#include "scopewindow.h"
#include "waveformview.h"

using scope::ScopeWindow;
using scope::WaveformView;

namespace {

// No port here: the window is only shown files.
class NoCapturer : public scope::Capturer {
public:
    std::string CheckTrigger(const std::string&) override { return {}; }
    void Start(uint16_t, const std::string&, bool, scope::LiveTrace&) override {}
    void Stop() override {}
    bool Running() const override { return false; }
};

// A simulator's file on picosecond ticks: a clock, an 8-bit bus, a real and a 32-bit integer,
// then `padding` constant buses so that the lanes do not fit and scroll. Changes of any line at
// 400, 700 and 800 ps; the clock at 400 and 800, the bus at 400 and 700, the real at 400 and
// 800, the integer at 700.
std::string SimulatorFile(int padding = 0) {
    std::ostringstream out;
    out << "$timescale 1 ps $end\n$scope module tb $end\n$var wire 1 ! clk $end\n"
           "$var wire 8 # bus [7:0] $end\n$var real 64 $ vref $end\n"
           "$var integer 32 % count $end\n";
    for (int i = 0; i < padding; ++i) {
        out << "$var wire 4 p" << i << " pad" << i << " $end\n";
    }
    out << "$upscope $end\n$enddefinitions $end\n#0 0! bx # r0 $ b101010 %\n";
    for (int i = 0; i < padding; ++i) {
        out << "b1010 p" << i << "\n";
    }
    out << "#400 1! b10100101 # r12345.678 $\n#700 bxz01 # b11111111111111111111111111111110 %\n"
           "#800 r1e-3 $ 0!\n#1000\n";
    return out.str();
}

struct Rig {
    NoCapturer capturer;
    ScopeWindow window{capturer};
    kittest::TempDir dir{"pinscope-any"};

    explicit Rig(const std::string& file = SimulatorFile()) {
        window.setReporter([](const QString& title, const QString& text) {
            qFatal("reported: %s: %s", qPrintable(title), qPrintable(text));
        });
        window.resize(1000, 700);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            qFatal("the window was not shown");
        }
        const QString path = QString::fromStdString((dir / "sim.vcd").string());
        std::ofstream(path.toStdString()) << file;
        if (!window.openFile(path) || !window.showsRecording()) {
            qFatal("the simulator's file was not opened as a recording");
        }
    }
    WaveformView* view() const { return window.waveform(); }
};

qint64 Read(std::optional<uint64_t> t) {
    return t ? static_cast<qint64>(*t) : qint64{-1};
}

}  // namespace

class AnyFileTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyKeyWorksOnASimulatorsFile_data();
    void everyKeyWorksOnASimulatorsFile();
    void pageDownAndUpScrollTheLanes();
};

void AnyFileTest::everyKeyWorksOnASimulatorsFile_data() {
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<double>("start");  // the view's, in ticks
    QTest::addColumn<double>("span");
    QTest::addColumn<qint64>("a");  // -1: unset
    QTest::addColumn<qint64>("b");
    QTest::addColumn<int>("selected");  // the selected signal; -1: none
    const auto keys = [](std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> list) {
        QTestEventList events;
        for (const auto& [key, modifiers] : list) {
            events.addKeyClick(key, modifiers);
        }
        return events;
    };
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    QTest::newRow("+ halves the span around the middle")
        << keys({{Qt::Key_Plus, none}}) << 250.0 << 500.0 << qint64{-1} << qint64{-1} << -1;
    QTest::newRow("- doubles it back")
        << keys({{Qt::Key_Plus, none}, {Qt::Key_Minus, none}}) << 0.0 << 1000.0 << qint64{-1}
        << qint64{-1} << -1;
    QTest::newRow("F fits the whole file")
        << keys({{Qt::Key_Plus, none}, {Qt::Key_Plus, none}, {Qt::Key_F, none}}) << 0.0
        << 1000.0 << qint64{-1} << qint64{-1} << -1;
    QTest::newRow("Right pans a tenth of the view later")
        << keys({{Qt::Key_Plus, none}, {Qt::Key_Right, none}}) << 300.0 << 500.0 << qint64{-1}
        << qint64{-1} << -1;
    QTest::newRow("Left pans a tenth earlier")
        << keys({{Qt::Key_Plus, none}, {Qt::Key_Left, none}}) << 200.0 << 500.0 << qint64{-1}
        << qint64{-1} << -1;
    QTest::newRow("Shift+Right pans a whole view, held at the end")
        << keys({{Qt::Key_Plus, none}, {Qt::Key_Right, shift}}) << 500.0 << 500.0 << qint64{-1}
        << qint64{-1} << -1;
    QTest::newRow("T centres time 0, as near as the start allows")
        << keys({{Qt::Key_Plus, none}, {Qt::Key_Plus, none}, {Qt::Key_T, none}}) << 0.0 << 250.0
        << qint64{-1} << qint64{-1} << -1;
    QTest::newRow("A puts cursor A in the middle")
        << keys({{Qt::Key_A, none}}) << 0.0 << 1000.0 << qint64{500} << qint64{-1} << -1;
    QTest::newRow("B puts cursor B in the middle")
        << keys({{Qt::Key_B, none}}) << 0.0 << 1000.0 << qint64{-1} << qint64{500} << -1;
    QTest::newRow("] without a line goes to the first change of any line")
        << keys({{Qt::Key_BracketRight, none}}) << 0.0 << 1000.0 << qint64{400} << qint64{-1}
        << -1;
    QTest::newRow("] ] ] steps through every line's changes")
        << keys({{Qt::Key_BracketRight, none},
                 {Qt::Key_BracketRight, none},
                 {Qt::Key_BracketRight, none}})
        << 0.0 << 1000.0 << qint64{800} << qint64{-1} << -1;
    QTest::newRow("[ steps back")
        << keys({{Qt::Key_BracketRight, none},
                 {Qt::Key_BracketRight, none},
                 {Qt::Key_BracketRight, none},
                 {Qt::Key_BracketLeft, none}})
        << 0.0 << 1000.0 << qint64{700} << qint64{-1} << -1;
    QTest::newRow("Down selects the clock and ] steps its edges")
        << keys({{Qt::Key_Down, none}, {Qt::Key_BracketRight, none}, {Qt::Key_BracketRight, none}})
        << 0.0 << 1000.0 << qint64{800} << qint64{-1} << 0;
    QTest::newRow("on the bus ] steps to its value changes")
        << keys({{Qt::Key_Down, none},
                 {Qt::Key_Down, none},
                 {Qt::Key_BracketRight, none},
                 {Qt::Key_BracketRight, none}})
        << 0.0 << 1000.0 << qint64{700} << qint64{-1} << 1;
    QTest::newRow("on the real ] steps to its value changes")
        << keys({{Qt::Key_Down, none},
                 {Qt::Key_Down, none},
                 {Qt::Key_Down, none},
                 {Qt::Key_BracketRight, none},
                 {Qt::Key_BracketRight, none}})
        << 0.0 << 1000.0 << qint64{800} << qint64{-1} << 2;
    QTest::newRow("on the integer ] finds its one change")
        << keys({{Qt::Key_Down, none},
                 {Qt::Key_Down, none},
                 {Qt::Key_Down, none},
                 {Qt::Key_Down, none},
                 {Qt::Key_BracketRight, none},
                 {Qt::Key_BracketRight, none}})
        << 0.0 << 1000.0 << qint64{700} << qint64{-1} << 3;
    QTest::newRow("} steps any line's changes though the real is selected")
        << keys({{Qt::Key_Down, none},
                 {Qt::Key_Down, none},
                 {Qt::Key_Down, none},
                 {Qt::Key_BraceRight, shift},
                 {Qt::Key_BraceRight, shift}})
        << 0.0 << 1000.0 << qint64{700} << qint64{-1} << 2;
    QTest::newRow("{ steps back over any line")
        << keys({{Qt::Key_Down, none},
                 {Qt::Key_Down, none},
                 {Qt::Key_Down, none},
                 {Qt::Key_BracketRight, none},
                 {Qt::Key_BracketRight, none},
                 {Qt::Key_BraceLeft, shift}})
        << 0.0 << 1000.0 << qint64{700} << qint64{-1} << 2;
    QTest::newRow("Up goes back to the line above")
        << keys({{Qt::Key_Down, none}, {Qt::Key_Down, none}, {Qt::Key_Up, none}}) << 0.0
        << 1000.0 << qint64{-1} << qint64{-1} << 0;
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
    QCOMPARE(rig.view()->timeView().SpanNs(), 1000.0);
    keys.simulate(rig.view());
    QCOMPARE(rig.view()->timeView().StartNs(), start);
    QCOMPARE(rig.view()->timeView().SpanNs(), span);
    QCOMPARE(Read(rig.view()->cursor()), a);
    QCOMPARE(Read(rig.view()->cursorB()), b);
    const std::optional<std::size_t> expected =
        selected < 0 ? std::nullopt : std::optional<std::size_t>(selected);
    QCOMPARE(rig.view()->selectedSignal(), expected);
}

void AnyFileTest::pageDownAndUpScrollTheLanes() {
    Rig rig(SimulatorFile(120));
    QScrollBar* bar = rig.view()->verticalBar();
    QVERIFY(bar->maximum() > bar->pageStep());
    QCOMPARE(bar->value(), 0);
    QTest::keyClick(rig.view(), Qt::Key_PageDown);
    QCOMPARE(bar->value(), bar->pageStep());
    QTest::keyClick(rig.view(), Qt::Key_PageDown);
    QCOMPARE(bar->value(), std::min(bar->maximum(), 2 * bar->pageStep()));
    QTest::keyClick(rig.view(), Qt::Key_PageUp);
    QTest::keyClick(rig.view(), Qt::Key_PageUp);
    QCOMPARE(bar->value(), 0);
    // Down past the lanes in view scrolls the selected one into view.
    for (int i = 0; i < 124; ++i) {
        QTest::keyClick(rig.view(), Qt::Key_Down);
    }
    QCOMPARE(rig.view()->selectedSignal(), std::optional<std::size_t>(123));
    QCOMPARE(bar->value(), bar->maximum());
}

QTEST_MAIN(AnyFileTest)
#include "anyfile_test.moc"
