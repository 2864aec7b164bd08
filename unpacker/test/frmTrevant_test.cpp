// Widget tests of the Trevant window, run offscreen. Messages go to a recorder so no box blocks;
// one test drives the real message box to check its title, icon and button.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "PackageWriter.h"
#include "frmTrevant.h"
#include "qtkit/twips.h"

using unpacker::frmTrevant;

namespace {

// One message as the presenter received it. The recorder copies the cursor state at that moment,
// because the cursor is expected to be back to normal by the time a test looks.
struct Shown {
    QString text;
    QMessageBox::Icon icon;
    bool hourglass;  // whether the wait pointer was up while the message showed
};

// Parent folder for the fixtures. An unset KIT_TEST_HOME and one set to nothing both come back
// empty from qgetenv, and both fall back to the system's temporary folder.
QString Scratch() {
    const QByteArray home = qgetenv("KIT_TEST_HOME");
    return home.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(home);
}

}  // namespace

// QTest runs each private slot as a test, apart from the reserved names init and cleanup, which
// run around every test and every data row. A slot ending in _data fills the table for the slot
// whose name it extends, so the two must be renamed together. No test sees files, messages or a
// window left by another.
class frmTrevantTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowFrame();
    void controls_data();
    void controls();
    void statusLabelLooks();
    void startsClosedWithTheHomeDefaults();
    void tabOrder_data();
    void tabOrder();
    void openFillsTheListInPackageOrder();
    void failedOpen_data();
    void failedOpen();
    void aSecondOpenReplacesTheListAndAFailedOneEmptiesIt();
    void extractShowsItsMessageUnderTheHourglass();
    void extractUsesTheDestinationBoxWithoutTrailingSpaces();
    void aFailedExtractionIsSilent();
    void extractBeforeAnyOpenShowsNothing();
    void namesKeepTheirBytes();
    void removeShowsItsMessage();
    void removeWithAnEmptyListDoesNothing();
    void removeUsesThePreviousDestination();
    void theRealMessageBox();
    void messagesShowTheNameAsPlainText_data();
    void messagesShowTheNameAsPlainText();
    void keysRunTheFocusedButton_data();
    void keysRunTheFocusedButton();

private:
    // Finds a control by object name and type, so a control of another class under the right name
    // counts as missing. A miss ends the whole run through qFatal, which is why callers use the
    // result without a null check. The pointer is good until cleanup() destroys the window.
    template <class T>
    T* child(const char* name) const {
        auto* widget = window_->findChild<T*>(QString::fromLatin1(name));
        if (widget == nullptr) {
            qFatal("no control named %s", name);
        }
        return widget;
    }
    // Writes a package of the given names and contents into the scratch folder.
    QString makePackage(const QString& fileName,
                        const std::vector<std::pair<std::string, std::string>>& files);
    void open(const QString& packagePath);

    // Declared before window_, so that even without cleanup() the members are destroyed in reverse
    // order and the window goes before its folder.
    std::unique_ptr<QTemporaryDir> dir_;
    // Stands in for the user's home folder. Packages and their source files are written beside it
    // in dir_, so it starts empty and a test can tell exactly what the window put there.
    QString home_;
    std::unique_ptr<frmTrevant> window_;
    // Messages in the order shown. It stays empty for messages sent after a test has swapped the
    // recorder for the real message box.
    std::vector<Shown> shown_;
};

// Builds a new folder, home and window for every row. The home folder has to exist before the
// window is made, since its path goes to the constructor and is where extraction lands by default.
void frmTrevantTest::init() {
    dir_ = std::make_unique<QTemporaryDir>(Scratch() + QStringLiteral("/trevant-XXXXXX"));
    QVERIFY(dir_->isValid());
    home_ = dir_->path() + QStringLiteral("/home");
    QVERIFY(QDir().mkpath(home_));
    shown_.clear();
    window_ = std::make_unique<frmTrevant>(home_);
    window_->setMessagePresenter([this](QWidget*, const QString& text, QMessageBox::Icon icon) {
        // The cursor is read inside the callback, while the button's handler is still running.
        // Outside a handler there is normally no override cursor and the pointer is null, hence
        // the test before shape().
        const QCursor* cursor = QApplication::overrideCursor();
        shown_.push_back({text, icon, cursor != nullptr && cursor->shape() == Qt::WaitCursor});
    });
}

// The window goes first, while its folder still exists. The folder is then emptied by bytes before
// dir_ is released, leaving QTemporaryDir nothing that it would have to name.
void frmTrevantTest::cleanup() {
    window_.reset();
    // Some fixtures carry names that are not UTF-8, which QDir cannot name; remove them by bytes.
    std::error_code ignored;
    if (dir_) {
        std::filesystem::remove_all(QFile::encodeName(dir_->path()).toStdString(), ignored);
    }
    dir_.reset();
    // Override cursors form a stack belonging to the application, not to the window. One left
    // behind by a failing test would make the next test's hourglass and null-cursor checks
    // meaningless, so the stack is emptied here.
    while (QApplication::overrideCursor() != nullptr) {
        QApplication::restoreOverrideCursor();
    }
}

// Writes each content to a numbered file and hands the packer pairs of entry name and source path.
// Entry names stay std::string throughout, so bytes that are not UTF-8 reach the package
// unchanged. Numbering restarts at src0 on each call, so a second package in the same test
// overwrites the first one's sources, which is harmless once the first has been written.
QString frmTrevantTest::makePackage(const QString& fileName,
                                    const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<mkpackage::PackageInput> inputs;
    int n = 0;
    for (const auto& [name, bytes] : files) {
        const QString source = dir_->path() + QStringLiteral("/src%1").arg(n++);
        // The file closes at the end of each pass, which puts its bytes on disk before
        // WritePackage reads them.
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
                static_cast<qint64>(bytes.size())) {
            qFatal("cannot write a fixture");
        }
        inputs.push_back({name, QFile::encodeName(source).toStdString()});
    }
    QString path = dir_->path() + QLatin1Char('/') + fileName;
    // An empty string means success; otherwise it is the reason, and the run stops, because a test
    // without its fixture would fail for the wrong cause.
    const std::string error =
        mkpackage::WritePackage(QFile::encodeName(path).toStdString(), inputs);
    if (!error.empty()) {
        qFatal("%s", error.c_str());
    }
    return path;
}

// Opens a package the way a user does, through the text box and the button, so the button's
// handler is tested as well. It checks nothing itself: failure tests call it with bad paths.
void frmTrevantTest::open(const QString& packagePath) {
    child<QLineEdit>("txtPackage")->setText(packagePath);
    QTest::mouseClick(child<QPushButton>("cmdInit"), Qt::LeftButton);
}

void frmTrevantTest::windowFrame() {
    QCOMPARE(window_->windowTitle(), QStringLiteral("File UnPackager Test Application"));
    QCOMPARE(window_->size(), QSize(305, 233));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(window_->minimumSize(), window_->maximumSize());
    const Qt::WindowFlags flags = window_->windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    const QIcon icon = window_->windowIcon();
    QVERIFY(!icon.isNull());
    // value(0) gives an invalid size when the icon offers none, so that case fails the comparison
    // instead of reading past the end of the list.
    QCOMPARE(icon.availableSizes().value(0), QSize(32, 32));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // One pixel of slack allows for rounding: QRect::center() works in whole pixels, and an odd
    // window size such as 305 by 233 cannot sit exactly in the middle of an even screen.
    QVERIFY(qAbs(window_->geometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(window_->geometry().center().y() - screen.center().y()) <= 1);
}

// Positions are in twips, 1440 to the inch. At 96 dots per inch a pixel is 15 twips, so a button
// of 1455 by 495 is 97 by 33 pixels. sizedToText marks the three captions whose width follows the
// font; for them the table fixes just the top and the right edge.
void frmTrevantTest::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<bool>("sizedToText");

    QTest::newRow("Extract File button") << "cmdExtract"
                                         << "QPushButton"
                                         << "Extract File" << QRect(1560, 1920, 1455, 495) << false;
    QTest::newRow("Initialise Package button")
        << "cmdInit"
        << "QPushButton"
        << "Initialise Package" << QRect(1560, 1320, 1455, 495) << false;
    QTest::newRow("Remove File button") << "cmdKill"
                                        << "QPushButton"
                                        << "Remove File" << QRect(1560, 2520, 1455, 495) << false;
    QTest::newRow("status label") << "lblFiles"
                                  << "QLabel"
                                  << "Files in package: 0" << QRect(240, 3120, 4095, 270) << false;
    QTest::newRow("file list") << "cboFiles"
                               << "QComboBox"
                               << "" << QRect(1080, 480, 3255, 315) << false;
    QTest::newRow("file label") << "lblFile"
                                << "QLabel"
                                << "File:" << QRect(750, 510, 285, 195) << true;
    QTest::newRow("package box") << "txtPackage"
                                 << "QLineEdit"
                                 << "Package.pac" << QRect(1080, 120, 3255, 285) << false;
    QTest::newRow("package label") << "lblPackage"
                                   << "QLabel"
                                   << "Package:" << QRect(345, 135, 690, 195) << true;
    // The null text tells controls() to skip the comparison, unlike an empty string. The expected
    // value depends on home_, which init() sets after this table has been built;
    // startsClosedWithTheHomeDefaults() checks it instead.
    QTest::newRow("destination box")
        << "txtDest"
        << "QLineEdit" << QString() << QRect(1080, 840, 3255, 285) << false;
    QTest::newRow("destination label") << "lblDest"
                                       << "QLabel"
                                       << "Destination:" << QRect(195, 870, 840, 195) << true;
}

void frmTrevantTest::controls() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QRect, twips);
    QFETCH(bool, sizedToText);

    QWidget* widget = window_->findChild<QWidget*>(name);
    QVERIFY2(widget != nullptr, qPrintable(name));
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
    const QRect pixels = qtkit::twipsRect(twips.x(), twips.y(), twips.width(), twips.height());
    if (sizedToText) {
        // Sized to its text, still ending where the table ends it, beside the control it names.
        QCOMPARE(widget->size(), widget->sizeHint());
        QCOMPARE(widget->geometry().right(), pixels.right());
        QCOMPARE(widget->y(), pixels.y());
        // A caption anchored at its right edge grows to the left, so a wide font could push its
        // start out of the window.
        QVERIFY(widget->x() >= 0);
    } else {
        QCOMPARE(widget->geometry(), pixels);
    }
    // With default and autoDefault both off, Return pressed in a text box does not set off a
    // button. The ampersand check keeps out mnemonics, which would add Alt shortcuts.
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        QCOMPARE(button->text(), text);
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
        QVERIFY(!button->text().contains(QLatin1Char('&')));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        QCOMPARE(label->text(), text);
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    } else if (auto* box = qobject_cast<QLineEdit*>(widget); box != nullptr && !text.isNull()) {
        QCOMPARE(box->text(), text);
    }
    // Every caption fits its control in the chosen face.
    if (!text.isEmpty()) {
        // Uses the widget's own font metrics, so a change of font or style that would clip a
        // caption fails here even when the geometry is still right.
        QVERIFY2(widget->fontMetrics().horizontalAdvance(text) <= widget->width(),
                 qPrintable(text));
    }
}

void frmTrevantTest::statusLabelLooks() {
    auto* label = child<QLabel>("lblFiles");
    QCOMPARE(label->alignment(), Qt::AlignCenter);
    QCOMPARE(label->frameShape(), QFrame::Box);
    QCOMPARE(label->lineWidth(), 1);
    // A label does not paint its own background unless this is on; without it the palette colour
    // checked below would be set but not seen.
    QVERIFY(label->autoFillBackground());
    QCOMPARE(label->palette().color(QPalette::Window), QColor(255, 255, 192));
}

void frmTrevantTest::startsClosedWithTheHomeDefaults() {
    // The window was given home_ without a trailing slash and is expected to add one.
    QCOMPARE(child<QLineEdit>("txtDest")->text(), home_ + QLatin1Char('/'));
    QCOMPARE(child<QLineEdit>("txtPackage")->text(), QStringLiteral("Package.pac"));
    auto* list = child<QComboBox>("cboFiles");
    QVERIFY(!list->isEnabled());
    QVERIFY(!list->isEditable());
    QCOMPARE(list->count(), 0);
    QCOMPARE(child<QLabel>("lblFiles")->text(), QStringLiteral("Files in package: 0"));
}

// Each list ends with the control it began with, so the walk also proves that the focus wraps
// around: five presses of Tab when closed, six when open.
void frmTrevantTest::tabOrder_data() {
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("closed: the disabled list is skipped")
        << false
        << QStringList{"cmdExtract", "cmdInit", "cmdKill", "txtPackage", "txtDest", "cmdExtract"};
    QTest::newRow("open: the list takes its turn")
        << true << QStringList{"cmdExtract", "cmdInit", "cmdKill",   "cboFiles",
                               "txtPackage", "txtDest", "cmdExtract"};
}

void frmTrevantTest::tabOrder() {
    QFETCH(bool, opened);
    QFETCH(QStringList, order);
    window_->show();
    // Keyboard focus exists only in an active window, so focusWidget() could be null if the walk
    // started earlier.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    if (opened) {
        open(makePackage(QStringLiteral("one.pac"), {{"a", "1"}}));
        // The click in open() can move the focus to cmdInit, so the walk is put back at its start.
        // When closed, no focus is set, and the first comparison checks where it lands by itself.
        child<QPushButton>("cmdExtract")->setFocus();
    }
    QCOMPARE(QApplication::focusWidget()->objectName(), order.first());
    for (int i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), order[i]);
    }
}

// The names are deliberately out of alphabetical order, so a list that sorted its entries would
// fail. The last check holds that a successful open shows no message.
void frmTrevantTest::openFillsTheListInPackageOrder() {
    open(makePackage(QStringLiteral("three.pac"),
                     {{"zeta.txt", "z"}, {"alpha.txt", "a"}, {"mid.bin", "m"}}));
    auto* list = child<QComboBox>("cboFiles");
    QVERIFY(list->isEnabled());
    QCOMPARE(child<QLabel>("lblFiles")->text(), QStringLiteral("Files in package: 3"));
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->itemText(0), QStringLiteral("zeta.txt"));
    QCOMPARE(list->itemText(1), QStringLiteral("alpha.txt"));
    QCOMPARE(list->itemText(2), QStringLiteral("mid.bin"));
    QCOMPARE(list->currentIndex(), 0);
    QVERIFY(shown_.empty());
}

// The exists column separates a missing file from an empty one, as both would have empty bytes.
// Lengths are given for the contents that hold zero bytes: without one, QByteArray stops at the
// first zero and would keep just the four letters.
void frmTrevantTest::failedOpen_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("exists");
    QTest::newRow("missing file") << QByteArray() << false;
    QTest::newRow("not a package") << QByteArray("just some text") << true;
    QTest::newRow("no files in it") << QByteArray("QZFP\0\0\0\0", 8) << true;
    QTest::newRow("damaged") << QByteArray("QZFP\0\0\0\x02\x01", 9) << true;
}

// All rows expect the same single warning and the same closed state, so the user is not told which
// kind of failure it was. The file is closed at the end of its block, before the window reads it.
void frmTrevantTest::failedOpen() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, exists);
    const QString path = dir_->path() + QStringLiteral("/bad.pac");
    if (exists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    open(path);
    QCOMPARE(shown_.size(), size_t{1});
    QCOMPARE(shown_[0].text, QStringLiteral("Specified package not found."));
    QCOMPARE(shown_[0].icon, QMessageBox::Warning);
    QVERIFY(!child<QComboBox>("cboFiles")->isEnabled());
    QCOMPARE(child<QComboBox>("cboFiles")->count(), 0);
    QCOMPARE(child<QLabel>("lblFiles")->text(), QStringLiteral("Files in package: 0"));
}

void frmTrevantTest::aSecondOpenReplacesTheListAndAFailedOneEmptiesIt() {
    auto* list = child<QComboBox>("cboFiles");
    open(makePackage(QStringLiteral("first.pac"), {{"a", "1"}, {"b", "2"}, {"c", "3"}}));
    // Selects the third entry, an index the two-entry package does not have, so the later check
    // for index 0 shows that the selection was reset and not carried over.
    list->setCurrentIndex(2);
    open(makePackage(QStringLiteral("second.pac"), {{"x", "1"}, {"y", "2"}}));
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->itemText(0), QStringLiteral("x"));
    QCOMPARE(list->currentIndex(), 0);
    QCOMPARE(child<QLabel>("lblFiles")->text(), QStringLiteral("Files in package: 2"));

    // A failed open must not leave the previous package's names on show, where they could be taken
    // for the contents of the path now in the box.
    open(dir_->path() + QStringLiteral("/missing.pac"));
    QCOMPARE(list->count(), 0);
    QVERIFY(!list->isEnabled());
    QCOMPARE(child<QLabel>("lblFiles")->text(), QStringLiteral("Files in package: 0"));
    // The buttons stay usable in both states.
    QVERIFY(child<QPushButton>("cmdExtract")->isEnabled());
    QVERIFY(child<QPushButton>("cmdKill")->isEnabled());
}

// Picks the second entry, so extracting the first one regardless would show in both the message
// and the bytes. The wait pointer must still be up while the message shows and be gone once the
// click returns.
void frmTrevantTest::extractShowsItsMessageUnderTheHourglass() {
    open(makePackage(QStringLiteral("p.pac"), {{"a.txt", "first"}, {"b.txt", "second"}}));
    child<QComboBox>("cboFiles")->setCurrentIndex(1);
    QTest::mouseClick(child<QPushButton>("cmdExtract"), Qt::LeftButton);

    QCOMPARE(shown_.size(), size_t{1});
    QCOMPARE(shown_[0].text, QStringLiteral("Extracted b.txt"));
    QCOMPARE(shown_[0].icon, QMessageBox::NoIcon);
    QVERIFY(shown_[0].hourglass);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QFile out(home_ + QStringLiteral("/b.txt"));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), QByteArray("second"));
}

// Spaces kept in the path would name a folder that does not exist. The box text also lacks a final
// slash, so the file arrives as elsewhere/a.txt only if a separator is put in.
void frmTrevantTest::extractUsesTheDestinationBoxWithoutTrailingSpaces() {
    const QString elsewhere = dir_->path() + QStringLiteral("/elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    open(makePackage(QStringLiteral("p.pac"), {{"a.txt", "A"}}));
    child<QLineEdit>("txtDest")->setText(elsewhere + QStringLiteral("   "));
    QTest::mouseClick(child<QPushButton>("cmdExtract"), Qt::LeftButton);
    QVERIFY(QFile::exists(elsewhere + QStringLiteral("/a.txt")));
    QVERIFY(!QFile::exists(home_ + QStringLiteral("/a.txt")));
}

void frmTrevantTest::aFailedExtractionIsSilent() {
    open(makePackage(QStringLiteral("p.pac"), {{"a.txt", "A"}}));
    child<QLineEdit>("txtDest")->setText(dir_->path() + QStringLiteral("/no/such/folder"));
    QTest::mouseClick(child<QPushButton>("cmdExtract"), Qt::LeftButton);
    QVERIFY(shown_.empty());
    // The failure path must also take the wait pointer down, or it would stay up for the whole
    // application.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void frmTrevantTest::extractBeforeAnyOpenShowsNothing() {
    // A package in the home folder holds an entry with the empty name, the name that an empty
    // list passes; it still names no file.
    // mkpackage refuses to store the empty name, so these bytes are written by hand: the entries
    // "" (1 byte, "x") and "a" (1 byte, "y").
    QFile package(home_ + QStringLiteral("/Package.pac"));
    QVERIFY(package.open(QIODevice::WriteOnly));
    const QByteArray bytes("QZFP\0\0\0\x02\0\x01\0\0\0\x01\x01\0\0\0axy", 22);
    QCOMPARE(package.write(bytes), qint64{22});
    package.close();
    QTest::mouseClick(child<QPushButton>("cmdExtract"), Qt::LeftButton);
    QVERIFY(shown_.empty());
    QCOMPARE(child<QComboBox>("cboFiles")->count(), 0);
    QVERIFY(!child<QComboBox>("cboFiles")->isEnabled());
    // Hidden files are listed too, so a leftover whose name starts with a dot would also fail the
    // test.
    QCOMPARE(QDir(home_).entryList(QDir::Files | QDir::Hidden), QStringList{"Package.pac"});
}

// A lone 0xE9 is not valid UTF-8, so that name is shown as Latin-1; the pair C3 AF is valid and
// shows as one letter. The shown text therefore does not reveal which bytes it came from, and
// extraction has to use the stored name.
void frmTrevantTest::namesKeepTheirBytes() {
    open(makePackage(QStringLiteral("p.pac"),
                     {{"caf\xe9.txt", "latin"}, {"na\xc3\xafve.txt", "utf8"}}));
    auto* list = child<QComboBox>("cboFiles");
    QCOMPARE(list->itemText(0), QStringLiteral("caf\u00e9.txt"));
    QCOMPARE(list->itemText(1), QStringLiteral("na\u00efve.txt"));

    QTest::mouseClick(child<QPushButton>("cmdExtract"), Qt::LeftButton);
    QCOMPARE(shown_.back().text, QStringLiteral("Extracted caf\u00e9.txt"));
    // The name is not UTF-8, so only the bytes themselves can find the file.
    const std::string stored = QFile::encodeName(home_).toStdString() + "/caf\xe9.txt";
    QCOMPARE(::access(stored.c_str(), F_OK), 0);

    list->setCurrentIndex(1);
    QTest::mouseClick(child<QPushButton>("cmdExtract"), Qt::LeftButton);
    QVERIFY(QFile::exists(home_ + QStringLiteral("/na\u00efve.txt")));
}

void frmTrevantTest::removeShowsItsMessage() {
    open(makePackage(QStringLiteral("p.pac"), {{"a.txt", "A"}}));
    QTest::mouseClick(child<QPushButton>("cmdExtract"), Qt::LeftButton);
    QVERIFY(QFile::exists(home_ + QStringLiteral("/a.txt")));

    // The extraction's message is at index 0, so the removal's is at index 1. Remove deletes the
    // extracted file and not the entry in the package, which is why the list still holds one name
    // at the end.
    QTest::mouseClick(child<QPushButton>("cmdKill"), Qt::LeftButton);
    QCOMPARE(shown_.size(), size_t{2});
    QCOMPARE(shown_[1].text, QStringLiteral("Removed a.txt"));
    QCOMPARE(shown_[1].icon, QMessageBox::NoIcon);
    QVERIFY(!QFile::exists(home_ + QStringLiteral("/a.txt")));

    // A second press finds nothing to delete and says nothing.
    QTest::mouseClick(child<QPushButton>("cmdKill"), Qt::LeftButton);
    QCOMPARE(shown_.size(), size_t{2});
    QCOMPARE(child<QComboBox>("cboFiles")->count(), 1);
}

// An empty name joined to the destination is the folder itself, so the test checks that both the
// folder and a file inside it survive.
void frmTrevantTest::removeWithAnEmptyListDoesNothing() {
    QFile keep(home_ + QStringLiteral("/keep.txt"));
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.close();
    QTest::mouseClick(child<QPushButton>("cmdKill"), Qt::LeftButton);
    QVERIFY(shown_.empty());
    QVERIFY(QDir(home_).exists());
    QVERIFY(QFile::exists(home_ + QStringLiteral("/keep.txt")));
}

// Remove acts where the last extraction went, not on what the box says now. After extracting to
// first and typing second, first/a.txt is deleted while the file of the same name in second stays.
void frmTrevantTest::removeUsesThePreviousDestination() {
    const QString first = dir_->path() + QStringLiteral("/first");
    const QString second = dir_->path() + QStringLiteral("/second");
    QVERIFY(QDir().mkpath(first));
    QVERIFY(QDir().mkpath(second));
    open(makePackage(QStringLiteral("p.pac"), {{"a.txt", "A"}}));
    child<QLineEdit>("txtDest")->setText(first);
    QTest::mouseClick(child<QPushButton>("cmdExtract"), Qt::LeftButton);
    QFile other(second + QStringLiteral("/a.txt"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();

    child<QLineEdit>("txtDest")->setText(second);
    QTest::mouseClick(child<QPushButton>("cmdKill"), Qt::LeftButton);
    QVERIFY(!QFile::exists(first + QStringLiteral("/a.txt")));
    QVERIFY(QFile::exists(second + QStringLiteral("/a.txt")));
}

void frmTrevantTest::theRealMessageBox() {
    window_->setMessagePresenter(&frmTrevant::ShowMessageBox);
    open(makePackage(QStringLiteral("p.pac"), {{"a.txt", "A"}}));
    // The temporary QFile creates an empty file and closes it at the end of the statement. No
    // extraction comes before this removal, which then looks in the home folder.
    QFile(home_ + QStringLiteral("/a.txt")).open(QIODevice::WriteOnly);

    QString title;
    QString text;
    // Starts at a value the test does not expect. Had it started as NoIcon, the check below would
    // pass even if no box had ever been seen.
    QMessageBox::Icon icon = QMessageBox::Critical;
    QMessageBox::StandardButtons buttons;
    bool modal = false;
    QTimer closer;
    closer.setInterval(20);
    // The click further down does not return while the box is open, so the box has to be read and
    // closed from a timer running in its event loop. A tick that finds no box simply waits for the
    // next one.
    connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        modal = box->isModal();
        // Everything is copied and the timer stopped before the click, since the click ends the
        // box's loop and a later tick must not work on a box that is closing.
        closer.stop();
        box->button(QMessageBox::Ok)->click();
    });
    closer.start();
    QTest::mouseClick(child<QPushButton>("cmdKill"), Qt::LeftButton);

    QCOMPARE(title, QStringLiteral("Trevant"));
    QCOMPARE(text, QStringLiteral("Removed a.txt"));
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(modal);
}

void frmTrevantTest::messagesShowTheNameAsPlainText_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("verb");
    QTest::newRow("Extract File") << "cmdExtract"
                                  << "Extracted";
    QTest::newRow("Remove File") << "cmdKill"
                                 << "Removed";
}

// A package chooses its names, so a name written as markup must not be able to pass itself off
// as another name or another message.
void frmTrevantTest::messagesShowTheNameAsPlainText() {
    QFETCH(QString, button);
    QFETCH(QString, verb);
    // The text opens with a real HTML tag, which Qt::AutoText would treat as rich text: the tags
    // would vanish and the name could turn white.
    const std::string markup = "<font color=white>evil.exe<i>x";
    open(makePackage(QStringLiteral("p.pac"), {{markup, "A"}}));
    // Remove reports only when there is a file to delete, so one is extracted first. The recorder
    // is still in place for that message; with the real box this click would block, as no timer is
    // running yet.
    if (button == QStringLiteral("cmdKill")) {
        QTest::mouseClick(child<QPushButton>("cmdExtract"), Qt::LeftButton);
        QCOMPARE(shown_.size(), size_t{1});
    }
    window_->setMessagePresenter(&frmTrevant::ShowMessageBox);

    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QTimer closer;
    closer.setInterval(20);
    connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        text = box->text();
        format = box->textFormat();
        closer.stop();
        box->button(QMessageBox::Ok)->click();
    });
    closer.start();
    QTest::mouseClick(child<QPushButton>(qPrintable(button)), Qt::LeftButton);

    QCOMPARE(text, verb + QLatin1Char(' ') + QString::fromStdString(markup));
    // format began as AutoText, so PlainText can only have come from the box.
    QCOMPARE(format, Qt::PlainText);
}

// Crosses three buttons with three keys into nine rows, named like "Return on Extract File". Keys
// and modifiers travel as int and are turned back in the test.
void frmTrevantTest::keysRunTheFocusedButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("message");
    const struct {
        const char* name;
        const char* button;
        const char* message;
    } buttons[] = {
        {"Initialise Package", "cmdInit", "Specified package not found."},
        {"Extract File", "cmdExtract", "Extracted a.txt"},
        {"Remove File", "cmdKill", "Removed a.txt"},
    };
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
        {"Space", Qt::Key_Space, Qt::NoModifier},
    };
    for (const auto& b : buttons) {
        for (const auto& k : keys) {
            QTest::addRow("%s on %s", k.name, b.name)
                << QString::fromLatin1(b.button) << static_cast<int>(k.key)
                << static_cast<int>(k.modifiers.toInt()) << QString::fromLatin1(b.message);
        }
    }
}

// QPushButton answers Return and Enter by itself when it is default or autoDefault, and controls()
// demands that it is neither, so these keys need a test of their own. Changing the package path
// after the open leaves the list as it was; only Initialise Package reads the new path and fails.
void frmTrevantTest::keysRunTheFocusedButton() {
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, message);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    open(makePackage(QStringLiteral("p.pac"), {{"a.txt", "A"}}));
    // Each handler has something to report: a package that is gone, an entry, a file to delete.
    child<QLineEdit>("txtPackage")->setText(dir_->path() + QStringLiteral("/gone.pac"));
    QFile(home_ + QStringLiteral("/a.txt")).open(QIODevice::WriteOnly);

    auto* target = child<QPushButton>(qPrintable(button));
    target->setFocus();
    QCOMPARE(QApplication::focusWidget(), target);
    // keyClick sends both the press and the release. The count of one below catches a handler that
    // would run on each of them.
    QTest::keyClick(target, static_cast<Qt::Key>(key), Qt::KeyboardModifiers::fromInt(modifiers));

    QCOMPARE(shown_.size(), size_t{1});
    QCOMPARE(shown_[0].text, message);
}

// Supplies main() with a QApplication, which widgets need. The .moc include has to follow because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(frmTrevantTest)
#include "frmTrevant_test.moc"
