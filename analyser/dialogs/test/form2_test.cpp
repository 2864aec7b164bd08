// Form2, the port location dialog, against a stand-in for the main window's lblPort.
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>

#include "form2.h"
#include "testkit.h"

// Drives Form2 through its widgets and checks what reaches a plain QLabel that takes the place of
// the main window's. The dialog reads the label's text when it is built, keeps it in PortDefault,
// and changes the label again only when OK or Cancel is pressed. Tests start from open(), which
// builds the label and the dialog without showing them; those that send clicks or keys call
// testkit::showActive first, because focus needs an active window. A slot ending in _data supplies
// rows that the slot of the same name reads with QFETCH.
class Form2Test : public QObject {
    Q_OBJECT

private:
    // Owns the label together with the dialog that was given a pointer to it. Members are
    // destroyed in reverse order of declaration, so the dialog goes first and the label outlives
    // it; keep lblPort above dialog.
    struct Opened {
        std::unique_ptr<QLabel> lblPort;
        std::unique_ptr<Form2> dialog;

        QWidget* child(const QString& name) const { return dialog->findChild<QWidget*>(name); }
        QRadioButton* option(const QString& name) const {
            return dialog->findChild<QRadioButton*>(name);
        }
        // Gives the name of the first checked option, or a null string when none is checked, which
        // compares equal to the empty text in the data rows. The lookup result is dereferenced
        // directly, so the three names must match the dialog's object names.
        QString checkedOption() const {
            for (const char* name : {"optLpt1", "optLpt2", "optLpt3"}) {
                if (option(QString::fromLatin1(name))->isChecked()) {
                    return QString::fromLatin1(name);
                }
            }
            return QString();
        }
    };

    // The label must hold its text before Form2 is built, because the constructor takes the
    // preselection from it. The dialog stays hidden, which is enough for tests that only inspect
    // its state.
    static std::unique_ptr<Opened> open(const QString& port) {
        auto o = std::make_unique<Opened>();
        o->lblPort = std::make_unique<QLabel>(port);
        o->dialog = std::make_unique<Form2>(o->lblPort.get());
        return o;
    }

private slots:
    // Design measures are in twips, 15 to the pixel: 4545 / 15 gives a width of 303 and 1560 / 15
    // a height of 104. Unequal minimum and maximum sizes show that the dialog is not fixed in
    // size. Widths of controls that carry text are checked as lower bounds, since the font in use
    // may need more room than the design gave.
    void layoutFollowsTheDesign() {
        auto o = open(QStringLiteral("888"));
        Form2& d = *o->dialog;
        QCOMPARE(d.objectName(), QStringLiteral("Form2"));
        QCOMPARE(d.windowTitle(), QStringLiteral("Change Port Location"));
        QVERIFY(testkit::hasNoControlBox(&d));
        QCOMPARE(d.size(), QSize(4545 / 15, 1560 / 15));
        QVERIFY(d.minimumSize() != d.maximumSize());

        auto* label = d.findChild<QLabel*>(QStringLiteral("Label1"));
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Enter Port Location:"));
        QCOMPARE(label->font().pointSizeF(), 9.75);
        QCOMPARE(label->pos(), QPoint(120 / 15, 120 / 15));
        QVERIFY(label->width() >= 1815 / 15);

        const struct {
            const char* name;
            const char* caption;
            int top;
        } options[] = {{"optLpt1", "LPT1 - 888", 480},
                       {"optLpt2", "LPT2 - 632", 840},
                       {"optLpt3", "LPT3 - 956", 1200}};
        // Each option starts at x = 96 and the buttons at 3240 / 15 = 216. As right() is left +
        // width - 1, a width from the design's 73 pixels up to 120 passes.
        for (const auto& expected : options) {
            QRadioButton* option = o->option(QString::fromLatin1(expected.name));
            QVERIFY2(option, expected.name);
            QCOMPARE(option->text(), QString::fromLatin1(expected.caption));
            QCOMPARE(option->pos(), QPoint(1440 / 15, expected.top / 15));
            QCOMPARE(option->height(), 255 / 15);
            QVERIFY(option->width() >= 1095 / 15);
            // Grown to its caption, an option still ends left of the buttons.
            QVERIFY(option->geometry().right() < 3240 / 15);
        }

        auto* ok = d.findChild<QPushButton*>(QStringLiteral("cmdOK"));
        auto* cancel = d.findChild<QPushButton*>(QStringLiteral("cmdCancel"));
        QVERIFY(ok && cancel);
        QCOMPARE(ok->text(), QStringLiteral("&OK"));
        QCOMPARE(cancel->text(), QStringLiteral("&Cancel"));
        QCOMPARE(ok->geometry(), testkit::twipsRect(3240, 120, 1095, 375));
        QCOMPARE(cancel->geometry(), testkit::twipsRect(3240, 600, 1095, 375));
        QVERIFY(ok->isDefault());
        QVERIFY(!cancel->isDefault());
        QCOMPARE(testkit::controlsOutside(&d), QStringList());
    }

    // 2497.5 twips are 166.5 pixels, expected as 167 for both left and top. The figures hold for a
    // screen 9600 twips (640 pixels) wide, so another screen or frame width changes them.
    void opensAtTheWidthFormulaWithTheFocusOnOk() {
        auto o = open(QStringLiteral("888"));
        QVERIFY(testkit::showActive(o->dialog.get()));
        // Outer width 303 + 4 frame pixels = 4605 twips: (9600 - 4605) / 2 = 2497.5 twips.
        QCOMPARE(o->dialog->frameGeometry().topLeft(), QPoint(167, 167));
        QCOMPARE(QApplication::focusWidget(), o->child(QStringLiteral("cmdOK")));
        // Tab goes through the buttons first, then through the options from bottom to top. Five
        // names make four neighbouring pairs, hence the bound i + 1 < 5; where the chain leads
        // after optLpt1 is not compared.
        const char* order[] = {"cmdOK", "cmdCancel", "optLpt3", "optLpt2", "optLpt1"};
        for (int i = 0; i + 1 < 5; ++i) {
            QCOMPARE(o->child(QString::fromLatin1(order[i]))->nextInFocusChain(),
                     o->child(QString::fromLatin1(order[i + 1])));
        }
    }

    // The match is made on the text, not on its value: 0x378 is 888 in hexadecimal, yet it selects
    // nothing, just like 0888 and the caption with a leading blank.
    void preselection_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("checked");
        QTest::newRow("888 selects LPT1") << "888"
                                          << "optLpt1";
        QTest::newRow("632 selects LPT2") << "632"
                                          << "optLpt2";
        QTest::newRow("956 selects LPT3") << "956"
                                          << "optLpt3";
        QTest::newRow("another address selects none") << "1000"
                                                      << "";
        QTest::newRow("a leading blank is no match") << " 888"
                                                     << "";
        QTest::newRow("a leading zero is no match") << "0888"
                                                    << "";
        QTest::newRow("hexadecimal is no match") << "0x378"
                                                 << "";
        QTest::newRow("an empty caption selects none") << ""
                                                       << "";
    }

    // Construction alone has to settle the choice, so nothing is shown or clicked here.
    // PortDefault takes the label's text unchanged even when no option matches, and the label
    // itself is not rewritten.
    void preselection() {
        QFETCH(QString, port);
        QFETCH(QString, checked);
        auto o = open(port);
        QCOMPARE(o->checkedOption(), checked);
        QCOMPARE(o->dialog->PortDefault, port);
        QCOMPARE(o->lblPort->text(), port);
    }

    // An empty choose means that no option is clicked. The two rows with 1000 show that OK without
    // a choice keeps an address none of the options offers, while a choice overrides it.
    void okAppliesTheChoice_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("choose");
        QTest::addColumn<QString>("after");
        QTest::newRow("Enter at once keeps 888") << "888"
                                                 << ""
                                                 << "888";
        QTest::newRow("LPT3 replaces 888") << "888"
                                           << "optLpt3"
                                           << "956";
        QTest::newRow("LPT2 replaces 956") << "956"
                                           << "optLpt2"
                                           << "632";
        QTest::newRow("LPT1 replaces 632") << "632"
                                           << "optLpt1"
                                           << "888";
        QTest::newRow("no choice keeps another address") << "1000"
                                                         << ""
                                                         << "1000";
        QTest::newRow("a choice replaces another address") << "1000"
                                                           << "optLpt2"
                                                           << "632";
    }

    // For the row from 888 to LPT3, the click checks optLpt3 while the label still reads 888;
    // Return on OK then turns it into 956 and hides the dialog.
    void okAppliesTheChoice() {
        QFETCH(QString, port);
        QFETCH(QString, choose);
        QFETCH(QString, after);
        auto o = open(port);
        QVERIFY(testkit::showActive(o->dialog.get()));
        if (!choose.isEmpty()) {
            QTest::mouseClick(o->option(choose), Qt::LeftButton);
            QVERIFY(o->option(choose)->isChecked());
            // Nothing reaches the label before OK.
            QCOMPARE(o->lblPort->text(), port);
        }
        // The click above may have moved the focus to the option, so it is set on OK before
        // Return. Return on an option is tested separately in enterOnAnOptionPressesOk.
        QWidget* ok = o->child(QStringLiteral("cmdOK"));
        ok->setFocus();
        QTest::keyClick(ok, Qt::Key_Return);
        QCOMPARE(o->lblPort->text(), after);
        QVERIFY(!o->dialog->isVisible());
    }

    // Return must act as OK even while an option has the focus: the label goes from 888 to 632 and
    // the dialog hides.
    void enterOnAnOptionPressesOk() {
        auto o = open(QStringLiteral("888"));
        QVERIFY(testkit::showActive(o->dialog.get()));
        QRadioButton* lpt2 = o->option(QStringLiteral("optLpt2"));
        QTest::mouseClick(lpt2, Qt::LeftButton);
        lpt2->setFocus();
        QTest::keyClick(lpt2, Qt::Key_Return);
        QCOMPARE(o->lblPort->text(), QStringLiteral("632"));
        QVERIFY(!o->dialog->isVisible());
    }

    // The 1000 row matters because no option stands for that address, so it can come back only if
    // the dialog remembered the text itself and not a checked option.
    void cancelRestoresThePortAtOpening_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("byEnter");
        QTest::newRow("a click on Cancel") << "632" << false;
        QTest::newRow("Enter on the focused Cancel") << "632" << true;
        QTest::newRow("a click on Cancel keeps another address") << "1000" << false;
    }

    // With port 632, the label is set to 956 behind the dialog's back and has to read 632 again
    // after Cancel. Merely leaving the label alone would not pass.
    void cancelRestoresThePortAtOpening() {
        QFETCH(QString, port);
        QFETCH(bool, byEnter);
        auto o = open(port);
        QVERIFY(testkit::showActive(o->dialog.get()));
        QTest::mouseClick(o->option(QStringLiteral("optLpt3")), Qt::LeftButton);
        // Something else changed the label while the dialog was open; Cancel puts the old text
        // back all the same.
        o->lblPort->setText(QStringLiteral("956"));
        QWidget* cancel = o->child(QStringLiteral("cmdCancel"));
        if (byEnter) {
            cancel->setFocus();
            QTest::keyClick(cancel, Qt::Key_Return);
        } else {
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
        QCOMPARE(o->lblPort->text(), port);
        QVERIFY(!o->dialog->isVisible());
    }

    // Escape hides the dialog only from the two buttons, and only plain or with Shift; Ctrl, Alt
    // or focus on an option leaves it open. Modifiers travel as int to match the column type and
    // are turned back into Qt flags in escape().
    void escape_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("hides");
        const int none = Qt::NoModifier;
        const int shift = Qt::ShiftModifier;
        QTest::newRow("Escape on OK hides") << "cmdOK" << none << true;
        QTest::newRow("Escape on Cancel hides") << "cmdCancel" << none << true;
        QTest::newRow("Escape on LPT1 does nothing") << "optLpt1" << none << false;
        QTest::newRow("Escape on LPT2 does nothing") << "optLpt2" << none << false;
        QTest::newRow("Escape on LPT3 does nothing") << "optLpt3" << none << false;
        QTest::newRow("Shift+Escape on OK hides") << "cmdOK" << shift << true;
        QTest::newRow("Shift+Escape on Cancel hides") << "cmdCancel" << shift << true;
        QTest::newRow("Shift+Escape on LPT2 does nothing") << "optLpt2" << shift << false;
        QTest::newRow("Ctrl+Escape on OK does nothing")
            << "cmdOK" << int(Qt::ControlModifier) << false;
        QTest::newRow("Alt+Escape on Cancel does nothing")
            << "cmdCancel" << int(Qt::AltModifier) << false;
    }

    void escape() {
        QFETCH(QString, focus);
        QFETCH(int, modifiers);
        QFETCH(bool, hides);
        auto o = open(QStringLiteral("888"));
        QVERIFY(testkit::showActive(o->dialog.get()));
        // An unapplied choice is made first, so that a wrongly applied one would show up as 632.
        // Whether or not the dialog hides, the label must stay at 888 and optLpt2 must stay
        // checked.
        QTest::mouseClick(o->option(QStringLiteral("optLpt2")), Qt::LeftButton);
        QWidget* target = o->child(focus);
        target->setFocus();
        // setFocus() takes effect only in an active window, so the focus is confirmed before the
        // key is sent; otherwise a row could test the wrong starting point.
        QCOMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key_Escape, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(o->dialog->isVisible(), !hides);
        QCOMPARE(o->lblPort->text(), QStringLiteral("888"));
        QVERIFY(o->option(QStringLiteral("optLpt2"))->isChecked());
    }

    // Ordinary characters sent to OK must neither press it nor change the label.
    void otherKeysOnTheButtonsDoNothing() {
        auto o = open(QStringLiteral("888"));
        QVERIFY(testkit::showActive(o->dialog.get()));
        QWidget* ok = o->child(QStringLiteral("cmdOK"));
        QTest::keyClicks(ok, QStringLiteral("x9"));
        QVERIFY(o->dialog->isVisible());
        QCOMPARE(o->lblPort->text(), QStringLiteral("888"));
    }

    void reopeningReflectsTheLabelAtThatMoment() {
        auto o = open(QStringLiteral("888"));
        QVERIFY(testkit::showActive(o->dialog.get()));
        QTest::mouseClick(o->option(QStringLiteral("optLpt3")), Qt::LeftButton);
        QTest::mouseClick(o->child(QStringLiteral("cmdOK")), Qt::LeftButton);
        QCOMPARE(o->lblPort->text(), QStringLiteral("956"));
        // The new dialog is built before the assignment destroys the old one, so both briefly
        // point at the same label. It must pick up the 956 that OK just wrote, not the 888 the
        // first dialog started with.
        o->dialog = std::make_unique<Form2>(o->lblPort.get());
        QCOMPARE(o->dialog->PortDefault, QStringLiteral("956"));
        QCOMPARE(o->checkedOption(), QStringLiteral("optLpt3"));
    }

    // Destroys the label while the dialog is open. Form2 does not own it, so OK has to cope with
    // its absence: the dialog still hides and no write goes to the deleted object.
    void aLabelThatIsGoneIsLeftAlone() {
        auto o = open(QStringLiteral("888"));
        QVERIFY(testkit::showActive(o->dialog.get()));
        o->lblPort.reset();
        QTest::mouseClick(o->option(QStringLiteral("optLpt2")), Qt::LeftButton);
        QTest::mouseClick(o->child(QStringLiteral("cmdOK")), Qt::LeftButton);
        QVERIFY(!o->dialog->isVisible());
    }
};

// Supplies main() with a QApplication and runs the private slots as tests. The .moc include after
// it is needed because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(Form2Test)
#include "form2_test.moc"
