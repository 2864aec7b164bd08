// The About window: modal, OK unloads it, Escape only hides it.
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "about.h"
#include "testkit.h"

// QTest runs each private slot as a test, except modalEnding_data(), which supplies the rows for
// modalEnding(). runModal() checks nothing itself but hands back an Outcome, because a failing
// QCOMPARE or QVERIFY does a plain return, which a function with a result cannot use.
class AboutTest : public QObject {
    Q_OBJECT

private:
    // Runs exec() on a fresh About window while a timer presses `key` with `modifiers` on its focus
    // widget (or clicks OK when key is 0); tells what exec() returned and whether the window still
    // exists.
    struct Outcome {
        // False when the 500 ms timer had to end exec().
        bool finished = false;
        // Read after pending deletions have run, so a window that OK has scheduled for deletion
        // counts as gone.
        bool stillLoaded = false;
        bool visible = false;
    };

    static Outcome runModal(int key, int modifiers) {
        // On the heap, because OK leads to deleteLater(), which must not meet a stack object. The
        // QPointer turns null when the window is deleted.
        QPointer<About> about = new About;
        // Queued before exec() blocks; it fires once the dialog's own event loop is running.
        QTimer::singleShot(0, about, [about, key, modifiers] {
            QWidget* ok = about->findChild<QWidget*>(QStringLiteral("cmdOK"));
            if (key == 0) {
                QTest::mouseClick(ok, Qt::LeftButton);
            } else if (QTest::qWaitForWindowActive(about)) {
                // Goes to the focused control, as real typing does; a key that OK leaves alone
                // travels up to About::keyPressEvent().
                QTest::keyClick(about->focusWidget(), static_cast<Qt::Key>(key),
                                Qt::KeyboardModifiers(modifiers));
            }
        });
        // A key that does nothing leaves the window up; a second timer ends the run then.
        QTimer::singleShot(500, about, [about] { about->done(-1); });
        // -1 is neither QDialog::Accepted (1) nor Rejected (0), so it can only come from the timer
        // above.
        const int result = about->exec();
        Outcome outcome;
        outcome.finished = result != -1;
        // The deletion asked for by unload() is still queued when exec() returns. Without this
        // call the next line would find the window loaded even after OK.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        outcome.stillLoaded = !about.isNull();
        outcome.visible = about && about->isVisible();
        // Frees the window that Escape or an ignored key left loaded; after OK the pointer is null
        // and this does nothing.
        delete about;
        return outcome;
    }

private slots:
    void layoutFollowsTheDesign() {
        About about;
        QCOMPARE(about.objectName(), QStringLiteral("About"));
        QCOMPARE(about.windowTitle(), QStringLiteral("About Pinlark v1.0"));
        QVERIFY(testkit::hasNoControlBox(&about));
        QVERIFY(about.windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
        // 15 twips make one pixel here, so the client area is 311 by 156 pixels.
        QCOMPARE(about.size(), QSize(4665 / 15, 2340 / 15));
        QCOMPARE(about.minimumSize(), about.maximumSize());
        QCOMPARE(about.font().pointSizeF(), 9.75);

        auto* image = about.findChild<QLabel*>(QStringLiteral("Image1"));
        QVERIFY(image);
        QCOMPARE(image->geometry(), testkit::twipsRect(240, 240, 480, 480));
        QCOMPARE(image->pixmap().size(), QSize(32, 32));

        auto* name = about.findChild<QLabel*>(QStringLiteral("Label1"));
        auto* notice = about.findChild<QLabel*>(QStringLiteral("Label2"));
        QVERIFY(name && notice);
        QCOMPARE(name->text(), QStringLiteral("Pinlark v1.0"));
        QCOMPARE(name->pos(), QPoint(960, 240) / 15);
        QCOMPARE(name->size(), name->sizeHint());
        QCOMPARE(notice->pos(), QPoint(960, 600) / 15);
        QVERIFY(!notice->text().isEmpty());
        QVERIFY(!notice->text().contains(QLatin1Char('\n')));
        QCOMPARE(notice->size(), notice->sizeHint());

        auto* ok = about.findChild<QPushButton*>(QStringLiteral("cmdOK"));
        QVERIFY(ok);
        QCOMPARE(ok->text(), QStringLiteral("&OK"));
        QCOMPARE(ok->geometry(), testkit::twipsRect(960, 1800, 1215, 375));
        QCOMPARE(testkit::controlsOutside(&about), QStringList());
    }

    // The expected 2437.5 twips are 162.5 pixels, rounded up to 163. Top equals left because About
    // passes 2.0 as its divisor.
    void opensAtTheWidthFormulaWithTheFocusOnANonDefaultOk() {
        About about;
        QVERIFY(testkit::showActive(&about));
        // Outer width 311 + 4 frame pixels = 4725 twips: (9600 - 4725) / 2 = 2437.5 twips.
        QCOMPARE(about.frameGeometry().topLeft(), QPoint(163, 163));
        auto* ok = about.findChild<QPushButton*>(QStringLiteral("cmdOK"));
        QCOMPARE(QApplication::focusWidget(), ok);
        QVERIFY(!ok->isDefault());
    }

    // Key 0 stands for a mouse click on OK. The two flags tell three endings apart: true and false
    // for an unload, true and true for a hide, false and true for a key that did nothing.
    void modalEnding_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<bool>("stillLoaded");
        const int none = Qt::NoModifier;
        const int escape = Qt::Key_Escape;
        QTest::newRow("a click on OK unloads") << 0 << none << true << false;
        QTest::newRow("Enter on the focused OK unloads")
            << int(Qt::Key_Return) << none << true << false;
        QTest::newRow("Escape hides and stays loaded") << escape << none << true << true;
        QTest::newRow("Shift+Escape hides and stays loaded")
            << escape << int(Qt::ShiftModifier) << true << true;
        QTest::newRow("Alt+Escape does nothing") << escape << int(Qt::AltModifier) << false << true;
        QTest::newRow("a letter does nothing") << int(Qt::Key_A) << none << false << true;
    }

    void modalEnding() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, finished);
        QFETCH(bool, stillLoaded);
        const Outcome outcome = runModal(key, modifiers);
        QCOMPARE(outcome.finished, finished);
        QCOMPARE(outcome.stillLoaded, stillLoaded);
        // Holds for ignored keys as well, since done(-1) hides the window too; only `finished`
        // sets those rows apart.
        QVERIFY(!outcome.visible);
    }

    void isModal() {
        // Can live on the stack, since this test ends exec() with reject(), which deletes nothing.
        About about;
        // Seen while exec() runs, checked after it returns: a failed check inside the timer would
        // skip reject() and leave exec() waiting.
        bool modal = false;
        QWidget* active = nullptr;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &about, [&about, &modal, &active] {
            modal = about.isModal();
            active = QApplication::activeModalWidget();
            about.reject();
        });
        timer.start(0);
        about.exec();
        QVERIFY(modal);
        QCOMPARE(active, &about);
    }
};

// Supplies main() with the application object that widgets need. The moc include after it is there
// because the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(AboutTest)
#include "about_test.moc"
