// Form3, the pin readout window.
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "form3.h"
#include "logic/pintable.h"
#include "testkit.h"

class Form3Test : public QObject {
    Q_OBJECT

private slots:
    // The caption names the signal the connector puts on the pin. The data lines are numbered by
    // their weight and the ground pins say so; the other signals are named by the register bit
    // they sit on, written here from the connector's description, so a caption on the wrong pin
    // disagrees with the pin table's register and bit.
    void pinCaptions_data() {
        QTest::addColumn<int>("pin");
        QTest::addColumn<QString>("caption");
        struct Signal {
            pinlark::Register reg;
            int bit;
            const char* description;
        };
        const Signal named[] = {
            {pinlark::Register::Control, 0, "Strobe    "},  // four blanks follow, as designed
            {pinlark::Register::Control, 1, "LF"},
            {pinlark::Register::Control, 2, "Init"},
            {pinlark::Register::Control, 3, "S/D"},
            {pinlark::Register::Status, 3, "I/O Error"},
            {pinlark::Register::Status, 4, "Select"},
            {pinlark::Register::Status, 5, "Paper Out"},
            {pinlark::Register::Status, 6, "Ack"},
            {pinlark::Register::Status, 7, "Busy"},
        };
        for (const pinlark::PinRow& row : pinlark::pinTable()) {
            QString description;
            if (row.reg == pinlark::Register::None) {
                description = QStringLiteral("Ground");
            } else if (row.reg == pinlark::Register::Data) {
                description = QStringLiteral("Binary Number %1").arg(row.weight);
            } else {
                for (const Signal& s : named) {
                    if (s.reg == row.reg && s.bit == row.bit) {
                        description = QString::fromLatin1(s.description);
                    }
                }
            }
            QVERIFY2(!description.isEmpty(), qPrintable(QStringLiteral("pin %1").arg(row.pin)));
            // Seven blanks after pins 1-9 and 14-25, five after the two-digit 10-13.
            const int blanks = row.pin >= 10 && row.pin <= 13 ? 5 : 7;
            QTest::addRow("pin %d", row.pin)
                << row.pin
                << QStringLiteral("%1%2-    %3")
                       .arg(row.pin)
                       .arg(QString(blanks, QLatin1Char(' ')), description);
        }
    }

    void pinCaptions() {
        QFETCH(int, pin);
        QFETCH(QString, caption);
        Form3 window;
        auto* label = window.findChild<QLabel*>(QStringLiteral("lblPin%1").arg(pin));
        QVERIFY(label);
        QCOMPARE(label->text(), caption);
        QCOMPARE(Form3::pinCaption(pin), caption);
        // Plain text keeps the runs of blanks that line up the captions; rich text would collapse
        // them.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // Pins 1-13 run down the left column from 1080, pins 14-25 down the right from 1200.
        const QPoint place =
            pin <= 13 ? QPoint(120, 1080 + 240 * (pin - 1)) : QPoint(3120, 1200 + 240 * (pin - 14));
        // Rows are 240 twips, or 16 pixels, apart. Pin 13 lies at (120, 3960) twips, which is (8,
        // 264) in pixels, and pin 14 starts the right column at (208, 80). Every value is a
        // multiple of 15, so the division rounds nothing.
        QCOMPARE(label->pos(), place / 15);
        QCOMPARE(label->size(), label->sizeHint());
        QCOMPARE(label->font().pointSizeF(), 9.75);
    }

    // 0 and 26 are the nearest numbers outside the range, and both must give an empty caption.
    void noCaptionOutsideThe25Pins() {
        QCOMPARE(Form3::pinCaption(0), QString());
        QCOMPARE(Form3::pinCaption(26), QString());
    }

    void layoutFollowsTheDesign() {
        Form3 window;
        QCOMPARE(window.objectName(), QStringLiteral("Form3"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Parallel Port Pin Readout"));
        QVERIFY(testkit::hasNoControlBox(&window));
        QCOMPARE(window.size(), QSize(5040 / 15, 4770 / 15));
        QVERIFY(window.minimumSize() != window.maximumSize());

        // Left and top are in twips, so lblBottomRow belongs at (224, 24) pixels. Only the two
        // column heads are underlined.
        const struct {
            const char* name;
            const char* text;
            int left;
            int top;
            bool underlined;
        } fixed[] = {{"lblTopRow", "Top Row:", 360, 240, false},
                     {"lblTopHead", "Pin         Description", 120, 720, true},
                     {"lblBottomRow", "Bottom Row:", 3360, 360, false},
                     {"lblBottomHead", "Pin         Description", 3120, 840, true}};
        for (const auto& expected : fixed) {
            auto* label = window.findChild<QLabel*>(QString::fromLatin1(expected.name));
            QVERIFY2(label, expected.name);
            QCOMPARE(label->text(), QString::fromLatin1(expected.text));
            QCOMPARE(label->pos(), QPoint(expected.left, expected.top) / 15);
            QCOMPARE(label->font().underline(), expected.underlined);
            QCOMPARE(label->font().pointSizeF(), 9.75);
        }

        auto* ok = window.findChild<QPushButton*>(QStringLiteral("cmdOK"));
        QVERIFY(ok);
        QCOMPARE(ok->text(), QStringLiteral("&OK"));
        QCOMPARE(ok->geometry(), testkit::twipsRect(120, 4320, 4695, 375));
        QCOMPARE(ok->font().pointSizeF(), 8.25);
        QVERIFY(ok->isDefault());
        QCOMPARE(testkit::controlsOutside(&window), QStringList());
    }

    // Both coordinates come from the width left over, 9600 - 5100 = 4500 twips; the top divides it
    // by 3.5 instead of 2, and 85.7 pixels are expected as 86. A screen of another width would
    // shift both.
    void opensAtTheWidthFormulaWithTheFocusOnOk() {
        Form3 window;
        QVERIFY(testkit::showActive(&window));
        // Outer width 336 + 4 frame pixels = 5100 twips: left 4500 / 2 = 2250 twips (150 px), top
        // 4500 / 3.5 = 1285.7 twips (85.7 px).
        QCOMPARE(window.frameGeometry().topLeft(), QPoint(150, 86));
        QCOMPARE(QApplication::focusWidget(), window.findChild<QWidget*>(QStringLiteral("cmdOK")));
    }

    // Return and the keypad's Enter are different key codes in Qt, so each has a row. Shift does
    // not stop Escape from hiding the window, but Ctrl does.
    void closingKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("hides");
        const int none = Qt::NoModifier;
        QTest::newRow("Enter at once hides") << int(Qt::Key_Return) << none << true;
        QTest::newRow("keypad Enter hides")
            << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
        QTest::newRow("Escape hides") << int(Qt::Key_Escape) << none << true;
        QTest::newRow("Shift+Escape hides")
            << int(Qt::Key_Escape) << int(Qt::ShiftModifier) << true;
        QTest::newRow("Ctrl+Escape does nothing")
            << int(Qt::Key_Escape) << int(Qt::ControlModifier) << false;
        QTest::newRow("a letter does nothing") << int(Qt::Key_A) << none << false;
    }

    void closingKeys() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, hides);
        auto window = std::make_unique<Form3>();
        QPointer<Form3> watch(window.get());
        QVERIFY(testkit::showActive(window.get()));
        // The key goes to whichever widget got the focus on opening, as a user's first key press
        // would.
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key),
                        Qt::KeyboardModifiers(modifiers));
        // A deleteLater() would otherwise stay pending and the window would look alive. Delivering
        // the deferred deletions now makes the QPointer null if the window had scheduled its own
        // removal.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(watch);  // hidden, never unloaded
        QCOMPARE(window->isVisible(), !hides);
    }

    // The mouse has to give the same result as the closing keys: the window is hidden.
    void okClickHides() {
        Form3 window;
        QVERIFY(testkit::showActive(&window));
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
        QVERIFY(!window.isVisible());
    }
};

// Slots run in the order they are declared; each builds its own Form3, so none depends on an
// earlier one.
QTEST_MAIN(Form3Test)
#include "form3_test.moc"
