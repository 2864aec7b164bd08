/*
 * Builds a fixed-size window around one clsUnPackage object and turns button clicks into calls on
 * it. The order in the constructor matters: createControls makes the widgets, then Form_Load reads
 * the destination box and creates the objPackage that the click handlers use without a null check.
 * Initialising fills cboFiles with entries that hold both a text to show and the stored name
 * bytes. Extracting and removing hand the bytes back to objPackage, while the messages sent
 * through presenter_ use the text.
 */
#include "frmTrevant.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStringDecoder>

#include "TrevantIcon.h"
#include "qtkit/buttons.h"
#include "qtkit/fonts.h"
#include "qtkit/twips.h"

namespace unpacker {
namespace {

// Client area in twips, 1440 to the inch. The controls end at 4335 across and 3390 down, so the
// window leaves margins of 240 and 105; moving a control past those edges means raising these
// values too.
constexpr int kClientWidthTwips = 4575;
constexpr int kClientHeightTwips = 3495;

std::string PathBytes(const QString& text) {
    return QFile::encodeName(text).toStdString();
}

// Names in a package are bytes. They are shown as UTF-8 when they are valid UTF-8 and byte for
// byte otherwise; the list keeps the bytes themselves, so the name handed back to the reader is
// always the stored one.
QString DisplayName(const std::string& bytes) {
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next call. The conversion runs when the result is assigned to text, so hasError()
    // means something only after that line. A lone byte 0xE9 fails as UTF-8 and is shown as the
    // Latin-1 letter é.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (utf8.hasError()) {
        text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    return text;
}

// Drops U+0020 at the end only; leading spaces and tabs stay. A text of nothing but spaces becomes
// empty, which also ends the loop.
QString RemoveTrailingSpaces(QString text) {
    while (text.endsWith(QLatin1Char(' '))) {
        text.chop(1);
    }
    return text;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, QRect where) {
    auto* button = new qtkit::EnterButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(where);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, QRect where) {
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(where);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

// A caption label takes the size of its text. It keeps its right edge, which sits just before the
// control it names, so a wider face grows it to the left instead of under that control.
QLabel* MakeCaption(QWidget* parent, const char* name, const char* caption, QRect where) {
    QLabel* label = MakeLabel(parent, name, caption, where);
    const QSize text = label->sizeHint();
    // QRect::right() is left + width - 1, hence the + 1. With left 50 and width 19 the edge is 69;
    // a text 25 wide then starts at 44 and still ends at 69.
    label->setGeometry(where.right() + 1 - text.width(), where.top(), text.width(), text.height());
    return label;
}

QLineEdit* MakeTextBox(QWidget* parent, const char* name, const QString& text, QRect where) {
    auto* box = new QLineEdit(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(where);
    return box;
}

}  // namespace

// CustomizeWindowHint switches off the default title bar buttons, so just the hints listed here
// apply and there is no maximise button to work against the fixed size.
frmTrevant::frmTrevant(const QString& homeFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      homeFolder_(homeFolder),
      presenter_(&frmTrevant::ShowMessageBox) {
    setObjectName(QStringLiteral("frmTrevant"));
    setWindowTitle(QStringLiteral("File UnPackager Test Application"));
    setWindowIcon(QIcon(QPixmap(kTrevantIcon)));
    setFixedSize(qtkit::twipsToPixels(kClientWidthTwips), qtkit::twipsToPixels(kClientHeightTwips));
    createControls();
    arrangeTabOrder();
    Form_Load();
    centreOnScreen();
    cmdExtract->setFocus();
}

frmTrevant::~frmTrevant() = default;

// The presenter must not be empty: the click handlers call it without a test, and an empty
// std::function throws when called.
void frmTrevant::setMessagePresenter(MessagePresenter presenter) {
    presenter_ = std::move(presenter);
}

void frmTrevant::ShowMessageBox(QWidget* parent, const QString& text, QMessageBox::Icon icon) {
    // The box starts with an empty text so that the real one is set after the plain-text format;
    // Qt's default format would guess whether it is markup.
    QMessageBox box(icon, QStringLiteral("Trevant"), QString(), QMessageBox::Ok, parent);
    // Messages carry names from packages; markup in a name is shown, never obeyed.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.exec();
}

void frmTrevant::createControls() {
    // The analyser's typeface, at a size that keeps every caption inside the fixed layout.
    setFont(qtkit::sansFont(8.0));

    cmdExtract =
        MakeButton(this, "cmdExtract", "Extract File", qtkit::twipsRect(1560, 1920, 1455, 495));
    cmdInit =
        MakeButton(this, "cmdInit", "Initialise Package", qtkit::twipsRect(1560, 1320, 1455, 495));
    cmdKill = MakeButton(this, "cmdKill", "Remove File", qtkit::twipsRect(1560, 2520, 1455, 495));

    lblFiles =
        MakeLabel(this, "lblFiles", "Files in package: 0", qtkit::twipsRect(240, 3120, 4095, 270));
    lblFiles->setAlignment(Qt::AlignCenter);
    lblFiles->setFrameStyle(QFrame::Box | QFrame::Plain);
    lblFiles->setLineWidth(1);
    // A label does not paint its own background by default; without this the yellow palette entry
    // would not show.
    lblFiles->setAutoFillBackground(true);
    QPalette yellow = lblFiles->palette();
    yellow.setColor(QPalette::Window, QColor(255, 255, 192));
    lblFiles->setPalette(yellow);

    cboFiles = new QComboBox(this);
    cboFiles->setObjectName(QStringLiteral("cboFiles"));
    cboFiles->setEditable(false);
    cboFiles->setGeometry(qtkit::twipsRect(1080, 480, 3255, 315));
    // Stays disabled until a package has been initialised, as there is nothing to choose before
    // that.
    cboFiles->setEnabled(false);

    lblFile = MakeCaption(this, "lblFile", "File:", qtkit::twipsRect(750, 510, 285, 195));
    txtPackage = MakeTextBox(this, "txtPackage", QStringLiteral("Package.pac"),
                             qtkit::twipsRect(1080, 120, 3255, 285));
    lblPackage = MakeCaption(this, "lblPackage", "Package:", qtkit::twipsRect(345, 135, 690, 195));
    txtDest = MakeTextBox(this, "txtDest", homeFolder_ + QLatin1Char('/'),
                          qtkit::twipsRect(1080, 840, 3255, 285));
    lblDest = MakeCaption(this, "lblDest", "Destination:", qtkit::twipsRect(195, 870, 840, 195));

    connect(cmdInit, &QPushButton::clicked, this, &frmTrevant::cmdInit_Click);
    connect(cmdExtract, &QPushButton::clicked, this, &frmTrevant::cmdExtract_Click);
    connect(cmdKill, &QPushButton::clicked, this, &frmTrevant::cmdKill_Click);
}

void frmTrevant::arrangeTabOrder() {
    setTabOrder(cmdExtract, cmdInit);
    setTabOrder(cmdInit, cmdKill);
    setTabOrder(cmdKill, cboFiles);
    setTabOrder(cboFiles, txtPackage);
    setTabOrder(txtPackage, txtDest);
}

// Needs txtDest, so it runs after createControls. The object gets a buffer size and both paths
// here, which lets the extract and remove buttons call it before the first initialise.
void frmTrevant::Form_Load() {
    objPackage = std::make_unique<clsUnPackage>();
    objPackage->Buffer(std::to_string(2048));
    objPackage->Package(PathBytes(homeFolder_ + QStringLiteral("/Package.pac")));
    objPackage->Destination(PathBytes(RemoveTrailingSpaces(txtDest->text())));
}

void frmTrevant::centreOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->geometry();
    // Uses the window's own width and height, so the fixed size has to be set before this runs.
    move(area.center().x() - width() / 2, area.center().y() - height() / 2);
}

QString frmTrevant::selectedName() const {
    return cboFiles->currentIndex() < 0 ? QString() : cboFiles->currentText();
}

// Returns the bytes kept as item data, not the shown text. A stored byte 0xE9 is displayed as é,
// and encoding that text as UTF-8 would give 0xC3 0xA9, a name the package does not hold. Without
// a selection the result is empty.
std::string frmTrevant::selectedNameBytes() const {
    if (cboFiles->currentIndex() < 0) {
        return {};
    }
    return cboFiles->currentData().toByteArray().toStdString();
}

void frmTrevant::cmdInit_Click() {
    // The box's text is passed as typed, without homeFolder_, and replaces the path that Form_Load
    // had set.
    objPackage->Package(PathBytes(txtPackage->text()));
    if (objPackage->Initialise()) {
        cboFiles->setEnabled(true);
        lblFiles->setText(QStringLiteral("Files in package: ") +
                          QString::number(objPackage->NumberOfFiles()));
        // Clearing first keeps a second initialise from appending to the old list.
        cboFiles->clear();
        for (int i = 0; i < objPackage->NumberOfFiles(); ++i) {
            const std::string name = objPackage->GetFilename(static_cast<std::uint8_t>(i));
            cboFiles->addItem(DisplayName(name),
                              QByteArray(name.data(), static_cast<qsizetype>(name.size())));
        }
        cboFiles->setCurrentIndex(0);
        return;
    }
    presenter_(this, QStringLiteral("Specified package not found."), QMessageBox::Warning);
    // An empty list has current index -1, so both selection helpers return empty names from here
    // on.
    cboFiles->clear();
    cboFiles->setEnabled(false);
    lblFiles->setText(QStringLiteral("Files in package: 0"));
}

void frmTrevant::cmdExtract_Click() {
    // Override cursors form a stack, so this call needs exactly one restore. An early return added
    // below would leave the wait cursor on for the whole application.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    objPackage->Destination(PathBytes(RemoveTrailingSpaces(txtDest->text())));
    if (objPackage->ExtractFile(selectedNameBytes())) {
        presenter_(this, QStringLiteral("Extracted ") + selectedName(), QMessageBox::NoIcon);
    }
    QApplication::restoreOverrideCursor();
}

void frmTrevant::cmdKill_Click() {
    // The destination box is not read here. Removal works with the folder last handed over by an
    // extract click, or by Form_Load if there was none.
    if (objPackage->Remove(selectedNameBytes())) {
        presenter_(this, QStringLiteral("Removed ") + selectedName(), QMessageBox::NoIcon);
    }
}

}  // namespace unpacker
