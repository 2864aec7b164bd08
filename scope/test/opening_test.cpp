// pinscope's window opening files, under QTest offscreen: the reading runs beside the window,
// shows its progress, stops at Esc, and a cancelled or refused reading keeps what was shown; and a
// logic analyser's file of a printer port is decoded once its signals are assigned to the lines.
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>
#include <fstream>
#include <string>
#include <vector>

#include "capture/vcd.h"
#include "decodeasdialog.h"
#include "kittest/temp_dir.h"
#include "lanes.h"
#include "printerassign.h"
#include "scopewindow.h"
#include "waveformtest.h"
#include "waveformview.h"

using scope::ScopeWindow;
using scope::WaveformView;

namespace {

struct Report {
    QString title;
    QString text;
};

struct Rig {
    scopetest::NoCapturer capturer;
    ScopeWindow window{capturer};
    std::vector<Report> reports;
    kittest::TempDir dir{"pinscope-reading"};

    Rig() {
        window.setReporter([this](const QString& title, const QString& text) {
            reports.push_back({title, text});
        });
        window.resize(1000, 700);
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window)) {
            qFatal("the window was not shown");
        }
    }
    QString path(const char* name) const { return QString::fromStdString((dir / name).string()); }
    // A port capture with a strobe at 4 µs: what is shown before the reading under test.
    QString writeShown() const {
        capture::Trace trace;
        trace.signals = capture::PortSignalNames();
        trace.samples = {{0, 0b1}, {4000, 0b0}, {5000, 0b1}};
        trace.endNs = 10'000;
        QString file = path("shown.vcd");
        capture::WriteVcd(trace, file.toStdString());
        return file;
    }
    // A file of tens of megabytes: its reading runs long enough to be seen and stopped.
    QString writeLarge() const {
        QString file = path("large.vcd");
        std::ofstream out(file.toStdString(), std::ios::binary);
        out << "$timescale 1 ns $end\n$scope module top $end\n$var wire 1 ! clk $end\n"
               "$var wire 1 \" data $end\n$upscope $end\n$enddefinitions $end\n#0 0! 0\"\n";
        std::string block;
        for (uint64_t t = 1; t <= 2'000'000; ++t) {
            block += '#';
            block += std::to_string(t * 10);
            block += t % 2 == 0 ? " 0!\n" : " 1!\n";
            if (block.size() > (1U << 20)) {
                out << block;
                block.clear();
            }
        }
        out << block;
        return file;
    }
    void waitForTheReading() const { QTRY_VERIFY_WITH_TIMEOUT(!window.isReading(), 60'000); }
    QString status() const { return window.statusBar()->currentMessage(); }
    WaveformView* view() const { return window.waveform(); }
    int xOf(double t) const {
        return scope::kLabelWidth + static_cast<int>(std::lround(view()->timeView().XAt(t)));
    }
    // The dialog the Decode menu opens.
    scope::DecodeAsDialog* openDecodeAs() const {
        window.findChild<QAction*>(QStringLiteral("actionDecodeAs"))->trigger();
        scope::DecodeAsDialog* dialog = window.decodeAsDialog();
        if (dialog == nullptr || !dialog->isVisible()) {
            qFatal("Decode as printer port opened no dialog");
        }
        return dialog;
    }
};

void ClickOk(scope::DecodeAsDialog* dialog) {
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("decodeAsButtons"));
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

void Choose(QComboBox* box, const QString& text) {
    const int at = box->findText(text);
    if (at < 0) {
        qFatal("no entry %s", qPrintable(text));
    }
    box->setCurrentIndex(at);
}

std::optional<std::size_t> BytesRow(const WaveformView* view) {
    const auto& rows = view->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].kind == scope::Row::Kind::Bytes) {
            return i;
        }
    }
    return std::nullopt;
}

int PixelsInColumn(const QImage& image, int x, const scope::RowPlace& place, const QColor& colour) {
    int count = 0;
    for (int y = place.top; y < place.top + place.height; ++y) {
        count += image.pixelColor(x, y) == colour ? 1 : 0;
    }
    return count;
}

const QString kLines = QStringLiteral(SCOPE_TEST_DATA "/printer-lines.vcd");
const QString kBus = QStringLiteral(SCOPE_TEST_DATA "/printer-bus.vcd");

}  // namespace

class OpeningTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aFileReadBesideTheWindowIsShownWhenItIsWhole();
    void escStopsTheReadingAndTheShownRecordingStays();
    void aRefusedFileLeavesTheShownRecording_data();
    void aRefusedFileLeavesTheShownRecording();
    void aLogicAnalysersFileDecodesAsAssigned_data();
    void aLogicAnalysersFileDecodesAsAssigned();
    void theAssignmentIsSavedAndDecodesAgainWhenOpened();
    void aSavedAssignmentThatDoesNotFitIsReported();
};

void OpeningTest::aFileReadBesideTheWindowIsShownWhenItIsWhole() {
    Rig rig;
    const QString large = rig.writeLarge();
    QVERIFY(rig.window.beginOpen(large));
    QVERIFY(rig.window.isReading());
    QVERIFY(rig.window.readProgress()->isVisible());
    QVERIFY(rig.status().contains(QStringLiteral("large.vcd")));
    // Nothing else that reads or records starts meanwhile.
    QVERIFY(!rig.window.findChild<QAction*>(QStringLiteral("actionOpen"))->isEnabled());
    QVERIFY(!rig.window.findChild<QAction*>(QStringLiteral("actionStart"))->isEnabled());
    QVERIFY(!rig.window.beginOpen(rig.writeShown()));
    rig.waitForTheReading();
    QVERIFY(rig.reports.empty());
    QCOMPARE(rig.window.currentFile(), large);
    QVERIFY(!rig.window.readProgress()->isVisible());
    QCOMPARE(rig.window.readProgress()->value(), 100);
    QVERIFY(rig.window.findChild<QAction*>(QStringLiteral("actionOpen"))->isEnabled());
    // Two wires on whole nanoseconds: shown through its levels, every change kept.
    QCOMPARE(rig.window.trace().signals, (std::vector<std::string>{"clk", "data"}));
    QCOMPARE(rig.window.trace().samples.size(), std::size_t{2'000'001});
    QCOMPARE(rig.window.trace().endNs, uint64_t{20'000'000});
}

void OpeningTest::escStopsTheReadingAndTheShownRecordingStays() {
    Rig rig;
    const QString shown = rig.writeShown();
    QVERIFY(rig.window.openFile(shown));
    const capture::Trace before = rig.window.trace();
    QVERIFY(rig.window.beginOpen(rig.writeLarge()));
    // The window takes the reading's progress while the reader runs: it is not blocked.
    QTRY_VERIFY(rig.window.readProgress()->value() >= 1);
    QVERIFY(rig.window.isReading());
    QTest::keyClick(&rig.window, Qt::Key_Escape);
    rig.waitForTheReading();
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

void OpeningTest::aRefusedFileLeavesTheShownRecording_data() {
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

void OpeningTest::aRefusedFileLeavesTheShownRecording() {
    QFETCH(QString, text);
    QFETCH(QString, reason);
    Rig rig;
    const QString shown = rig.writeShown();
    QVERIFY(rig.window.openFile(shown));
    const capture::Trace before = rig.window.trace();
    const QString bad = rig.path("bad.vcd");
    std::ofstream(bad.toStdString()) << text.toStdString();
    QVERIFY(rig.window.beginOpen(bad));
    rig.waitForTheReading();
    QCOMPARE(rig.reports.size(), std::size_t{1});
    QCOMPARE(rig.reports[0].title, QStringLiteral("Cannot open the file"));
    QVERIFY2(rig.reports[0].text.contains(reason), qPrintable(rig.reports[0].text));
    QVERIFY(rig.reports[0].text.contains(QStringLiteral("bad.vcd")));
    QCOMPARE(rig.window.currentFile(), shown);
    QCOMPARE(rig.window.trace().samples, before.samples);
}

void OpeningTest::aLogicAnalysersFileDecodesAsAssigned_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("perTick");  // the view's time unit per tick of the file
    // Wires on whole microseconds are shown through their levels, on nanoseconds; a vector keeps
    // the file's ticks.
    QTest::newRow("eight data wires") << kLines << 1000.0;
    QTest::newRow("an 8-bit data vector") << kBus << 1.0;
}

void OpeningTest::aLogicAnalysersFileDecodesAsAssigned() {
    QFETCH(QString, file);
    QFETCH(double, perTick);
    Rig rig;
    QVERIFY(rig.window.openFile(file));
    // Nothing tells that it is a printer port: no bytes yet.
    QVERIFY(!BytesRow(rig.view()));
    QVERIFY(rig.view()->bytes().empty());
    QCOMPARE(rig.window.byteList()->model()->rowCount(), 0);

    scope::DecodeAsDialog* dialog = rig.openDecodeAs();
    // The channels' names give the guess.
    QCOMPARE(dialog->lineBox(scope::kStrobeLine)->currentText(), QStringLiteral("STROBE"));
    QCOMPARE(dialog->lineBox(scope::kBusyLine)->currentText(), QStringLiteral("BUSY"));
    QCOMPARE(dialog->lineBox(scope::kAckLine)->currentText(), QStringLiteral("ACK"));
    if (file == kBus) {
        QCOMPARE(dialog->busBox()->currentText(), QStringLiteral("DATA"));
        QVERIFY(!dialog->lineBox(scope::kFirstDataLine)->isEnabled());
    } else {
        QVERIFY(!dialog->busBox()->isVisible());
        QCOMPARE(dialog->lineBox(scope::kFirstDataLine)->currentText(), QStringLiteral("DATA0"));
        QCOMPARE(dialog->lineBox(scope::kFirstDataLine + 7)->currentText(),
                 QStringLiteral("DATA7"));
    }
    // A choice that cannot be decoded keeps the dialog open and says why.
    Choose(dialog->lineBox(scope::kBusyLine), QStringLiteral("STROBE"));
    ClickOk(dialog);
    QVERIFY(dialog->isVisible());
    const QString problem = dialog->findChild<QLabel*>(QStringLiteral("assignmentProblem"))->text();
    QVERIFY2(problem.contains(QStringLiteral("\"STROBE\" is given to nStrobe and to Busy")),
             qPrintable(problem));
    QVERIFY(rig.view()->bytes().empty());
    // The user leaves Busy out: the bytes and every check but Busy's.
    Choose(dialog->lineBox(scope::kBusyLine), QStringLiteral("(none)"));
    ClickOk(dialog);
    QTRY_VERIFY(rig.window.decodeAsDialog() == nullptr ||
                !rig.window.decodeAsDialog()->isVisible());

    const auto at = [perTick](int tick) { return static_cast<uint64_t>(tick * perTick); };
    QCOMPARE(rig.view()->bytes(), (std::vector<scope::StrobedByte>{{at(10), 'H'}, {at(30), 'i'}}));
    std::vector<std::pair<scope::Fault, uint64_t>> marks;
    for (const scope::HandshakeMark& mark : rig.view()->marks()) {
        marks.emplace_back(mark.fault, mark.timeNs);
    }
    QCOMPARE(marks, (std::vector<std::pair<scope::Fault, uint64_t>>{
                        {scope::Fault::NoAck, at(30)}, {scope::Fault::DataInStrobe, at(31)}}));

    // The file's tick of 1 µs hides the rules of 500 ns, decoded as it was: none of them is
    // judged for any byte, the acknowledge wait is.
    std::vector<scope::Limit> notJudged;
    for (const scope::NotJudged& entry : rig.view()->notJudged()) {
        QVERIFY(!entry.strobeNs);
        QVERIFY2(entry.text.find("tick 1 µs is coarser than 500 ns") != std::string::npos,
                 entry.text.c_str());
        notJudged.push_back(entry.rule);
    }
    QCOMPARE(notJudged, (std::vector<scope::Limit>{scope::Limit::Setup, scope::Limit::StrobeWidth,
                                                   scope::Limit::Hold}));

    // The list reads the file's own time; a byte with rules not judged ends in "?".
    const QAbstractItemModel* list = rig.window.byteList()->model();
    QCOMPARE(list->rowCount(), 2);
    QCOMPARE(list->data(list->index(0, 0)).toString(), QStringLiteral("10 µs  0x48 'H'  ?"));
    QCOMPARE(list->data(list->index(1, 0)).toString(), QStringLiteral("30 µs  0x69 'i'  !"));

    // On the diagram: the bytes lane, a box from the first strobe, the marks at their edges.
    const std::optional<std::size_t> bytesRow = BytesRow(rig.view());
    QVERIFY(bytesRow);
    rig.view()->scrollToRow(*bytesRow);
    rig.view()->timeView().ShowSpan(40 * perTick);
    rig.view()->timeView().CenterOn(20 * perTick);
    const QImage image = rig.view()->grab().toImage();
    const scope::RowPlace place = rig.view()->rowPlaces()[*bytesRow];
    QVERIFY(PixelsInColumn(image, rig.xOf(10 * perTick), place, WaveformView::kByte) > 0);
    QCOMPARE(PixelsInColumn(image, rig.xOf(5 * perTick), place, WaveformView::kByte), 0);
    for (const double tick : {30.0, 31.0}) {
        QVERIFY2(PixelsInColumn(image, rig.xOf(tick * perTick), place, WaveformView::kMark) > 0,
                 qPrintable(QString::number(tick)));
    }
    QCOMPARE(PixelsInColumn(image, rig.xOf(10 * perTick), place, WaveformView::kMark), 0);

    // A click on a byte zooms to its strobe with the set-up before and the hold after it (the
    // fall at 10, the rise at 11 ticks), from the whole file of 20000 ticks.
    rig.view()->timeView().ShowAll();
    QListView* listView = rig.window.byteList();
    QTest::mouseClick(listView->viewport(), Qt::LeftButton, {},
                      listView->visualRect(list->index(0, 0)).center());
    QCOMPARE(rig.view()->cursor(), std::optional<uint64_t>(at(10)));
    const scope::TimeView& shown = rig.view()->timeView();
    QVERIFY2(shown.StartNs() <= 9.5 * perTick && shown.EndNs() >= 11.5 * perTick &&
                 shown.SpanNs() <= 10 * perTick,
             qPrintable(QStringLiteral("%1..%2").arg(shown.StartNs()).arg(shown.EndNs())));
    QVERIFY(rig.reports.empty());
}

void OpeningTest::theAssignmentIsSavedAndDecodesAgainWhenOpened() {
    Rig rig;
    QVERIFY(rig.window.openFile(kBus));
    scope::DecodeAsDialog* dialog = rig.openDecodeAs();
    ClickOk(dialog);
    QTRY_VERIFY(rig.window.printerAssignment().has_value());
    const std::vector<scope::StrobedByte> decoded = rig.view()->bytes();
    QCOMPARE(decoded.size(), std::size_t{2});
    const QString saved = rig.path("decoded.vcd");
    QVERIFY(rig.window.saveFile(saved));
    std::ifstream in(saved.toStdString());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QVERIFY2(text.find("$comment printer nStrobe=STROBE D0-D7=DATA Busy=BUSY nAck=ACK $end") !=
                 std::string::npos,
             text.c_str());

    // Another file shows no bytes; the saved one decodes as it opens, as it was assigned.
    QVERIFY(rig.window.openFile(kLines));
    QVERIFY(rig.view()->bytes().empty());
    QVERIFY(!rig.window.printerAssignment());
    QVERIFY(rig.window.openFile(saved));
    QCOMPARE(rig.view()->bytes(), decoded);
    QVERIFY(BytesRow(rig.view()));
    QVERIFY(rig.window.printerAssignment());
    // The dialog starts from the assignment in force.
    dialog = rig.openDecodeAs();
    QCOMPARE(dialog->assignment(), *rig.window.printerAssignment());
    dialog->reject();
    QVERIFY(rig.reports.empty());
}

void OpeningTest::aSavedAssignmentThatDoesNotFitIsReported() {
    Rig rig;
    std::ifstream in(kLines.toStdString());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text.insert(0, "$comment printer nStrobe=STB D0=DATA0 $end\n");
    const QString file = rig.path("wrong.vcd");
    std::ofstream(file.toStdString()) << text;
    QVERIFY(rig.window.openFile(file));
    QCOMPARE(rig.reports.size(), std::size_t{1});
    QCOMPARE(rig.reports[0].title, QStringLiteral("The printer assignment is not used"));
    QVERIFY2(rig.reports[0].text.contains(QStringLiteral("\"STB\"")),
             qPrintable(rig.reports[0].text));
    QVERIFY(rig.reports[0].text.contains(QStringLiteral("Decode as Printer Port")));
    // The file is shown all the same, without bytes.
    QCOMPARE(rig.window.currentFile(), file);
    QVERIFY(rig.view()->bytes().empty());
}

QTEST_MAIN(OpeningTest)
#include "opening_test.moc"
