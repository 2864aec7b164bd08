// Form1 under QTest, offscreen, on fake port objects and a settings store in memory.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <memory>

#include "fakes.h"
#include "form1.h"
#include "qtkit/twips.h"

using pinlark::testing::FakePorts;
using pinlark::testing::FakeSettingsStore;

namespace {

// Records what the form reports instead of opening boxes, with report() and reportAndWait() kept
// in separate lists so that a test can tell which of the two was used. report() does not set
// showingBox; a test sets it by hand to play a box the user has not closed yet.
class FakeReporter : public pinlark::ErrorReporter {
public:
    void report(const QString& text) override { reports << text; }
    bool showing() const override { return showingBox; }
    void reportAndWait(const QString& text) override { waited << text; }

    QStringList reports;
    QStringList waited;
    bool showingBox = false;
};

// One window on fakes; the registers start as given before load() runs.
struct Rig {
    FakePorts ports;
    FakeSettingsStore store;
    FakeReporter reporter;
    // Statuses the form handed to its exit callback, in order. The callback only appends, so the
    // test goes on after an exit and a second exit would show as a second entry.
    QList<int> exits;
    // Declared last so that it is destroyed first: the form was given references to the ports, the
    // store and the reporter, and a callback that appends to `exits`, and these must outlive it.
    std::unique_ptr<Form1> form;

    // Builds the window but does not call load(), so a test can still fill the registers and
    // stored values that load() will read. The form refers to this object's members and the
    // callback holds `this`, so a Rig has to stay where it was constructed.
    Rig() {
        form = std::make_unique<Form1>(Form1::Environment{ports.set(), store, reporter,
                                                          [this](int status) { exits << status; }});
    }
    // Finds a descendant of the form by object name and type. A missing name ends the whole test
    // program through qFatal instead of failing one test, so callers use the result without a null
    // check. The form itself is not among its own children, which is why tests that target "Form1"
    // take rig.form directly.
    template <class T = QWidget>
    T* child(const char* name) const {
        T* w = form->findChild<T*>(QString::fromUtf8(name));
        if (w == nullptr) {
            qFatal("no child %s", name);
        }
        return w;
    }
    QAction* action(const char* name) const { return child<QAction>(name); }
    QString text(const char* label) const { return child<QLabel>(label)->text(); }
    // Collects the lit pins in ascending order from the indicators Rec01 to Rec25; pin 5 is padded
    // to "Rec05". A lit indicator is one that is not hidden. isHidden() is asked and not
    // isVisible(), because isVisible() is false for every child while the window has not been
    // shown, and many tests never show it.
    QList<int> litPins() const {
        QList<int> lit;
        for (int pin = 1; pin <= 25; ++pin) {
            if (!child(QStringLiteral("Rec%1").arg(pin, 2, 10, QLatin1Char('0')).toUtf8())
                     ->isHidden()) {
                lit << pin;
            }
        }
        return lit;
    }
    QRect twips(double x, double y, double w, double h) const {
        return qtkit::twipsRect(x, y, w, h);
    }
};

}  // namespace

// QTest runs the private slots in the order declared here. A slot whose name ends in _data fills a
// table, and the slot of the same name without the suffix then runs once per row, fetching the
// columns by name. The tests build their own Rig, so registers, stored values and logs do not
// carry over from one row or test to the next.
class Form1Test : public QObject {
    Q_OBJECT

private slots:
    void loadShowsTheFirstRefresh();
    void oneTickAccessesThePortsInOrder();
    void decoding_data();
    void decoding();
    void labelsFollowTheBaseAddress();
    void indicatorsPaintGreenOverGrey();
    void layout_data();
    void layout();
    void fonts();
    void menus();
    void clickOnPinLabelTogglesAfterNextRefresh();
    void onlyOutputLabelsReactToClicks();
    void doubleClickOnPinLabelTogglesOnce_data();
    void doubleClickOnPinLabelTogglesOnce();
    void typedCharacters_data();
    void typedCharacters();
    void charactersWithModifiers_data();
    void charactersWithModifiers();
    void toggleMenu_data();
    void toggleMenu();
    void quickTogglesChangeOnlyTheNamedLine_data();
    void quickTogglesChangeOnlyTheNamedLine();
    void writesBetweenTwoTogglesChangeOnlyTheNamedLine_data();
    void writesBetweenTwoTogglesChangeOnlyTheNamedLine();
    void returnAndEnterPressTheButtons_data();
    void returnAndEnterPressTheButtons();
    void setAndResetAllOutputs();
    void failingRefreshReportsOncePerTickWithoutStacking();
    void failingCommandReportsAndTheProgramGoesOn();
    void timerRunsEvery200ms();
    void focusStartsOnResetAndTabsBetweenButtons();
    void firstRunPlacesWindowAndWritesOnlyTheFlag();
    void storedFlagTwoIsKeptAndToggles();
    void optionOnWritesPositionPortAndFlagInOrder();
    void movedWindowSavesItsNewPosition();
    void sizeSnapsBack();
    void farPositionsStopAtTheWindowSystemsRange_data();
    void farPositionsStopAtTheWindowSystemsRange();
    void unusableStartupSettingStopsTheLoad();
    void everyWayOutWritesOnce_data();
    void everyWayOutWritesOnce();
    void settingsThatCannotBeWrittenAreReported();
    void secondaryWindowsOpenAfresh();
    void numberEntryWritesThroughThePort();
    void aboutIsModal();
};

void Form1Test::loadShowsTheFirstRefresh() {
    Rig rig;
    // Before load() the label holds the text it was constructed with, whatever the registers
    // contain; the values appear with the refresh that load() makes.
    QCOMPARE(rig.text("lblData"), QStringLiteral("Data (888): 0"));
    rig.ports.space.registers = {{888, 3}, {889, 8}, {890, 4}};
    rig.form->load();
    QCOMPARE(rig.form->windowTitle(), QStringLiteral("Pinlark v1.0"));
    QVERIFY(!rig.form->windowIcon().isNull());
    QVERIFY(!(rig.form->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(rig.form->windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(rig.text("lblPort"), QStringLiteral("888"));
    QCOMPARE(rig.text("Label47"), QStringLiteral("Parellel Port Location: "));
    QCOMPARE(rig.text("lblData"), QStringLiteral("Data (888): 3"));
    QCOMPARE(rig.text("lblStatus"), QStringLiteral("Status (889): 8"));
    QCOMPARE(rig.text("lblControl"), QStringLiteral("Control (890): 4"));
    // Data 3 has bits 0 and 1 set and lights pins 2 and 3. Status 8 is bit 3 and lights pin 15.
    // Control 4 has bit 2 set, which lights pin 16, while pins 14 and 17 are inverted: their bits
    // 1 and 3 are clear, so they are lit as well.
    QCOMPARE(rig.litPins(), (QList<int>{2, 3, 14, 15, 16, 17}));
    QVERIFY(rig.reporter.reports.isEmpty());
}

void Form1Test::oneTickAccessesThePortsInOrder() {
    Rig rig;
    rig.store.values["Port"] = "956";
    rig.form->load();
    // load() has already made one refresh, so both logs are emptied to leave just the accesses of
    // the tick under test.
    rig.ports.space.log.clear();
    rig.ports.space.bursts.clear();
    rig.form->Timer1Timer();
    // The order is part of what is checked. Port1 gets its address as the text of the setting, the
    // other two get numbers derived from it (956 + 1 and 956 + 2), and all three are bound before
    // the first read. Port3 and Port2 are each read twice in a tick, so dropping or moving a read
    // makes the comparison fail.
    QCOMPARE(rig.ports.space.log,
             (std::vector<std::string>{"Port1.Address=text:956", "Port2.Address=number:957",
                                       "Port3.Address=number:958", "Port1.Address?", "Port1.Value?",
                                       "Port2.Address?", "Port2.Value?", "Port3.Address?",
                                       "Port3.Value?", "Port3.Value?", "Port2.Value?"}));
    // The whole tick is one burst, so a shared port is claimed once per tick.
    QCOMPARE(rig.ports.space.bursts, (std::vector<std::string>{"begin@0", "end@11"}));
}

void Form1Test::decoding_data() {
    QTest::addColumn<int>("data");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("control");
    QTest::addColumn<QList<int>>("lit");
    // 165 is 128 + 32 + 4 + 1, so bits 0, 2, 5 and 7 light pins 2, 4, 7 and 9. Control 8 sets bit
    // 3, which puts the inverted pin 17 out; bit 1 is clear, so the inverted pin 14 stays lit.
    QTest::newRow("data 165 lights pins 2 4 7 9") << 165 << 0 << 8 << QList<int>{2, 4, 7, 9, 14};
    QTest::newRow("control 0 lights LF and s/d") << 0 << 0 << 0 << QList<int>{14, 17};
    QTest::newRow("control 1 leaves pin 1 unlit") << 0 << 0 << 1 << QList<int>{14, 17};
    // Bit 0 of the control register has no effect on the indicators: the lit pins are the same as
    // for control 0.
    QTest::newRow("control 14 lights only Init") << 0 << 0 << 14 << QList<int>{16};
    // 204 is 128 + 64 + 8 + 4. Bit 3 puts pin 17 out, bit 2 lights pin 16, and the clear bit 1
    // leaves pin 14 lit; the two top bits change nothing.
    QTest::newRow("control 204 lights Init and LF") << 0 << 0 << 204 << QList<int>{14, 16};
    // Control 10 sets bits 1 and 3, which puts out the inverted pins 14 and 17, so in this row and
    // the next two whatever is lit comes from the status register. Status bits 0 to 2 belong to no
    // pin.
    QTest::newRow("status 7 lights no status pin") << 0 << 7 << 10 << QList<int>{};
    QTest::newRow("status 127 all status pins but Busy")
        << 0 << 127 << 10 << QList<int>{10, 12, 13, 15};
    QTest::newRow("status 128 lights only Busy") << 0 << 128 << 10 << QList<int>{11};
    // With all bits set the inverted pins 14 and 17 are out, so 14 and 17 are missing here
    // although their bits are 1. Pin 1 and pins 18 to 25 are not lit in any row.
    QTest::newRow("all ones leave pin 1 and ground unlit")
        << 255 << 255 << 255 << QList<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16};
}

void Form1Test::decoding() {
    QFETCH(int, data);
    QFETCH(int, status);
    QFETCH(int, control);
    QFETCH(QList<int>, lit);
    Rig rig;
    rig.form->load();
    // The registers are set after load(), whose refresh saw zeros, so the expected picture can
    // only come from the tick on the next line, which must also put out what load() had lit.
    rig.ports.space.registers = {{888, data}, {889, status}, {890, control}};
    rig.form->Timer1Timer();
    QCOMPARE(rig.litPins(), lit);
    QCOMPARE(rig.text("lblControl"), QStringLiteral("Control (890): %1").arg(control));
}

void Form1Test::labelsFollowTheBaseAddress() {
    Rig rig;
    rig.store.values["Port"] = "632";
    rig.ports.space.registers = {{632, 165}, {633, 128}, {634, 204}};
    rig.form->load();
    QCOMPARE(rig.text("lblData"), QStringLiteral("Data (632): 165"));
    QCOMPARE(rig.text("lblStatus"), QStringLiteral("Status (633): 128"));
    QCOMPARE(rig.text("lblControl"), QStringLiteral("Control (634): 204"));
    // The port location window changes only the label; the next tick rebinds.
    rig.child<QLabel>("lblPort")->setText(QStringLiteral("956"));
    rig.form->Timer1Timer();
    // The values stored at 632 to 634 are still in the port space, but nothing is stored at 956 to
    // 958, where the fake reads 0. Values of 0 beside the new addresses therefore show that the
    // tick really read the new place.
    QCOMPARE(rig.text("lblData"), QStringLiteral("Data (956): 0"));
    QCOMPARE(rig.text("lblControl"), QStringLiteral("Control (958): 0"));
    // The new text has a different width, so the refresh has to resize the label as well as set
    // its text.
    QCOMPARE(rig.child<QLabel>("lblData")->size(), rig.child<QLabel>("lblData")->sizeHint());

    // Changed by another window while shown, lblPort stays sized to its text.
    rig.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.form.get()));
    auto* port = rig.child<QLabel>("lblPort");
    port->setText(QStringLiteral("53264"));
    // The comparison is retried while events are processed, because the label may be resized only
    // after control returns to the event loop.
    QTRY_COMPARE(port->size(), port->sizeHint());
    rig.form->hide();
}

void Form1Test::indicatorsPaintGreenOverGrey() {
    Rig rig;
    // Data 8 is bit 3, which belongs to pin 5, so Rec05 is the one data indicator showing.
    rig.ports.space.registers = {{888, 8}};
    rig.form->load();
    // grab() renders the widget into a pixmap without the window being shown. The indicators are
    // direct children of the central widget, so the centre of a child's geometry can be used as a
    // pixel position in this picture.
    const QImage shot = rig.form->centralWidget()->grab().toImage();
    auto colourAt = [&](const char* name) {
        return shot.pixelColor(rig.child(name)->geometry().center());
    };
    // Rec05 lies over the grey circle shpPin05, so green here also proves the stacking order. For
    // pin 6 the indicator is hidden and the grey circle beneath it shows through.
    QCOMPARE(colourAt("Rec05"), QColor(0, 255, 0));
    QCOMPARE(colourAt("shpPin06"), QColor(192, 192, 192));
    QCOMPARE(colourAt("shpPin01"), QColor(192, 192, 192));
    QCOMPARE(colourAt("shpLegendSet"), QColor(0, 255, 0));
}

void Form1Test::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRectF>("twips");  // width -1: sized to its text
    // The indicators of a row stand 480 twips apart and count from right to left. In the top row
    // pin 5 is at 6240 - 4 * 480 = 4320 and pin 13 at 6240 - 12 * 480 = 480; in the bottom row pin
    // 25 is at 6000 - 11 * 480 = 720. Checking the ends of both rows thus catches a wrong step or
    // direction.
    QTest::newRow("pin 1 indicator at the top right") << "Rec01"
                                                      << "" << QRectF(6240, 2280, 135, 135);
    QTest::newRow("pin 13 indicator at the top left") << "Rec13"
                                                      << "" << QRectF(480, 2280, 135, 135);
    QTest::newRow("pin 14 indicator at the bottom right") << "Rec14"
                                                          << "" << QRectF(6000, 3360, 135, 135);
    QTest::newRow("pin 25 indicator at the bottom left") << "Rec25"
                                                         << "" << QRectF(720, 3360, 135, 135);
    QTest::newRow("grey circle under pin 5") << "shpPin05"
                                             << "" << QRectF(4320, 2280, 135, 135);
    // The label is centred over its indicator: 4200 + 375 / 2 and 4320 + 135 / 2 both give 4387.5
    // twips.
    QTest::newRow("label of pin 5") << "Bit3"
                                    << "[3]" << QRectF(4200, 1680, 375, 255);
    QTest::newRow("Strobe label is wider") << "lblPinName01"
                                           << "Strobe" << QRectF(6000, 1680, 495, 255);
    QTest::newRow("number of pin 13") << "lblPinNumber13"
                                      << "13" << QRectF(360, 1920, 375, 255);
    QTest::newRow("number of pin 25") << "lblPinNumber25"
                                      << "25" << QRectF(600, 3000, 375, 255);
    QTest::newRow("label of pin 17") << "SD"
                                     << "s/d" << QRectF(4440, 2760, 375, 255);
    QTest::newRow("label of pin 16") << "Init"
                                     << "Init" << QRectF(4920, 2760, 375, 255);
    QTest::newRow("label of pin 14") << "LF"
                                     << "LF" << QRectF(5880, 2760, 375, 255);
    QTest::newRow("label of pin 15") << "lblPinName15"
                                     << "Err" << QRectF(5400, 2760, 375, 255);
    QTest::newRow("shared ground label")
        << "lblGround"
        << "<---------------------------------Ground---------------------------------->"
        << QRectF(600, 2760, 3735, 255);
    QTest::newRow("set button") << "cmdSet"
                                << "&Set All Outputs" << QRectF(5160, 360, 1455, 375);
    QTest::newRow("reset button") << "cmdReset"
                                  << "&Reset All Outputs" << QRectF(5160, 840, 1455, 375);
    QTest::newRow("legend set") << "shpLegendSet"
                                << "" << QRectF(2760, 960, 135, 135);
    QTest::newRow("legend not set") << "shpLegendNotSet"
                                    << "" << QRectF(2760, 1200, 135, 135);
    QTest::newRow("legend set label") << "lblLegendSet"
                                      << "- Set" << QRectF(2910, 915, -1, -1);
    QTest::newRow("legend not set label") << "lblLegendNotSet"
                                          << "- Not Set" << QRectF(2925, 1155, -1, -1);
    QTest::newRow("data register") << "lblData"
                                   << "Data (888): 0" << QRectF(240, 240, -1, -1);
    QTest::newRow("status register") << "lblStatus"
                                     << "Status (889): 0" << QRectF(240, 600, -1, -1);
    QTest::newRow("control register") << "lblControl"
                                      << "Control (890): 0" << QRectF(240, 960, -1, -1);
    QTest::newRow("port caption") << "Label47"
                                  << "Parellel Port Location: " << QRectF(1920, 480, -1, -1);
    QTest::newRow("port address") << "lblPort"
                                  << "888" << QRectF(3960, 480, -1, -1);
}

void Form1Test::layout() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRectF, twips);
    // load() is not called: positions, sizes and texts have to be in place once the constructor
    // has run.
    Rig rig;
    QWidget* w = rig.child(name.toUtf8());
    // The expected rectangles are relative to the central widget, so the parent is checked before
    // the geometry is compared.
    QCOMPARE(w->parentWidget(), rig.form->centralWidget());
    // For a label sized to its text only the position is fixed. Its size depends on the font
    // metrics of the machine, so it is compared with the label's own size hint.
    if (twips.width() < 0) {
        QCOMPARE(w->pos(), rig.twips(twips.x(), twips.y(), 0, 0).topLeft());
        QCOMPARE(w->size(), w->sizeHint());
    } else {
        QCOMPARE(w->geometry(), rig.twips(twips.x(), twips.y(), twips.width(), twips.height()));
    }
    // Indicators and circles are neither labels nor buttons; for them the text column stays empty
    // and no text is compared.
    if (auto* label = qobject_cast<QLabel*>(w)) {
        QCOMPARE(label->text(), text);
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
        QCOMPARE(button->text(), text);
    }
}

void Form1Test::fonts() {
    Rig rig;
    QCOMPARE(rig.child("lblData")->font().pointSizeF(), 9.75);
    QCOMPARE(rig.child("lblPort")->font().pointSizeF(), 9.75);
    QCOMPARE(rig.child("Bit3")->font().pointSizeF(), 8.25);
    QCOMPARE(rig.child("lblLegendSet")->font().pointSizeF(), 8.25);
    QCOMPARE(rig.child("cmdSet")->font().pointSizeF(), 8.25);
    // family() returns the name that was asked for, not the font that was found, so this holds on
    // a machine without the font too.
    QCOMPARE(rig.child("lblGround")->font().family(), QStringLiteral("MS Sans Serif"));
    // The mask removes the vertical alignment bits, which would otherwise take part in the
    // comparison.
    QCOMPARE(rig.child<QLabel>("lblGround")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    QCOMPARE(rig.child<QLabel>("Bit3")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

void Form1Test::menus() {
    Rig rig;
    QStringList bar;
    for (QAction* a : rig.form->menuBar()->actions()) {
        bar << a->text();
    }
    QCOMPARE(bar, (QStringList{"&File", "&Toggle", "&About"}));
    QCOMPARE(rig.form->menuBar()->actions().at(2)->objectName(), QStringLiteral("mnuAbout"));
    // The third entry is an action of its own without a menu behind it, so choosing it triggers
    // the action directly.
    QVERIFY(rig.form->menuBar()->actions().at(2)->menu() == nullptr);

    // Turns a menu into strings of the form "text=objectName", with "-" as the text of a
    // separator. One comparison then covers the order, the wording with its mnemonics, the
    // separators and the names by which the other tests look the actions up.
    auto items = [&](const char* menu) {
        QStringList list;
        for (QAction* a : rig.child<QMenu>(menu)->actions()) {
            list << (a->isSeparator() ? QStringLiteral("-") : a->text()) + "=" + a->objectName();
        }
        return list;
    };
    QCOMPARE(items("mnuFile"),
             (QStringList{"Center &Form=mnuFileCenter", "&Change Port Location=mnuFileChangePort",
                          "&Enter A Number=mnuFileNumber",
                          "&Parallel Port Pin ReadOut=mnuFilePinReadOut", "-=mnuSep",
                          "&Save Settings On Exit=mnuFileSaveSettings", "-=mnuSep1",
                          "E&xit=mnuFileExit"}));
    QCOMPARE(items("mnuToggle"),
             (QStringList{"&Set All Outputs=mnuToggleSet", "&Reset All Outputs=mnuToggleReset",
                          "-=mnuToggleSep", "&0 - Binary 1=mnuToggleBinary1",
                          "&1 - Binary 2=mnuToggleBinary2", "&2 - Binary 4=mnuToggleBinary4",
                          "&3 - Binary 8=mnuToggleBinary8", "&4 - Binary 16=mnuToggleBinary16",
                          "&5 - Binary 32=mnuToggleBinary32", "&6 - Binary 64=mnuToggleBinary64",
                          "&7 - Binary 128=mnuToggleBinary128", "-=mnuToggleSep1",
                          "s/&d=mnuTogglesd", "&Init=mnuToggleInit", "&LF=mnuToggleLF"}));
    // Goes through all actions below the form, not just one menu's, so a second checkable action
    // anywhere fails the test.
    for (QAction* a : rig.form->findChildren<QAction*>()) {
        QCOMPARE(a->isCheckable(), a->objectName() == QStringLiteral("mnuFileSaveSettings"));
    }
    QVERIFY(!rig.action("mnuFileSaveSettings")->isChecked());
}

void Form1Test::clickOnPinLabelTogglesAfterNextRefresh() {
    Rig rig;
    rig.form->load();
    rig.ports.space.log.clear();
    QTest::mouseClick(rig.child("Bit3"), Qt::LeftButton);
    // A toggle is one read and one write on the same port object, without assigning the address
    // again. The value is formed from what was just read: 0 with bit 3 flipped is 8.
    QCOMPARE(rig.ports.space.log, (std::vector<std::string>{"Port1.Value?", "Port1.Value=8"}));
    QCOMPARE(rig.ports.space.at(888), 8);
    QVERIFY(rig.child("Rec05")->isHidden());  // nothing changes until the next tick
    rig.form->Timer1Timer();
    // Pins 14 and 17 are lit because control is 0 and their lines are inverted; pin 5 is the
    // result of the click.
    QCOMPARE(rig.litPins(), (QList<int>{5, 14, 17}));
}

void Form1Test::onlyOutputLabelsReactToClicks() {
    Rig rig;
    rig.form->load();
    rig.ports.space.log.clear();
    // Names of pins that are not outputs here, a pin number, the ground label and two plain texts:
    // clicks on them must not reach the ports at all, not even for a read.
    for (const char* name :
         {"lblPinName11", "lblPinName01", "lblPinNumber05", "lblGround", "lblData", "lblPort"}) {
        QTest::mouseClick(rig.child(name), Qt::LeftButton);
    }
    QVERIFY(rig.ports.space.log.empty());
    QTest::mouseClick(rig.child("SD"), Qt::LeftButton);
    QTest::mouseClick(rig.child("Init"), Qt::LeftButton);
    QTest::mouseClick(rig.child("LF"), Qt::LeftButton);
    // The three labels share the control register, and each click starts from what it reads there:
    // 0 becomes 8, 8 becomes 12, 12 becomes 14. Had a click used a value remembered from load(),
    // the later writes would be 4 and 2.
    QCOMPARE(rig.ports.space.log,
             (std::vector<std::string>{"Port3.Value?", "Port3.Value=8", "Port3.Value?",
                                       "Port3.Value=12", "Port3.Value?", "Port3.Value=14"}));
}

void Form1Test::doubleClickOnPinLabelTogglesOnce_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    // If the double-click event toggled a second time, the register would be back at 0; if it
    // added the bit again, it would hold 16. The expected 8 rules out both.
    QTest::newRow("[3] on data 0 writes 8, not 16") << "Bit3" << 888 << 0 << 8;
    QTest::newRow("[7] on data 255 writes 127") << "Bit7" << 888 << 255 << 127;
    QTest::newRow("LF lit on control 0 writes 2") << "LF" << 890 << 0 << 2;
}

// The window system delivers a double-click as press, release, double-click, release.
void Form1Test::doubleClickOnPinLabelTogglesOnce() {
    QFETCH(QString, label);
    QFETCH(int, port);
    QFETCH(int, before);
    QFETCH(int, after);
    Rig rig;
    rig.ports.space.registers[port] = before;
    rig.form->load();
    rig.ports.space.log.clear();
    QWidget* w = rig.child(label.toUtf8());
    // This call sends the press and the release; the two calls after it add the double-click and
    // the last release.
    QTest::mouseClick(w, Qt::LeftButton);
    QTest::mouseDClick(w, Qt::LeftButton);
    QTest::mouseRelease(w, Qt::LeftButton);
    QCOMPARE(rig.ports.space.at(port), after);
    QCOMPARE(rig.ports.space.log.size(), size_t{2});  // one read, one write

    // The next click after a double-click is a click again.
    rig.form->Timer1Timer();
    QTest::mouseClick(w, Qt::LeftButton);
    // The third click flips the same bit back, for example 8 to 0, so a double-click must not
    // leave the label ignoring the click that follows.
    QCOMPARE(rig.ports.space.at(port), before);
}

void Form1Test::typedCharacters_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("data");
    QTest::addColumn<int>("control");
    QTest::addColumn<int>("accesses");
    // The access count shows that the key is handled once. If both the button and the window acted
    // on it, bit 5 would flip twice, leaving data 0 after four accesses.
    QTest::newRow("5 on cmdReset toggles data bit 5 once") << "cmdReset"
                                                           << "5" << 32 << 0 << 2;
    QTest::newRow("0 on cmdSet toggles data bit 0") << "cmdSet"
                                                    << "0" << 1 << 0 << 2;
    // Digits 0 to 7 name the data bits, so 8 and 9 fall outside the range; these keys must not
    // even cause a read.
    QTest::newRow("8 9 x change nothing") << "cmdReset"
                                          << "89x" << 0 << 0 << 0;
    QTest::newRow("S on a button toggles s/d") << "cmdReset"
                                               << "S" << 0 << 8 << 2;
    QTest::newRow("i on a button toggles Init") << "cmdSet"
                                                << "i" << 0 << 4 << 2;
    QTest::newRow("l on the window toggles LF") << "Form1"
                                                << "l" << 0 << 2 << 2;
    QTest::newRow("7 on the window toggles data bit 7") << "Form1"
                                                        << "7" << 128 << 0 << 2;
}

void Form1Test::typedCharacters() {
    QFETCH(QString, target);
    QFETCH(QString, keys);
    QFETCH(int, data);
    QFETCH(int, control);
    QFETCH(int, accesses);
    Rig rig;
    rig.form->load();
    rig.ports.space.log.clear();
    QWidget* w = target == "Form1" ? rig.form.get() : rig.child(target.toUtf8());
    QTest::keyClicks(w, keys);
    QCOMPARE(rig.ports.space.at(888), data);
    QCOMPARE(rig.ports.space.at(890), control);
    QCOMPARE(static_cast<int>(rig.ports.space.log.size()), accesses);
}

void Form1Test::charactersWithModifiers_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("data");
    QTest::addColumn<int>("control");
    // The modifiers travel through the table as int, the declared type of their column, and are
    // converted back to Qt::KeyboardModifiers when the key is sent.
    const int none = Qt::NoModifier;
    QTest::newRow("Alt+5 on cmdReset toggles nothing") << "cmdReset"
                                                       << "5" << int(Qt::AltModifier) << 0 << 0;
    QTest::newRow("Alt+5 on the window toggles nothing") << "Form1"
                                                         << "5" << int(Qt::AltModifier) << 0 << 0;
    QTest::newRow("Alt+L on the window toggles nothing") << "Form1"
                                                         << "l" << int(Qt::AltModifier) << 0 << 0;
    QTest::newRow("Ctrl+0 on cmdSet toggles nothing") << "cmdSet"
                                                      << "0" << int(Qt::ControlModifier) << 0 << 0;
    QTest::newRow("Ctrl+i on the window toggles nothing")
        << "Form1"
        << "i" << int(Qt::ControlModifier) << 0 << 0;
    QTest::newRow("Meta+7 on cmdReset toggles nothing") << "cmdReset"
                                                        << "7" << int(Qt::MetaModifier) << 0 << 0;
    // Shift by itself is allowed, but it does not make up for Ctrl held at the same time.
    QTest::newRow("Ctrl+Shift+S on cmdReset toggles nothing")
        << "cmdReset"
        << "S" << int(Qt::ControlModifier | Qt::ShiftModifier) << 0 << 0;
    QTest::newRow("Shift+S on cmdReset toggles s/d") << "cmdReset"
                                                     << "S" << int(Qt::ShiftModifier) << 0 << 8;
    QTest::newRow("Shift+L on the window toggles LF") << "Form1"
                                                      << "L" << int(Qt::ShiftModifier) << 0 << 2;
    // Qt flags keys of the numeric keypad with a modifier of their own, so a test for "no
    // modifiers at all" would wrongly turn this key away.
    QTest::newRow("keypad 3 on cmdSet toggles data bit 3")
        << "cmdSet"
        << "3" << int(Qt::KeypadModifier) << 8 << 0;
    QTest::newRow("plain 4 on the window toggles data bit 4") << "Form1"
                                                              << "4" << none << 16 << 0;
}

void Form1Test::charactersWithModifiers() {
    QFETCH(QString, target);
    QFETCH(QString, key);
    QFETCH(int, modifiers);
    QFETCH(int, data);
    QFETCH(int, control);
    Rig rig;
    rig.form->load();
    rig.ports.space.log.clear();
    QWidget* w = target == "Form1" ? rig.form.get() : rig.child(target.toUtf8());
    QTest::keyClick(w, key.at(0).toLatin1(), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(rig.ports.space.at(888), data);
    QCOMPARE(rig.ports.space.at(890), control);
    // The registers start at 0 and a toggle from 0 always leaves a bit set, so expected values of
    // 0 in both columns mean that nothing may be toggled. In that case the log has to be empty,
    // which rules out a read without a write as well.
    const bool toggles = data != 0 || control != 0;
    QCOMPARE(rig.ports.space.log.size(), size_t{toggles ? 2u : 0u});
}

void Form1Test::toggleMenu_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::newRow("binary 128 clears bit 7 of 255") << "mnuToggleBinary128" << 888 << 255 << 127;
    QTest::newRow("binary 1 sets bit 0") << "mnuToggleBinary1" << 888 << 0 << 1;
    // 196 is 128 + 64 + 4. Bit 1 is clear, which for the inverted LF line means lit, so toggling
    // sets it and gives 198. The s/d row works the same way with bit 3 and gives 204.
    QTest::newRow("LF lit adds 2 to 196") << "mnuToggleLF" << 890 << 196 << 198;
    QTest::newRow("s/d lit adds 8 to 196") << "mnuTogglesd" << 890 << 196 << 204;
    // Init is not inverted: bit 2 is set in 196 and the line is lit, so toggling clears the bit
    // and leaves 192.
    QTest::newRow("Init lit takes 4 off 196") << "mnuToggleInit" << 890 << 196 << 192;
    QTest::newRow("s/d unlit takes 8 off 12") << "mnuTogglesd" << 890 << 12 << 4;
}

void Form1Test::toggleMenu() {
    QFETCH(QString, item);
    QFETCH(int, port);
    QFETCH(int, before);
    QFETCH(int, after);
    Rig rig;
    rig.ports.space.registers[port] = before;
    rig.form->load();
    // trigger() runs the action's command without opening the menu.
    rig.action(item.toUtf8())->trigger();
    QCOMPARE(rig.ports.space.at(port), after);
}

// Toggles faster than the 200 ms refresh: no tick runs between them, so the indicators still show
// the state from before the first. Each row ends with only the named line changed (back where it
// was after an even number of toggles).
void Form1Test::quickTogglesChangeOnlyTheNamedLine_data() {
    // keys, held (repeats marked as such), held unmarked (the repeats as X11 sends them when the
    // toolkit has not seen the press yet as it reads the release), menu or clicks
    QTest::addColumn<QString>("how");
    // The widget that gets the key events. Rows for "menu" and "clicks" fill it in but do not use
    // it, since they find their action or label by name.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("what");  // the key, menu item or label
    // presses, repeats of a held key (an odd number: a repeat taken for a press shows), items or
    // clicks
    QTest::addColumn<int>("times");
    QTest::addColumn<int>("data");
    QTest::addColumn<int>("control");
    QTest::addColumn<int>("dataAfter");
    QTest::addColumn<int>("controlAfter");
    QTest::newRow("3 3 on data 0 leaves data 0") << "keys"
                                                 << "Form1"
                                                 << "3" << 2 << 0 << 0 << 0 << 0;
    QTest::newRow("3 3 3 on cmdReset sets only bit 3") << "keys"
                                                       << "cmdReset"
                                                       << "3" << 3 << 0 << 0 << 8 << 0;
    QTest::newRow("6 6 on data 255 leaves data 255") << "keys"
                                                     << "cmdSet"
                                                     << "6" << 2 << 255 << 0 << 255 << 0;
    QTest::newRow("l l on control 196 leaves control 196") << "keys"
                                                           << "Form1"
                                                           << "l" << 2 << 0 << 196 << 0 << 196;
    QTest::newRow("s s on control 196 leaves control 196") << "keys"
                                                           << "cmdReset"
                                                           << "s" << 2 << 0 << 196 << 0 << 196;
    QTest::newRow("i i on control 196 leaves control 196") << "keys"
                                                           << "Form1"
                                                           << "i" << 2 << 0 << 196 << 0 << 196;
    // One press and 19 repeats make 20 key presses in all. Were the repeats counted as presses,
    // the even number of toggles would bring data back to 0 instead of leaving 32.
    QTest::newRow("5 held on data 0 sets only bit 5") << "held"
                                                      << "Form1"
                                                      << "5" << 19 << 0 << 0 << 32 << 0;
    QTest::newRow("5 held on cmdReset sets only bit 5") << "held"
                                                        << "cmdReset"
                                                        << "5" << 19 << 0 << 0 << 32 << 0;
    QTest::newRow("l held on control 196 changes only LF") << "held"
                                                           << "Form1"
                                                           << "l" << 19 << 0 << 196 << 0 << 198;
    QTest::newRow("s held on cmdSet changes only s/d") << "held"
                                                       << "cmdSet"
                                                       << "s" << 19 << 0 << 196 << 0 << 204;
    // Here the repeats do not carry the auto-repeat flag. What still ties a release to the press
    // after it is that both events bear the same time stamp.
    QTest::newRow("5 held on data 0, repeats unmarked, sets only bit 5")
        << "held unmarked"
        << "Form1"
        << "5" << 19 << 0 << 0 << 32 << 0;
    QTest::newRow("i held on cmdReset, repeats unmarked, changes only Init")
        << "held unmarked"
        << "cmdReset"
        << "i" << 19 << 0 << 196 << 0 << 192;
    QTest::newRow("binary 8 twice on data 0 leaves data 0")
        << "menu"
        << "Form1"
        << "mnuToggleBinary8" << 2 << 0 << 0 << 0 << 0;
    QTest::newRow("binary 16 three times on data 0 sets only bit 4")
        << "menu"
        << "Form1"
        << "mnuToggleBinary16" << 3 << 0 << 0 << 16 << 0;
    QTest::newRow("LF twice on control 196 leaves control 196")
        << "menu"
        << "Form1"
        << "mnuToggleLF" << 2 << 0 << 196 << 0 << 196;
    QTest::newRow("s/d twice on control 12 leaves control 12")
        << "menu"
        << "Form1"
        << "mnuTogglesd" << 2 << 0 << 12 << 0 << 12;
    QTest::newRow("two clicks on [3] leave data 0") << "clicks"
                                                    << "Form1"
                                                    << "Bit3" << 2 << 0 << 0 << 0 << 0;
    QTest::newRow("two clicks on Init leave control 196") << "clicks"
                                                          << "Form1"
                                                          << "Init" << 2 << 0 << 196 << 0 << 196;
}

void Form1Test::quickTogglesChangeOnlyTheNamedLine() {
    QFETCH(QString, how);
    QFETCH(QString, target);
    QFETCH(QString, what);
    QFETCH(int, times);
    QFETCH(int, data);
    QFETCH(int, control);
    QFETCH(int, dataAfter);
    QFETCH(int, controlAfter);
    Rig rig;
    rig.ports.space.registers = {{888, data}, {890, control}};
    rig.form->load();
    // Taken after load(), so it is the picture of the starting registers that must still stand
    // once all the toggles are done.
    const QList<int> litBefore = rig.litPins();
    QWidget* w = target == "Form1" ? rig.form.get() : rig.child(target.toUtf8());
    const char key = what.at(0).toLatin1();
    if (how == "keys") {
        // Each round is a full press and release, so these are separate key strokes and all of
        // them count as toggles.
        for (int i = 0; i < times; ++i) {
            QTest::keyClick(w, key);
        }
    } else if (how.startsWith("held")) {
        // A held key as the window system reports it: the press, then every 33 ms a release and
        // a press with one time stamp, then the release.
        const bool marked = how == "held";
        // Qt's key codes for digits and letters are their upper-case characters.
        const int code = QChar::fromLatin1(key).toUpper().unicode();
        // The events are built by hand because the repeat flag and the time stamp have to be
        // chosen for each one. sendEvent() delivers them at once, so the form has handled each
        // event before the next is made.
        const auto send = [&](QEvent::Type type, bool repeat, quint64 time) {
            QKeyEvent event(type, code, Qt::NoModifier, QString(QChar::fromLatin1(key)), repeat);
            event.setTimestamp(time);
            QApplication::sendEvent(w, &event);
        };
        quint64 time = 100000;
        send(QEvent::KeyPress, false, time);
        for (int i = 0; i < times; ++i) {
            // The time moves on once per round, so the release and the press sent below share one
            // stamp, while successive rounds differ.
            time += 33;
            send(QEvent::KeyRelease, marked, time);
            send(QEvent::KeyPress, marked, time);
        }
        // The real release is never marked as a repeat, carries a later stamp of its own and has
        // no press after it.
        send(QEvent::KeyRelease, false, time + 20);
    } else if (how == "menu") {
        for (int i = 0; i < times; ++i) {
            rig.action(what.toUtf8())->trigger();
        }
    } else {
        for (int i = 0; i < times; ++i) {
            QTest::mouseClick(rig.child(what.toUtf8()), Qt::LeftButton);
        }
    }
    QCOMPARE(rig.ports.space.at(888), dataAfter);
    QCOMPARE(rig.ports.space.at(890), controlAfter);
    QCOMPARE(rig.litPins(), litBefore);  // the commands themselves change no indicator
    // The tick brings the labels up to date with the registers, which shows that the refresh still
    // reads correctly after a run of toggles.
    rig.form->Timer1Timer();
    QCOMPARE(rig.text("lblData"), QStringLiteral("Data (888): %1").arg(dataAfter));
    QCOMPARE(rig.text("lblControl"), QStringLiteral("Control (890): %1").arg(controlAfter));
}

// Whoever writes the register between two toggles of a line, the second toggle flips that line's
// bit in what it finds and leaves the other lines as they were written.
void Form1Test::writesBetweenTwoTogglesChangeOnlyTheNamedLine_data() {
    QTest::addColumn<char>("key");
    QTest::addColumn<int>("port");
    // Steps separated by blanks and carried out in order between the two key strokes: "tick"
    // refreshes, "other" and "set" store 0 or 255 behind the form's back, "reset" clicks Reset All
    // and "number" enters 0 in the dialog.
    QTest::addColumn<QString>("between");
    QTest::addColumn<int>("after");
    QTest::newRow("3, another program clears data, a tick") << '3' << 888 << "other tick" << 8;
    // The first 3 writes 8 and the tick shows the line as lit; then the register is cleared.
    // Flipping bit 3 of what is found gives 8. A toggle that went by the lit indicator and
    // subtracted 8 from 0 would leave 248 in the byte.
    QTest::newRow("3, a tick, another program clears data: 8, not 248")
        << '3' << 888 << "tick other" << 8;
    QTest::newRow("3, another program clears data, no tick") << '3' << 888 << "other" << 8;
    // 255 with bit 3 flipped is 247: the seven bits that the other program set are kept.
    QTest::newRow("3, a tick, another program sets data") << '3' << 888 << "tick set" << 247;
    QTest::newRow("l, a tick, another program clears control: 2, not 254")
        << 'l' << 890 << "tick other" << 2;
    QTest::newRow("i, a tick, another program sets control") << 'i' << 890 << "tick set" << 251;
    QTest::newRow("3, reset all outputs") << '3' << 888 << "reset" << 8;
    QTest::newRow("3, the number entry writes 0") << '3' << 888 << "number" << 8;
}

void Form1Test::writesBetweenTwoTogglesChangeOnlyTheNamedLine() {
    QFETCH(char, key);
    QFETCH(int, port);
    QFETCH(QString, between);
    QFETCH(int, after);
    Rig rig;
    rig.form->load();
    rig.form->show();
    QTest::keyClick(rig.form.get(), key);
    // Makes sure that the first stroke did toggle the line; without this, a key that was ignored
    // the first time could still end at the expected value.
    QCOMPARE_NE(rig.ports.space.at(port), 0);
    for (const QString& step : between.split(' ')) {
        if (step == "tick") {
            rig.form->Timer1Timer();
        } else if (step == "other") {
            // Written straight into the port space and not through a port object, so the form gets
            // no sign of the change until it reads the register.
            rig.ports.space.registers[port] = 0;
        } else if (step == "set") {
            rig.ports.space.registers[port] = 255;
        } else if (step == "reset") {
            QTest::mouseClick(rig.child("cmdReset"), Qt::LeftButton);
        } else {
            rig.action("mnuFileNumber")->trigger();
            // The window opened by the menu item is a child of the form, which is how it can be
            // found here.
            auto* dialog = rig.form->findChild<QDialog*>();
            QVERIFY(dialog != nullptr);
            dialog->findChild<QLineEdit*>(QStringLiteral("txtNumber"))
                ->setText(QStringLiteral("0"));
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cmdOK")),
                              Qt::LeftButton);
        }
    }
    QTest::keyClick(rig.form.get(), key);
    QCOMPARE(rig.ports.space.at(port), after);
    rig.form->hide();
}

void Form1Test::returnAndEnterPressTheButtons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    const int keypad = Qt::KeypadModifier;
    // In the rows that press a button the starting value differs from the result, so a key that
    // did nothing cannot pass; the test also uses this difference to decide how many accesses to
    // expect.
    QTest::newRow("Return on Set All") << "cmdSet" << int(Qt::Key_Return) << 0 << 0 << 255;
    QTest::newRow("keypad Enter on Set All")
        << "cmdSet" << int(Qt::Key_Enter) << keypad << 0 << 255;
    QTest::newRow("Space on Set All") << "cmdSet" << int(Qt::Key_Space) << 0 << 0 << 255;
    QTest::newRow("Return on Reset All") << "cmdReset" << int(Qt::Key_Return) << 0 << 165 << 0;
    QTest::newRow("keypad Enter on Reset All")
        << "cmdReset" << int(Qt::Key_Enter) << keypad << 165 << 0;
    QTest::newRow("Space on Reset All") << "cmdReset" << int(Qt::Key_Space) << 0 << 165 << 0;
    QTest::newRow("Ctrl+Return on Set All presses nothing")
        << "cmdSet" << int(Qt::Key_Return) << int(Qt::ControlModifier) << 0 << 0;
}

void Form1Test::returnAndEnterPressTheButtons() {
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, before);
    QFETCH(int, after);
    Rig rig;
    rig.ports.space.registers[888] = before;
    rig.form->load();
    rig.form->show();
    // QApplication::focusWidget() names a widget only while a window of the program is active, so
    // the test waits for that before it sets the focus and checks it.
    QVERIFY(QTest::qWaitForWindowActive(rig.form.get()));
    QWidget* target = rig.child(button.toUtf8());
    target->setFocus();
    QCOMPARE(QApplication::focusWidget(), target);
    rig.ports.space.log.clear();
    QTest::keyClick(target, static_cast<Qt::Key>(key), Qt::KeyboardModifiers::fromInt(modifiers));
    QCOMPARE(rig.ports.space.at(888), after);
    // One write, no read: the whole-byte command ran once, or nothing ran.
    QCOMPARE(rig.ports.space.log.size(), size_t{before != after ? 1u : 0u});
    rig.form->hide();
}

void Form1Test::setAndResetAllOutputs() {
    Rig rig;
    // A control value other than 0 that none of the four commands may change; it is checked at the
    // end.
    rig.ports.space.registers[890] = 196;
    rig.form->load();
    QTest::mouseClick(rig.child("cmdSet"), Qt::LeftButton);
    QCOMPARE(rig.ports.space.at(888), 255);
    QTest::mouseClick(rig.child("cmdReset"), Qt::LeftButton);
    QCOMPARE(rig.ports.space.at(888), 0);
    rig.action("mnuToggleSet")->trigger();
    QCOMPARE(rig.ports.space.at(888), 255);
    rig.action("mnuToggleReset")->trigger();
    QCOMPARE(rig.ports.space.at(888), 0);
    QCOMPARE(rig.ports.space.at(890), 196);
}

void Form1Test::failingRefreshReportsOncePerTickWithoutStacking() {
    Rig rig;
    // This text is not a number, so binding Port1 to it fails with "Type mismatch". load() has to
    // pass that error to the reporter and carry on, since it arises in the refresh and not while
    // the settings are read.
    rig.store.values["Port"] = "LPT1";
    rig.form->load();
    QCOMPARE(rig.reporter.reports, QStringList{"Type mismatch"});
    QCOMPARE(rig.text("lblPort"), QStringLiteral("LPT1"));
    // The refresh fails at its first access, before a register has been read, so the label keeps
    // the text it was constructed with.
    QCOMPARE(rig.text("lblData"), QStringLiteral("Data (888): 0"));

    rig.reporter.showingBox = true;  // the user has not closed the box yet
    rig.ports.space.log.clear();
    for (int i = 0; i < 5; ++i) {
        rig.form->Timer1Timer();
    }
    QCOMPARE(rig.reporter.reports.size(), 1);
    // While a report is showing, a tick skips the whole refresh: not even the address is assigned.
    QVERIFY(rig.ports.space.log.empty());

    rig.reporter.showingBox = false;
    // The fake never marks a box as open by itself, so both of these ticks report, which makes
    // three with the one from load().
    rig.form->Timer1Timer();
    rig.form->Timer1Timer();
    QCOMPARE(rig.reporter.reports,
             (QStringList{"Type mismatch", "Type mismatch", "Type mismatch"}));
    QCOMPARE(rig.text("lblData"), QStringLiteral("Data (888): 0"));
}

void Form1Test::failingCommandReportsAndTheProgramGoesOn() {
    Rig rig;
    rig.form->load();
    // The fake logs an access before it compares it with this text and throws before it stores the
    // byte, so the register keeps its old value. The text has to match the whole log entry.
    rig.ports.space.failAt = "Port1.Value=255";
    rig.ports.space.failMessage = "Permission denied for port 888";
    QTest::mouseClick(rig.child("cmdSet"), Qt::LeftButton);
    QCOMPARE(rig.reporter.reports, QStringList{"Permission denied for port 888"});
    // A value other than 0, so that the reset has something to clear. failAt is still set, but
    // "Port1.Value=0" does not match it, so the second command goes through.
    rig.ports.space.registers[888] = 7;
    QTest::mouseClick(rig.child("cmdReset"), Qt::LeftButton);
    QCOMPARE(rig.ports.space.at(888), 0);
    QCOMPARE(rig.reporter.reports.size(), 1);
}

void Form1Test::timerRunsEvery200ms() {
    Rig rig;
    auto* timer = rig.child<QTimer>("Timer1");
    // The timer must not run before load(): a tick would reach the ports before the settings had
    // been read.
    QVERIFY(!timer->isActive());
    rig.form->load();
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 200);
    QVERIFY(!timer->isSingleShot());
}

void Form1Test::focusStartsOnResetAndTabsBetweenButtons() {
    Rig rig;
    rig.form->load();
    rig.form->show();
    QVERIFY(QTest::qWaitForWindowActive(rig.form.get()));
    // The focus goes round between the two buttons alone: from Reset to Set, and the second Tab
    // comes back to Reset.
    QCOMPARE(QApplication::focusWidget(), rig.child("cmdReset"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), rig.child("cmdSet"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), rig.child("cmdReset"));
    rig.form->hide();
}

void Form1Test::firstRunPlacesWindowAndWritesOnlyTheFlag() {
    Rig rig;
    rig.form->load();
    rig.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.form.get()));
    // Nothing is stored, so the default position applies. The size is that of the whole frame,
    // with title bar and borders.
    QCOMPARE(rig.form->frameGeometry(), rig.twips(1357, 1155, 6885, 4890));
    QCOMPARE(rig.form->leftTwips(), 1357.0f);
    QCOMPARE(rig.form->topTwips(), 1155.0f);
    QVERIFY(!rig.action("mnuFileSaveSettings")->isChecked());
    QCOMPARE(rig.form->RegSaveSetting, 0);
    rig.action("mnuFileExit")->trigger();
    // With the option off, position and port are left out; the flag is written even then.
    QCOMPARE(rig.store.writes(), (std::vector<std::string>{"write SaveSettings=0"}));
    QCOMPARE(rig.exits, QList<int>{0});
}

void Form1Test::storedFlagTwoIsKeptAndToggles() {
    {
        // The block ends the first rig, window included, before the second one is built.
        Rig rig;
        rig.store.values["SaveSettings"] = "2";
        rig.form->load();
        QVERIFY(!rig.action("mnuFileSaveSettings")->isChecked());
        QCOMPARE(rig.form->RegSaveSetting, 2);
        rig.form->close();
        // 2 is neither of the values the menu item produces. It counts as off, yet it is written
        // back as it was read. Once the item has been triggered the flag is only 1 or 0, and the 2
        // is gone.
        QCOMPARE(rig.store.writes(), (std::vector<std::string>{"write SaveSettings=2"}));
    }
    Rig rig;
    rig.store.values["SaveSettings"] = "2";
    rig.form->load();
    rig.action("mnuFileSaveSettings")->trigger();
    QVERIFY(rig.action("mnuFileSaveSettings")->isChecked());
    QCOMPARE(rig.form->RegSaveSetting, 1);
    rig.action("mnuFileSaveSettings")->trigger();
    QVERIFY(!rig.action("mnuFileSaveSettings")->isChecked());
    QCOMPARE(rig.form->RegSaveSetting, 0);
    QVERIFY(rig.store.writes().empty());  // the option writes nothing by itself
}

void Form1Test::optionOnWritesPositionPortAndFlagInOrder() {
    Rig rig;
    rig.form->load();
    rig.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.form.get()));
    rig.action("mnuFileSaveSettings")->trigger();
    rig.child<QLabel>("lblPort")->setText(QStringLiteral("632"));
    rig.action("mnuFileCenter")->trigger();
    const QSize screen = rig.form->screen()->geometry().size();
    // The same arithmetic as centring has to do, at 15 twips to the pixel. On a screen 800 pixels
    // wide it is (12000 - 6885) / 2 = 2557.5. Rounding comes before halving, so a half twip can
    // remain in the result.
    const double left = std::nearbyint(screen.width() * 15.0 - 6885) / 2;
    const double top = std::nearbyint(screen.height() * 15.0 - 4890) / 2;
    QCOMPARE(rig.form->leftTwips(), static_cast<float>(left));
    QCOMPARE(rig.form->topTwips(), static_cast<float>(top));
    rig.form->close();
    // The port is saved from the label as it stands at exit, 632, and not as it was loaded. The
    // flag comes last, after the values whose saving it controls.
    QCOMPARE(rig.store.writes(),
             (std::vector<std::string>{"write Left=" + QString::number(left).toStdString(),
                                       "write Top=" + QString::number(top).toStdString(),
                                       "write Port=632", "write SaveSettings=1"}));
    QCOMPARE(rig.exits, QList<int>{0});
}

void Form1Test::movedWindowSavesItsNewPosition() {
    Rig rig;
    rig.store.values = {{"SaveSettings", "1"}, {"Left", "1357.5"}, {"Top", "1155"}};
    rig.form->load();
    rig.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.form.get()));
    QVERIFY(rig.action("mnuFileSaveSettings")->isChecked());
    QCOMPARE(rig.form->leftTwips(), 1357.5f);  // unmoved: the stored value, fraction and all
    rig.form->move(200, 100);
    // The move may reach the window only through the event loop, so the position is awaited before
    // the exit saves it.
    QTRY_COMPARE(rig.form->frameGeometry().topLeft(), QPoint(200, 100));
    rig.action("mnuFileExit")->trigger();
    // Once the window has moved, the pixel position counts: 200 * 15 = 3000 and 100 * 15 = 1500,
    // and the stored 1357.5 is given up.
    QCOMPARE(rig.store.writes(),
             (std::vector<std::string>{"write Left=3000", "write Top=1500", "write Port=888",
                                       "write SaveSettings=1"}));
}

void Form1Test::sizeSnapsBack() {
    Rig rig;
    rig.form->load();
    rig.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.form.get()));
    rig.form->resize(600, 400);
    // The form undoes the resize on its own, possibly some events later, hence the retry. 6885 by
    // 4890 twips is 459 by 326 pixels.
    QTRY_COMPARE(rig.form->frameGeometry().size(), rig.twips(0, 0, 6885, 4890).size());
    rig.form->hide();
}

void Form1Test::farPositionsStopAtTheWindowSystemsRange_data() {
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("top");
    QTest::addColumn<QPoint>("pixels");
    QTest::newRow("Top -1e12 stops at -32768") << "1357"
                                               << "-1e12" << QPoint(90, -32768);
    QTest::newRow("Left 1e12 stops at 32767") << "1e12"
                                              << "1155" << QPoint(32767, 77);
    // Close to the largest value a single can hold and far outside the range of an int, so the
    // limit has to be applied before the value is turned into pixels.
    QTest::newRow("largest single stops at 32767") << "3.4e38"
                                                   << "-3.4e38" << QPoint(32767, -32768);
    // 491520 / 15 is 32768, one pixel past the upper edge, and -491535 / 15 is -32769, one past
    // the lower edge; the next row uses exactly 32767 and -32768.
    QTest::newRow("just beyond the edge stops at it") << "491520"
                                                      << "-491535" << QPoint(32767, -32768);
    QTest::newRow("the edges themselves are kept") << "491505"
                                                   << "-491520" << QPoint(32767, -32768);
    QTest::newRow("off screen within range is kept") << "-15000"
                                                     << "150000" << QPoint(-1000, 10000);
}

void Form1Test::farPositionsStopAtTheWindowSystemsRange() {
    QFETCH(QString, left);
    QFETCH(QString, top);
    QFETCH(QPoint, pixels);
    Rig rig;
    rig.store.values = {{"Left", left.toStdString()}, {"Top", top.toStdString()}};
    rig.form->load();
    // The position is compared without showing the window, so it is the value the form asked for
    // and not one the window system has adjusted.
    QCOMPARE(rig.form->pos(), pixels);
}

void Form1Test::unusableStartupSettingStopsTheLoad() {
    Rig rig;
    rig.store.values["Left"] = "wide";
    try {
        rig.form->load();
        // Reached only if load() returns without throwing; QFAIL records the failure and leaves
        // the test function.
        QFAIL("no error");
    } catch (const pinlark::SettingsError& e) {
        QCOMPARE(e.key(), std::string("Left"));
        QCOMPARE(e.text(), std::string("wide"));
        QCOMPARE(std::string(e.what()), std::string("Type mismatch"));
    }
    // The bad value is found before anything has started: no timer runs and no port has been
    // touched, so a caller can report the setting and stop.
    QVERIFY(!rig.child<QTimer>("Timer1")->isActive());
    QVERIFY(rig.ports.space.log.empty());
}

void Form1Test::everyWayOutWritesOnce_data() {
    QTest::addColumn<QString>("first");
    QTest::newRow("exit from the menu") << "menu";
    QTest::newRow("close box") << "close";
    QTest::newRow("end of session") << "session";
}

void Form1Test::everyWayOutWritesOnce() {
    QFETCH(QString, first);
    Rig rig;
    rig.form->load();
    rig.form->show();
    // Performs one of the three ways out: the menu item, closing the window, or the call made at
    // the end of a session.
    auto leave = [&](const QString& way) {
        if (way == "menu") {
            rig.action("mnuFileExit")->trigger();
        } else if (way == "close") {
            rig.form->close();
        } else {
            rig.form->saveAndExit(Form1::ExitCause::EndOfSession);
        }
    };
    leave(first);
    QVERIFY(!rig.child<QTimer>("Timer1")->isActive());
    // All three ways are tried again after the first, including the first itself. Each must find
    // that the exit has already been carried out and write nothing more.
    for (const char* way : {"menu", "close", "session"}) {
        leave(QString::fromUtf8(way));
    }
    // A tick that still arrives after the exit must not cause a second save either.
    rig.form->Timer1Timer();
    QCOMPARE(rig.store.writes(), (std::vector<std::string>{"write SaveSettings=0"}));
    // The commit is counted apart because writes() lists only the values; a second commit without
    // new values would go unnoticed there.
    QCOMPARE(std::count(rig.store.log.begin(), rig.store.log.end(), "commit"), 1);
    QCOMPARE(rig.exits, QList<int>{0});
}

void Form1Test::settingsThatCannotBeWrittenAreReported() {
    Rig rig;
    rig.store.commitError = "the file or its folder cannot be written";
    rig.form->load();
    rig.action("mnuFileExit")->trigger();
    // The failure goes through the call that waits for the user and not through report(), which
    // returns at once and would let the exit go ahead before the message is read.
    QCOMPARE(rig.reporter.waited.size(), 1);
    QVERIFY(rig.reporter.waited.at(0).contains(QStringLiteral("/fake/settings.ini")));
    QVERIFY(rig.reporter.waited.at(0).contains(QStringLiteral("cannot be written")));
    // The program still leaves after a failed save, once, and tells the caller through the status
    // 1.
    QCOMPARE(rig.exits, QList<int>{1});
}

void Form1Test::secondaryWindowsOpenAfresh() {
    Rig rig;
    rig.form->load();
    rig.form->show();
    for (const char* item : {"mnuFileChangePort", "mnuFilePinReadOut", "mnuFileNumber"}) {
        rig.action(item)->trigger();
        const QList<QDialog*> before = rig.form->findChildren<QDialog*>();
        QCOMPARE(before.size(), 1);
        QVERIFY(before.at(0)->isVisible());
        QVERIFY(!before.at(0)->isModal());
        QPointer<QDialog> old = before.at(0);
        rig.action(item)->trigger();
        // The QPointer turns null when its object is destroyed. It is checked straight after
        // trigger(), so the old window must be gone by then and not merely hidden or marked for
        // later deletion.
        QVERIFY(old.isNull());  // the earlier instance is discarded
        const QList<QDialog*> after = rig.form->findChildren<QDialog*>();
        QCOMPARE(after.size(), 1);
        QVERIFY(after.at(0)->isVisible());
        // Removed by hand so that the next menu item starts with no dialog below the form; the
        // count of one at the top of the loop relies on it.
        delete after.at(0);
    }
    rig.form->hide();
}

void Form1Test::numberEntryWritesThroughThePort() {
    Rig rig;
    rig.form->load();
    rig.form->show();
    rig.action("mnuFileNumber")->trigger();
    auto* dialog = rig.form->findChild<QDialog*>();
    QVERIFY(dialog != nullptr);
    auto* text = dialog->findChild<QLineEdit*>(QStringLiteral("txtNumber"));
    auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("cmdOK"));
    QVERIFY(text != nullptr && ok != nullptr);
    rig.ports.space.log.clear();
    text->setText(QStringLiteral("165"));
    QTest::mouseClick(ok, Qt::LeftButton);
    // The entry is handed to the port as text, so the conversion happens in the port object. The
    // whole byte is replaced, so there is no read before the write.
    QCOMPARE(rig.ports.space.log, (std::vector<std::string>{"Port1.Value=text:165"}));
    QCOMPARE(rig.ports.space.at(888), 165);
    rig.form->hide();
}

void Form1Test::aboutIsModal() {
    Rig rig;
    rig.form->load();
    rig.form->show();
    QString seen;
    // Has to be set up before the action is triggered, because trigger() blocks in the modal
    // window's own event loop. The timer fires inside that loop, notes the class of the window and
    // hides it, which lets trigger() return.
    QTimer::singleShot(50, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr) {
            seen = QString::fromUtf8(modal->metaObject()->className());
            modal->hide();
        }
    });
    rig.action("mnuAbout")->trigger();  // returns only when About has gone
    QCOMPARE(seen, QStringLiteral("About"));
    rig.form->hide();
}

// Supplies main(), which creates the QApplication that widgets need and then runs the slots. The
// class with Q_OBJECT is declared in a source file, so its generated code has to be included at
// the end here.
QTEST_MAIN(Form1Test)
#include "form1_test.moc"
