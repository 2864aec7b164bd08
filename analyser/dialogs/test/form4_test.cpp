// Form4, the number entry dialog, driven through its widgets on an offscreen screen.
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <memory>
#include <stdexcept>

#include "form4.h"
#include "testkit.h"

// Types into Form4, presses its buttons and checks what it hands to its two callbacks: the writer
// for accepted text and the message reporter for refusals. open() wires both to lists in Opened,
// so a test can tell a write from a refusal without a port or a message box. The usual path is
// open(), testkit::showActive, input, then a look at the lists and at whether the dialog is still
// visible. One test swaps in the program's real reporter to examine the box itself.
class Form4Test : public QObject {
    Q_OBJECT

private:
    // One dialog with everything it writes and reports recorded.
    struct Opened {
        // The callbacks held by the dialog append to these lists. They are declared before the
        // dialog and therefore destroyed after it, so the callbacks have a valid target for as
        // long as the dialog lives.
        QStringList written;
        QStringList messages;
        // Read at each write, so a test can set it after open() and still make the next write
        // throw.
        bool failWrites = false;
        std::unique_ptr<Form4> dialog;
        // Borrowed pointers to the dialog's children; they become invalid as soon as the dialog is
        // destroyed.
        QLineEdit* txtNumber = nullptr;
        QPushButton* cmdOK = nullptr;
        QPushButton* cmdCancel = nullptr;
    };

    static std::unique_ptr<Opened> open() {
        auto o = std::make_unique<Opened>();
        // The lambdas capture the plain pointer because o is moved out on return. The Opened
        // object stays at the same heap address, so the pointer remains good while the caller
        // holds the result.
        Opened* raw = o.get();
        o->dialog = std::make_unique<Form4>([raw](const QString& text) {
            if (raw->failWrites) {
                throw std::runtime_error("port refused the write");
            }
            raw->written << text;
        });
        // Recording the text instead of opening a box lets a refusal finish without anyone having
        // to answer it.
        o->dialog->setMessageReporter(
            [raw](QWidget*, const QString& text) { raw->messages << text; });
        o->txtNumber = o->dialog->findChild<QLineEdit*>(QStringLiteral("txtNumber"));
        o->cmdOK = o->dialog->findChild<QPushButton*>(QStringLiteral("cmdOK"));
        o->cmdCancel = o->dialog->findChild<QPushButton*>(QStringLiteral("cmdCancel"));
        return o;
    }

private slots:
    // The lookups made by open() are checked first, since the rest of the test dereferences them.
    // The design size of 4755 by 1320 twips becomes 317 by 88 pixels.
    void layoutFollowsTheDesign() {
        auto o = open();
        Form4& d = *o->dialog;
        QVERIFY(o->txtNumber && o->cmdOK && o->cmdCancel);
        auto* label = d.findChild<QLabel*>(QStringLiteral("Label1"));
        QVERIFY(label);
        QCOMPARE(d.objectName(), QStringLiteral("Form4"));
        QCOMPARE(d.windowTitle(), QStringLiteral("Enter A Binary Number"));
        QVERIFY(testkit::hasNoControlBox(&d));
        QCOMPARE(d.size(), QSize(4755 / 15, 1320 / 15));
        QCOMPARE(label->text(), QStringLiteral("Enter Your Number (0-255):"));
        QCOMPARE(label->pos(), QPoint(120 / 15, 480 / 15));
        QCOMPARE(label->size(), label->sizeHint());
        QCOMPARE(o->txtNumber->geometry(), testkit::twipsRect(2640, 480, 735, 285));
        QCOMPARE(o->cmdOK->geometry(), testkit::twipsRect(3600, 240, 975, 375));
        QCOMPARE(o->cmdCancel->geometry(), testkit::twipsRect(3600, 720, 975, 375));
        QCOMPARE(o->cmdOK->text(), QStringLiteral("&OK"));
        QCOMPARE(o->cmdCancel->text(), QStringLiteral("&Cancel"));
        // font() reports the family that was asked for, so this passes even where the font is not
        // installed and another one is drawn.
        QCOMPARE(d.font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(label->font().pointSizeF(), 9.75);
        QCOMPARE(o->txtNumber->font().pointSizeF(), 8.25);
        QCOMPARE(o->cmdOK->font().pointSizeF(), 8.25);
        QCOMPARE(o->cmdCancel->font().pointSizeF(), 8.25);
        QCOMPARE(o->txtNumber->text(), QString());
        QVERIFY(o->cmdOK->isDefault());
        QVERIFY(!o->cmdCancel->isDefault());
        QCOMPARE(testkit::controlsOutside(&d), QStringList());
        // The label is as wide as its text needs, which depends on the font, so its right edge is
        // checked against the text box.
        QVERIFY2(label->geometry().right() < o->txtNumber->x(), "the label runs into the text box");
    }

    // 2392.5 twips are 159.5 pixels, expected as 160 for left and top alike. Tab then leads from
    // the text box to OK and on to Cancel.
    void opensAtTheWidthFormulaWithTheFocusInTheTextBox() {
        auto o = open();
        QVERIFY(testkit::showActive(o->dialog.get()));
        // Outer width 317 + 4 frame pixels = 4815 twips: (9600 - 4815) / 2 = 2392.5 twips.
        QCOMPARE(o->dialog->frameGeometry().topLeft(), QPoint(160, 160));
        QCOMPARE(QApplication::focusWidget(), o->txtNumber);
        QCOMPARE(o->txtNumber->nextInFocusChain(), o->cmdOK);
        QCOMPARE(o->cmdOK->nextInFocusChain(), o->cmdCancel);
    }

    // Acceptance depends on the form of the text as well as its value: -0 is refused for its sign
    // and 12. for its point, though both numbers lie within 0-255. No row is longer than three
    // characters, because the text box would cut it and the comparison after typing would fail.
    void entry_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("zero is written") << "0" << true;
        QTest::newRow("255 is written") << "255" << true;
        QTest::newRow("7 is written") << "7" << true;
        QTest::newRow("007 is written as typed") << "007" << true;
        QTest::newRow("256 is refused") << "256" << false;
        QTest::newRow("999 is refused") << "999" << false;
        QTest::newRow("-1 is refused") << "-1" << false;
        QTest::newRow("-0 is refused for its sign") << "-0" << false;
        QTest::newRow("1.5 is refused") << "1.5" << false;
        QTest::newRow("12. is refused") << "12." << false;
        QTest::newRow("empty text is refused") << "" << false;
        QTest::newRow("abc is refused") << "abc" << false;
    }

    // For 007 the writer must receive exactly one entry, "007", and the dialog hides. For 256
    // nothing is written, one message appears, and the dialog stays open with the whole text
    // selected for retyping.
    void entry() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        auto o = open();
        QVERIFY(testkit::showActive(o->dialog.get()));
        QTest::keyClicks(o->txtNumber, text);
        QCOMPARE(o->txtNumber->text(), text);
        QTest::keyClick(o->txtNumber, Qt::Key_Return);
        if (accepted) {
            QCOMPARE(o->written, QStringList{text});
            QVERIFY(o->messages.isEmpty());
            QVERIFY(!o->dialog->isVisible());
        } else {
            QVERIFY(o->written.isEmpty());
            QCOMPARE(o->messages, QStringList{Form4::refusalMessage()});
            QVERIFY(o->dialog->isVisible());
            QCOMPARE(QApplication::focusWidget(), o->txtNumber);
            // QLineEdit reports -1 when nothing is selected, which is the case for the empty row;
            // any other refused text is selected from position 0.
            QCOMPARE(o->txtNumber->selectionStart(), text.isEmpty() ? -1 : 0);
            QCOMPARE(o->txtNumber->selectedText(), text);
        }
    }

    // The text box is already full with 300, so typing 42 can succeed only if the refusal selected
    // the old text and returned the focus from OK. The second click then writes 42 alone.
    void typingAfterARefusalReplacesTheText() {
        auto o = open();
        QVERIFY(testkit::showActive(o->dialog.get()));
        QTest::keyClicks(o->txtNumber, QStringLiteral("300"));
        QTest::mouseClick(o->cmdOK, Qt::LeftButton);
        QCOMPARE(o->messages.size(), 1);
        QTest::keyClicks(o->txtNumber, QStringLiteral("42"));
        QCOMPARE(o->txtNumber->text(), QStringLiteral("42"));
        QTest::mouseClick(o->cmdOK, Qt::LeftButton);
        QCOMPARE(o->written, QStringList{QStringLiteral("42")});
        QVERIFY(!o->dialog->isVisible());
    }

    // 12 is a valid number, so it reaches the writer, which throws. The dialog has to catch that
    // and react as it does to a refused number: same message, still open, text selected.
    void aFailedWriteShowsTheMessageAndKeepsTheDialog() {
        auto o = open();
        o->failWrites = true;
        QVERIFY(testkit::showActive(o->dialog.get()));
        QTest::keyClicks(o->txtNumber, QStringLiteral("12"));
        QTest::keyClick(o->txtNumber, Qt::Key_Return);
        QCOMPARE(o->messages, QStringList{Form4::refusalMessage()});
        QVERIFY(o->dialog->isVisible());
        QCOMPARE(o->txtNumber->selectedText(), QStringLiteral("12"));
    }

    void theMessageIsTheProgramsBoxWithOneOkButton() {
        auto o = open();
        // Replaces the recording reporter from open(), so this refusal brings up a real message
        // box.
        o->dialog->setMessageReporter(pinlark::showProgramMessage);
        QVERIFY(testkit::showActive(o->dialog.get()));
        QTest::keyClicks(o->txtNumber, QStringLiteral("abc"));
        testkit::SeenMessage seen;
        // Must be set up before Return is pressed, because the box appears and has to be answered
        // while that key press is still being handled.
        testkit::answerNextMessage(&seen);
        QTest::keyClick(o->txtNumber, Qt::Key_Return);
        // Checked first, as the other fields of seen mean something only if a box appeared.
        QVERIFY(seen.shown);
        QCOMPARE(seen.title, QStringLiteral("Pinlark v1.0"));
        QCOMPARE(seen.text, QStringLiteral("The number you entered was either larger than 255 or "
                                           "smaller than 0, that is not allowed.  Please try "
                                           "again."));
        QCOMPARE(seen.icon, QMessageBox::NoIcon);
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(o->dialog->isVisible());
        QCOMPARE(o->txtNumber->selectedText(), QStringLiteral("abc"));
    }

    // Unlike in Form2, Escape works from every control listed here, with or without Shift. The row
    // that clicks Cancel does not use its modifiers value.
    void escapeAndCancelWriteNothing_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("clickCancel");
        QTest::addColumn<int>("modifiers");
        const int none = Qt::NoModifier;
        const int shift = Qt::ShiftModifier;
        QTest::newRow("Escape in the text box") << "txtNumber" << false << none;
        QTest::newRow("Escape on OK") << "cmdOK" << false << none;
        QTest::newRow("Escape on Cancel") << "cmdCancel" << false << none;
        QTest::newRow("a click on Cancel") << "cmdCancel" << true << none;
        QTest::newRow("Shift+Escape in the text box") << "txtNumber" << false << shift;
        QTest::newRow("Shift+Escape on OK") << "cmdOK" << false << shift;
        QTest::newRow("Shift+Escape on Cancel") << "cmdCancel" << false << shift;
    }

    void escapeAndCancelWriteNothing() {
        QFETCH(QString, focus);
        QFETCH(bool, clickCancel);
        QFETCH(int, modifiers);
        auto o = open();
        QVERIFY(testkit::showActive(o->dialog.get()));
        // 77 would be accepted by OK, so an empty written list shows that the entry was dropped
        // and not merely refused.
        QTest::keyClicks(o->txtNumber, QStringLiteral("77"));
        auto* target = o->dialog->findChild<QWidget*>(focus);
        QVERIFY(target);
        target->setFocus();
        if (clickCancel) {
            QTest::mouseClick(o->cmdCancel, Qt::LeftButton);
        } else {
            QTest::keyClick(target, Qt::Key_Escape, Qt::KeyboardModifiers(modifiers));
        }
        QVERIFY(!o->dialog->isVisible());
        QVERIFY(o->written.isEmpty());
        QVERIFY(o->messages.isEmpty());
    }

    // Typing 1234 leaves 123 and pasting 98765 leaves 987, so the limit cuts the surplus instead
    // of rejecting the input. The box is cleared between steps because a full one would take
    // nothing more. The test overwrites the clipboard's contents.
    void theTextBoxHoldsThreeCharactersTypedOrPasted() {
        auto o = open();
        QVERIFY(testkit::showActive(o->dialog.get()));
        QTest::keyClicks(o->txtNumber, QStringLiteral("1234"));
        QCOMPARE(o->txtNumber->text(), QStringLiteral("123"));
        o->txtNumber->clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("98765"));
        o->txtNumber->paste();
        QCOMPARE(o->txtNumber->text(), QStringLiteral("987"));
        // Any character is taken; only the length is limited.
        o->txtNumber->clear();
        QTest::keyClicks(o->txtNumber, QStringLiteral("x.-"));
        QCOMPARE(o->txtNumber->text(), QStringLiteral("x.-"));
    }

    void reopeningGivesAFreshEmptyDialogInTheSamePlace() {
        // As the main window does: the previous instance is deleted, a new one constructed.
        auto first = open();
        QVERIFY(testkit::showActive(first->dialog.get()));
        QTest::keyClicks(first->txtNumber, QStringLiteral("12"));
        QTest::mouseClick(first->cmdCancel, Qt::LeftButton);
        // The position is copied before reset() destroys the first dialog. The second must open at
        // the same point and with an empty text box, carrying nothing over from the 12 typed
        // earlier.
        const QPoint firstPlace = first->dialog->frameGeometry().topLeft();
        first.reset();
        auto second = open();
        QVERIFY(testkit::showActive(second->dialog.get()));
        QCOMPARE(second->txtNumber->text(), QString());
        QCOMPARE(second->dialog->frameGeometry().topLeft(), firstPlace);
        QCOMPARE(QApplication::focusWidget(), second->txtNumber);
    }
};

// Every test slot calls open() itself, so recorded writes and messages do not leak from one test
// or row into the next.
QTEST_MAIN(Form4Test)
#include "form4_test.moc"
