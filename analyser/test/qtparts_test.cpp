// The Qt adapters of pinlark: the settings file, the end-of-session signals and the message box.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <csignal>

#include "base/status.h"
#include "kittest/memory_bound.h"
#include "qtsettingsstore.h"
#include "reporter.h"
#include "termination.h"

// Exercises the settings store, the termination watcher and the message box reporter against real
// files, a real signal and a real widget. Qt Test runs the private slots in the order they are
// declared, and the settings tests share one file under XDG_CONFIG_HOME, so what one leaves there
// the next one finds. The hand-edited and size-bound tests first put their own bytes at the path a
// temporary store names, then read them through a new store. A failed check returns from its slot
// at once, so cleanup placed after it does not run.
class QtPartsTest : public QObject {
    Q_OBJECT

private slots:
    void settingsLiveInTheUsersConfigFolder();
    void settingsReadDefaultsAndWrittenText();
    void handEditedListValueReadsAsItsText();
    void handEditedPortKeepsItsText_data();
    void handEditedPortKeepsItsText();
    void unwritableSettingsFileIsReported();
    void settingsFileAtTheSizeBoundIsRead();
    void settingsFileOverTheSizeBoundIsRefusedAndKept();
    void boundCheckHugeSettingsFileIsRefusedNotAborted();
    void terminationSignalArrivesInTheEventLoop();
    void oneReportShowsAtATimeWithoutBlocking();
};

void QtPartsTest::settingsLiveInTheUsersConfigFolder() {
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QVERIFY2(!config.isEmpty(), "run through with-test-env.sh");
    pinlark::QtSettingsStore store;
    QCOMPARE(QString::fromStdString(store.location()),
             QDir(config).filePath(QStringLiteral("pinlark/Pinlark v1.0.ini")));
}

void QtPartsTest::settingsReadDefaultsAndWrittenText() {
    {
        // This store ends with the block, so the values below come back through commit() and a
        // second store, not from the object that took them.
        pinlark::QtSettingsStore store;
        // "Top" is written by none of these tests, so the given default has to come back.
        QCOMPARE(store.read("Top", "1155"), std::string("1155"));
        store.write("Left", "1357.5");
        store.write("Port", "632");
        store.write("SaveSettings", "1");
        QVERIFY(store.commit().IsOk());
    }
    pinlark::QtSettingsStore store;
    QCOMPARE(store.read("Left", "0"), std::string("1357.5"));
    QCOMPARE(store.read("Port", "888"), std::string("632"));
    QFile file(QString::fromStdString(store.location()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(file.readAll());
    // The raw text is checked too, since a round trip alone would pass with any section name or
    // layout.
    QVERIFY2(content.startsWith(QStringLiteral("[Main]\n")), qPrintable(content));
    // The line breaks on both sides pin the whole line: neither a longer key ending in
    // SaveSettings nor a value such as 10 would match.
    QVERIFY2(content.contains(QStringLiteral("\nSaveSettings=1\n")), qPrintable(content));
}

void QtPartsTest::handEditedListValueReadsAsItsText() {
    const QString path = QString::fromStdString(pinlark::QtSettingsStore().location());
    {
        QFile file(path);
        // QFile makes no missing folders; the test before has already saved a file in this one.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Main]\nLeft=1,5\n");
    }
    pinlark::QtSettingsStore store;
    // QSettings takes an unquoted comma in an INI value as a list separator, so 1,5 would come as
    // the two items "1" and "5". The store has to give the text as it stands, and not the default
    // 1357.
    QCOMPARE(store.read("Left", "1357"), std::string("1,5"));
}

// Each row pairs a file's bytes with the text read() must return for Port. Blanks after the equals
// sign go, while those around a comma count: "Port=  632 , 1" gives "632 , 1".
void QtPartsTest::handEditedPortKeepsItsText_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("port");
    QTest::newRow("blanks around a comma stay")
        << QByteArray("[Main]\nPort=  632 , 1\n") << QStringLiteral("632 , 1");
    QTest::newRow("a comma alone stays")
        << QByteArray("[Main]\nPort=632,1\n") << QStringLiteral("632,1");
    QTest::newRow("a blank after the comma stays")
        << QByteArray("[Main]\nPort=632, 1\n") << QStringLiteral("632, 1");
    QTest::newRow("a blank before the comma stays")
        << QByteArray("[Main]\nPort=632 ,1\n") << QStringLiteral("632 ,1");
    QTest::newRow("tabs around a comma stay")
        << QByteArray("[Main]\nPort=632\t,\t1\n") << QStringLiteral("632\t,\t1");
    QTest::newRow("two commas in a row stay")
        << QByteArray("[Main]\nPort=1,,2\n") << QStringLiteral("1,,2");
    QTest::newRow("a trailing comma stays")
        << QByteArray("[Main]\nPort=632,\n") << QStringLiteral("632,");
    QTest::newRow("a leading comma stays")
        << QByteArray("[Main]\nPort=,632\n") << QStringLiteral(",632");
    // After C++ unescaping the file holds a\"b, c, and the INI escape then gives a"b, c.
    QTest::newRow("an escaped quote beside a comma")
        << QByteArray("[Main]\nPort=a\\\"b, c\n") << QStringLiteral("a\"b, c");
    QTest::newRow("a quoted comma is text")
        << QByteArray("[Main]\nPort=\"632 , 1\"\n") << QStringLiteral("632 , 1");
    // The quotes go but the blanks outside them stay, so the result is "a , b" and not "a,b".
    QTest::newRow("quotes around parts are file syntax")
        << QByteArray("[Main]\nPort=\"a\" , \"b\"\n") << QStringLiteral("a , b");
    QTest::newRow("blanks around the equals sign are layout")
        << QByteArray("[Main]\nPort = 956\n") << QStringLiteral("956");
    // 0x378 is 888, the default's number, so only a comparison as text shows that the file's value
    // was taken.
    QTest::newRow("hexadecimal text stays")
        << QByteArray("[Main]\nPort=0x378\n") << QStringLiteral("0x378");
    // The two sections differ in their numbers and blanks, so a value or spacing taken from
    // [Other] would show.
    QTest::newRow("another section's key is not read")
        << QByteArray("[Other]\nPort=1 , 2\n[Main]\nPort=632 ,  1\nLeft=3\n")
        << QStringLiteral("632 ,  1");
    QTest::newRow("CRLF line ends")
        << QByteArray("[Main]\r\nPort=632 , 1\r\n") << QStringLiteral("632 , 1");
}

void QtPartsTest::handEditedPortKeepsItsText() {
    QFETCH(QByteArray, file);
    QFETCH(QString, port);
    const QString path = QString::fromStdString(pinlark::QtSettingsStore().location());
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(file);
        // Flushed before the time is set, as a later write of buffered bytes would change the time
        // again.
        QVERIFY(f.flush());
        // QSettings keeps a file's contents while its size and time stay the same, and two rows
        // may write files of one size within one second.
        static qint64 stamp = 1000000000;
        // The static counter goes on from row to row: 1000000001 for the first, 1000000002 for the
        // next. The rows "632, 1" and "632 ,1" have equal sizes, so only this tells their files
        // apart.
        QVERIFY(f.setFileTime(QDateTime::fromSecsSinceEpoch(++stamp),
                              QFileDevice::FileModificationTime));
    }
    pinlark::QtSettingsStore store;
    QCOMPARE(QString::fromStdString(store.read("Port", "888")), port);
}

void QtPartsTest::unwritableSettingsFileIsReported() {
    pinlark::QtSettingsStore store;
    const QString path = QString::fromStdString(store.location());
    QFile::remove(path);
    // A folder where the file should be cannot be replaced, whatever the user's rights.
    QVERIFY(QDir().mkpath(path));
    store.write("SaveSettings", "0");
    const base::Status committed = store.commit();
    QVERIFY(!committed.IsOk());
    QVERIFY(!committed.Message().empty());
    // The folder has to go, or the later tests could not open a file at this path.
    QVERIFY(QDir().rmdir(path));
}

namespace {

// Writes "[Main]" with Port=632, padded by a comment line to `size` bytes; a size past the
// padding's end is a hole, so a huge file costs no disk.
bool writeSettingsFile(const QString& path, qint64 size) {
    // The fixed text is 17 bytes and the closing line break one more, so `size` must be at least
    // 18. For 65536 that makes 65518 filler bytes; for 1 GiB only 65537 bytes are written and
    // resize() adds the rest.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    QByteArray text("[Main]\nPort=632\n;");
    const qint64 padded = std::min<qint64>(size, pinlark::kMaxSettingsFileBytes + 1);
    text += QByteArray(padded - text.size() - 1, 'x') + '\n';
    // QSettings keeps a file's contents while its size and time stay the same.
    static qint64 stamp = 1100000000;
    // The time comes last because writing and resizing both change it. Its counter starts well
    // above the one for the hand-edited rows, so the two give no equal times.
    return f.write(text) == text.size() && f.resize(size) &&
           f.setFileTime(QDateTime::fromSecsSinceEpoch(++stamp), QFileDevice::FileModificationTime);
}

}  // namespace

void QtPartsTest::settingsFileAtTheSizeBoundIsRead() {
    const QString path = QString::fromStdString(pinlark::QtSettingsStore().location());
    QVERIFY(writeSettingsFile(path, pinlark::kMaxSettingsFileBytes));
    pinlark::QtSettingsStore store;
    QCOMPARE(store.read("Port", "888"), std::string("632"));
    // A file of exactly the bound must also take a save, not only be read.
    store.write("SaveSettings", "0");
    const base::Status committed = store.commit();
    QVERIFY2(committed.IsOk(), committed.Message().c_str());
}

void QtPartsTest::settingsFileOverTheSizeBoundIsRefusedAndKept() {
    const QString path = QString::fromStdString(pinlark::QtSettingsStore().location());
    const qint64 size = pinlark::kMaxSettingsFileBytes + 1;
    QVERIFY(writeSettingsFile(path, size));
    pinlark::QtSettingsStore store;
    // The file does hold Port=632, so getting 888 shows that nothing of it was used.
    QCOMPARE(store.read("Port", "888"), std::string("888"));
    store.write("SaveSettings", "0");
    const base::Status committed = store.commit();
    QVERIFY(!committed.IsOk());
    const std::string& error = committed.Message();
    QVERIFY2(error.find("v1.0.ini is 65537 bytes, larger than the 64 KiB") != std::string::npos,
             error.c_str());
    QVERIFY2(error.find("move it away") != std::string::npos, error.c_str());
    // An unchanged size shows that the refused save did not replace the user's file.
    QCOMPARE(QFileInfo(path).size(), size);
    QVERIFY(QFile::remove(path));
}

// With memory for little more than the bound, a file far over it is refused with the message:
// it is never taken in whole.
void QtPartsTest::boundCheckHugeSettingsFileIsRefusedNotAborted() {
    const QString path = QString::fromStdString(pinlark::QtSettingsStore().location());
    QVERIFY(writeSettingsFile(path, qint64{1} << 30));
    // The file is 1 GiB and the headroom 64 MiB, so reading it whole could not succeed. The result
    // is a wait status; exit code 1 means the read did not give the default, 2 that commit() did
    // not refuse with the size message.
    const int status = kittest::RunWithAddressHeadroom(size_t{64} << 20, [] {
        pinlark::QtSettingsStore store;
        if (store.read("Port", "888") != "888") {
            return 1;
        }
        const base::Status committed = store.commit();
        return !committed.IsOk() &&
                       committed.Message().find("larger than the 64 KiB") != std::string::npos
                   ? 0
                   : 2;
    });
    // Removed before the checks, since a failing one would return and leave the huge file behind.
    QVERIFY(QFile::remove(path));
    QVERIFY2(WIFEXITED(status), qPrintable(QStringLiteral("aborted, status %1").arg(status)));
    QCOMPARE(WEXITSTATUS(status), 0);
}

void QtPartsTest::terminationSignalArrivesInTheEventLoop() {
    // The watcher must exist before the signal is raised, as SIGTERM ends a process by default.
    pinlark::TerminationWatcher watcher;
    QSignalSpy spy(&watcher, &pinlark::TerminationWatcher::terminationRequested);
    QCOMPARE(::raise(SIGTERM), 0);  // handled: the test process lives on
    // Runs the event loop until the signal has been emitted, or fails after a timeout.
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), SIGTERM);
}

void QtPartsTest::oneReportShowsAtATimeWithoutBlocking() {
    QWidget window;
    window.show();
    pinlark::MessageBoxReporter reporter;
    reporter.setWindow(&window);
    QVERIFY(!reporter.showing());
    // report() returns while the box is still open, which lets the checks below run without anyone
    // closing it.
    reporter.report(QStringLiteral("Type mismatch"));
    QVERIFY(reporter.showing());
    auto* box = window.findChild<QMessageBox*>();
    QVERIFY(box != nullptr);
    QCOMPARE(box->windowTitle(), QStringLiteral("Pinlark v1.0"));
    QCOMPARE(box->text(), QStringLiteral("Type mismatch"));
    QCOMPARE(box->windowModality(), Qt::NonModal);  // the window stays usable
    QCOMPARE(box->buttons().size(), 1);
    reporter.report(QStringLiteral("Overflow"));
    QCOMPARE(window.findChildren<QMessageBox*>().size(), 1);  // no second box on top
    // `box` still points to the first box, so the second report has replaced its text in place.
    QCOMPARE(box->text(), QStringLiteral("Overflow"));
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    QVERIFY(!reporter.showing());
}

// Makes the QApplication that the widgets need. The .moc include has to follow because a Q_OBJECT
// class is defined in this .cpp file.
QTEST_MAIN(QtPartsTest)
#include "qtparts_test.moc"
