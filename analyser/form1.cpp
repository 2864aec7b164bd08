/*
 * Builds the main window by hand from twips coordinates and joins its timer, clicks, menus and
 * keys to the port logic. The constructor creates the widgets but reads no settings and starts no
 * timer; load() must follow it to fill in the port text, place the window and start the ticks.
 * From then on a tick passes the port text, the ports and a Display adapter to refreshPort(),
 * which works on the indicators and labels through that adapter. Pin clicks, Toggle menu items and
 * typed characters meet in toggle(), and these commands, like the two buttons, run inside
 * runCommand(), which turns exceptions into reports. Size and position are watched in the event
 * handlers, and saveAndExit() closes the cycle by storing them.
 */
#include "form1.h"

#include <QAction>
#include <QCloseEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>
#include <QString>
#include <QTimer>
#include <cstdio>

#include "base/status.h"
#include "commands.h"
#include "placement.h"
#include "qtkit/fonts.h"
#include "qtkit/twips.h"
#include "widgets.h"

#include "dialogs/keys.h"

#include "about.h"
#include "form2.h"
#include "form3.h"
#include "form4.h"
#include "pinlarkicon.h"

using pinlark::ClickLabel;
using pinlark::CommandButton;
using pinlark::Indicator;
using pinlark::Register;
using qtkit::twipsRect;
using qtkit::twipsToPixels;

namespace {

// Sizes in twips. A pin label starts 120 left of its circle, so both share a centre: 375 / 2 - 120
// = 67.5 and 135 / 2 = 67.5. Changing one size means changing that offset in createConnector()
// too.
constexpr double kIndicatorTwips = 135;
constexpr double kPinLabelWidth = 375;
constexpr double kPinLabelHeight = 255;
const QColor kLitGreen(0, 255, 0);
const QColor kUnlitGrey(192, 192, 192);

// Pads the pin number to two digits, so prefix "Rec" and pin 1 give "Rec01".
QString pinName(const char* prefix, int pin) {
    return QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(pin, 2, 10, QLatin1Char('0'));
}

// A string_view need not end in a null character, so the length is passed along with the pointer.
QString fromView(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Places a label sized to its text, as a label with automatic size would be.
void placeAutoSized(QLabel* label, double x, double y) {
    label->move(twipsToPixels(x), twipsToPixels(y));
    label->adjustSize();
}

}  // namespace

// The indicators and register labels as the refresh and the commands see them.
class Form1::Display : public pinlark::PinDisplay {
public:
    // Runs from Form1's initialiser list, before any label or indicator exists, so it may only
    // keep the reference and must not reach through it.
    explicit Display(Form1& form) : form_(form) {}
    bool isLit(int pin) const override {
        // isHidden() tells whether the indicator itself was hidden. isVisible() would also be
        // false while the whole window is not shown, and every pin would then read as unlit. The
        // pin must have an indicator: slot 0 holds a null pointer, and at() throws above 25.
        return !form_.rec_.at(static_cast<size_t>(pin))->isHidden();
    }
    void setLit(int pin, bool lit) override {
        Indicator* indicator = form_.rec_.at(static_cast<size_t>(pin));
        // Nearly every tick sets each indicator as it is; asked inline, that costs no call.
        if (indicator->isHidden() == lit) {
            // Reached only when the state differs: hidden and to be lit, or showing and to be
            // unlit.
            indicator->setVisible(lit);
        }
    }
    void setRegisterText(Register r, std::string_view text) override {
        // Slot 0 is data, 1 is status, and every other register falls to slot 2, the control
        // label. The same numbers index shown_ and choose the label below.
        const size_t slot = r == Register::Data ? 0 : r == Register::Status ? 1 : 2;
        // Most ticks show the text already shown: compared as it comes, it costs no conversion.
        if (shown_[slot] == text) {
            return;
        }
        QLabel* label = slot == 0 ? form_.lblData : slot == 1 ? form_.lblStatus : form_.lblControl;
        const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        // shown_ starts out empty, so the first text gets this far even if the label already holds
        // it from createRegisterLabels(); this second comparison then saves the repaint and the
        // resize.
        if (label->text() != t) {
            label->setText(t);
            label->adjustSize();
        }
        // The early return above relies on this copy. Code that set one of these labels by another
        // route would leave the copy stale, and a later tick with the old text would not restore
        // the label.
        shown_[slot] = text;
    }

private:
    Form1& form_;
    std::array<std::string, 3> shown_;
};

// The order matters: client_ must exist before the create functions, which make their widgets its
// children, and the size lock comes last. Display is handed the unfinished window but only stores
// the reference.
Form1::Form1(Environment env, QWidget* parent)
    : QMainWindow(parent), env_(std::move(env)), display_(std::make_unique<Display>(*this)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(pinlark::kProgramTitle));
    // CustomizeWindowHint drops the default decorations, so just the listed ones remain. There is
    // no maximise box, in keeping with the locked size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(pinlark::pinlarkIcon());
    setFont(qtkit::sansFont(9.75));

    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("Form1Client"));
    client_->installEventFilter(this);
    setCentralWidget(client_);

    createConnector();
    createRegisterLabels();
    createButtons();
    createMenus();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Only prepared here. load() starts it, after the port text has been set and a first refresh
    // has run.
    Timer1->setInterval(200);
    connect(Timer1, &QTimer::timeout, this, &Form1::Timer1Timer);

    applySizeLock();
}

// Defined here because destroying display_ needs the complete Display class, which the header only
// declares.
Form1::~Form1() = default;

void Form1::createConnector() {
    const QFont small = qtkit::sansFont(8.25);
    auto addCircle = [this](QColor colour, Indicator::Style style, double x, double y,
                            const QString& name) {
        auto* c = new Indicator(colour, style, client_);
        c->setObjectName(name);
        c->setGeometry(twipsRect(x, y, kIndicatorTwips, kIndicatorTwips));
        return c;
    };
    auto addPinLabel = [this, &small](QLabel* label, const QString& text, const QString& name,
                                      const QRect& where, Qt::Alignment align) {
        // Callers pass labels made without a parent; from here on client_ owns and deletes them.
        label->setParent(client_);
        label->setText(text);
        label->setObjectName(name);
        label->setFont(small);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(align);
        label->setGeometry(where);
    };

    for (const pinlark::PinRow& row : pinlark::pinTable()) {
        const bool top = row.pin <= 13;
        // Pins run from right to left, 480 twips apart. Pin 1 sits at 6240 and pin 13 at 6240 -
        // 480 * 12 = 480; the lower row runs from pin 14 at 6000 to pin 25 at 6000 - 480 * 11 =
        // 720. The lower row is thus shifted by half a step, 240.
        const double x = top ? 6240 - 480.0 * (row.pin - 1) : 6000 - 480.0 * (row.pin - 14);
        const double y = top ? 2280 : 3360;
        const double nameY = top ? 1680 : 2760;
        const double numberY = top ? 1920 : 3000;

        // The grey circle goes first so that the green indicator lies over it.
        addCircle(kUnlitGrey, Indicator::Style::Filled, x, y, pinName("shpPin", row.pin));
        Indicator* green =
            addCircle(kLitGreen, Indicator::Style::Filled, x, y, pinName("Rec", row.pin));
        // An explicit hide() outlasts the showing of the window, so each pin starts unlit until a
        // refresh lights it.
        green->hide();
        rec_.at(static_cast<size_t>(row.pin)) = green;

        if (!row.name.empty()) {
            // Pin 1 has a wider label that grows to the left only: 6000 + 495 = 6495 is the same
            // right edge the usual 6120 + 375 would give.
            const double width = row.pin == 1 ? 495 : kPinLabelWidth;
            const double labelX = row.pin == 1 ? 6000 : x - 120;
            QLabel* label = row.toggles ? new ClickLabel : new QLabel;
            const QString name =
                row.nameObject.empty() ? pinName("lblPinName", row.pin) : fromView(row.nameObject);
            addPinLabel(label, fromView(row.name), name,
                        twipsRect(labelX, nameY, width, kPinLabelHeight), Qt::AlignHCenter);
            if (row.toggles) {
                const int pin = row.pin;
                // The cast is sound because row.toggles also decided above that a ClickLabel was
                // made; the two conditions must stay the same. The pin is captured by value since
                // the handler outlives this loop.
                connect(static_cast<ClickLabel*>(label), &ClickLabel::clicked, this,
                        [this, pin] { toggle(pin); });
            }
        }
        addPinLabel(new QLabel, fromView(row.number), pinName("lblPinNumber", row.pin),
                    twipsRect(x - 120, numberY, kPinLabelWidth, kPinLabelHeight), Qt::AlignHCenter);
    }
    const QString ground = QStringLiteral("<") + QString(33, QLatin1Char('-')) +
                           QStringLiteral("Ground") + QString(34, QLatin1Char('-')) +
                           QStringLiteral(">");
    // Takes the place of the name labels of pins 18 to 25. It starts at 600, where pin 25's label
    // would (720 - 120), and ends at 600 + 3735 = 4335, where pin 18's would (4080 - 120 + 375).
    addPinLabel(new QLabel, ground, QStringLiteral("lblGround"),
                twipsRect(600, 2760, 3735, kPinLabelHeight), Qt::AlignLeft);

    // The legend circles are not entered in rec_, so no refresh changes them.
    addCircle(kLitGreen, Indicator::Style::Filled, 2760, 960, QStringLiteral("shpLegendSet"));
    addCircle(Qt::black, Indicator::Style::Outline, 2760, 1200, QStringLiteral("shpLegendNotSet"));
    auto* set = new QLabel(QStringLiteral("- Set"), client_);
    set->setObjectName(QStringLiteral("lblLegendSet"));
    set->setFont(small);
    placeAutoSized(set, 2910, 915);
    auto* notSet = new QLabel(QStringLiteral("- Not Set"), client_);
    notSet->setObjectName(QStringLiteral("lblLegendNotSet"));
    notSet->setFont(small);
    placeAutoSized(notSet, 2925, 1155);
}

void Form1::createRegisterLabels() {
    auto add = [this](const char* name, const char* text, double x, double y) {
        auto* label = new QLabel(QString::fromUtf8(text), client_);
        label->setObjectName(QString::fromUtf8(name));
        label->setTextFormat(Qt::PlainText);
        placeAutoSized(label, x, y);
        return label;
    };
    // These texts stand until the first refresh replaces them; load() likewise overwrites the port
    // text.
    lblData = add("lblData", "Data (888): 0", 240, 240);
    lblStatus = add("lblStatus", "Status (889): 0", 240, 600);
    lblControl = add("lblControl", "Control (890): 0", 240, 960);
    Label47 = add("Label47", "Parellel Port Location: ", 1920, 480);
    // Any text may come from the settings; plain text keeps markup in it from being rendered.
    lblPort = add("lblPort", "888", 3960, 480);
}

void Form1::createButtons() {
    const QFont small = qtkit::sansFont(8.25);
    auto add = [this, &small](const char* name, const char* caption, double y) {
        auto* b = new CommandButton(QString::fromUtf8(caption), client_);
        b->setObjectName(QString::fromUtf8(name));
        b->setFont(small);
        b->setGeometry(twipsRect(5160, y, 1455, 375));
        b->setAutoDefault(false);
        // Characters the button reports go to the same handler as those the window receives
        // itself, so the pin keys also work while a button has the focus.
        connect(b, &CommandButton::characterTyped, this, &Form1::typed);
        return b;
    };
    cmdSet = add("cmdSet", "&Set All Outputs", 360);
    cmdReset = add("cmdReset", "&Reset All Outputs", 840);
    connect(cmdSet, &QPushButton::clicked, this,
            [this] { runCommand([this] { pinlark::setAllOutputs(env_.ports); }); });
    connect(cmdReset, &QPushButton::clicked, this,
            [this] { runCommand([this] { pinlark::resetAllOutputs(env_.ports); }); });
    // The tab order is the reverse of the order of creation: cmdReset comes first and also takes
    // the initial focus.
    setTabOrder(cmdReset, cmdSet);
    cmdReset->setFocus();
}

void Form1::createMenus() {
    auto item = [](QMenu* menu, const char* name, const char* caption) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromUtf8(name));
        return a;
    };
    auto separator = [](QMenu* menu, const char* name) {
        menu->addSeparator()->setObjectName(QString::fromUtf8(name));
    };

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    connect(item(file, "mnuFileCenter", "Center &Form"), &QAction::triggered, this,
            &Form1::centreForm);
    connect(item(file, "mnuFileChangePort", "&Change Port Location"), &QAction::triggered, this,
            &Form1::openChangePort);
    connect(item(file, "mnuFileNumber", "&Enter A Number"), &QAction::triggered, this,
            &Form1::openNumberEntry);
    connect(item(file, "mnuFilePinReadOut", "&Parallel Port Pin ReadOut"), &QAction::triggered,
            this, &Form1::openPinReadOut);
    separator(file, "mnuSep");
    mnuFileSaveSettings = item(file, "mnuFileSaveSettings", "&Save Settings On Exit");
    mnuFileSaveSettings->setCheckable(true);
    // triggered comes from the user's choice and not from setChecked(), so load() and
    // toggleSaveSettings() can set the mark without running this handler again.
    connect(mnuFileSaveSettings, &QAction::triggered, this, &Form1::toggleSaveSettings);
    separator(file, "mnuSep1");
    connect(item(file, "mnuFileExit", "E&xit"), &QAction::triggered, this,
            [this] { saveAndExit(ExitCause::User); });

    QMenu* toggleMenu = menuBar()->addMenu(QStringLiteral("&Toggle"));
    toggleMenu->setObjectName(QStringLiteral("mnuToggle"));
    connect(item(toggleMenu, "mnuToggleSet", "&Set All Outputs"), &QAction::triggered, this,
            [this] { runCommand([this] { pinlark::setAllOutputs(env_.ports); }); });
    connect(item(toggleMenu, "mnuToggleReset", "&Reset All Outputs"), &QAction::triggered, this,
            [this] { runCommand([this] { pinlark::resetAllOutputs(env_.ports); }); });
    separator(toggleMenu, "mnuToggleSep");
    // The data lines from bit 0 up, then the control lines from the top bit down.
    const auto addToggle = [&](const pinlark::PinRow& row) {
        // The table holds string views, while item() takes null-terminated text; the byte arrays
        // supply the terminator and live until the item has been made.
        const QByteArray name(row.menuName.data(), static_cast<qsizetype>(row.menuName.size()));
        const QByteArray caption(row.menuCaption.data(),
                                 static_cast<qsizetype>(row.menuCaption.size()));
        const int pin = row.pin;
        connect(item(toggleMenu, name.constData(), caption.constData()), &QAction::triggered, this,
                [this, pin] { toggle(pin); });
    };
    for (int bit = 0; bit < 8; ++bit) {
        // A bit may have no row, or a row that cannot be toggled; either way it gets no menu item.
        if (const pinlark::PinRow* row = pinlark::shownRow(pinlark::Register::Data, bit);
            row != nullptr && row->toggles) {
            addToggle(*row);
        }
    }
    separator(toggleMenu, "mnuToggleSep1");
    for (int bit = 7; bit >= 0; --bit) {
        if (const pinlark::PinRow* row = pinlark::shownRow(pinlark::Register::Control, bit);
            row != nullptr && row->toggles) {
            addToggle(*row);
        }
    }

    // The top-level item is itself the command.
    QAction* about = menuBar()->addAction(QStringLiteral("&About"));
    about->setObjectName(QStringLiteral("mnuAbout"));
    connect(about, &QAction::triggered, this, &Form1::openAbout);
}

// The settings are read before anything is changed, so a SettingsError leaves the window as it was
// built. The port text must be set before refresh(), which reads it, and the timer starts last so
// that no tick meets a half-loaded window.
void Form1::load() {
    const pinlark::StartupSettings s = pinlark::readStartupSettings(env_.settings);
    mnuFileSaveSettings->setChecked(s.saveChecked);
    RegSaveSetting = s.saveFlag;
    placeAt(s.left, s.top);
    applySizeLock();
    lblPort->setText(QString::fromStdString(s.port));
    lblPort->adjustSize();
    refresh();
    Timer1->start();
}

// Pixels are coarser than twips, so the exact value is kept while it still matches the window's
// pixel. With left_ at 1000 and the window unmoved, 1000 comes back rather than the pixel's
// rounded value; after a move by the user, the pixel position is converted instead. Otherwise a
// saved position could change without the window having moved.
float Form1::leftTwips() const {
    const int x = frameGeometry().x();
    return twipsToPixels(left_) == x ? left_ : static_cast<float>(qtkit::pixelsToTwips(x));
}

float Form1::topTwips() const {
    const int y = frameGeometry().y();
    return twipsToPixels(top_) == y ? top_ : static_cast<float>(qtkit::pixelsToTwips(y));
}

// Keeps the unrounded twips for leftTwips() and topTwips(). move() places the frame's corner, the
// same one those two read back through frameGeometry().
void Form1::placeAt(float leftTwips, float topTwips) {
    left_ = leftTwips;
    top_ = topTwips;
    move(twipsToPixels(left_), twipsToPixels(top_));
}

void Form1::applySizeLock() {
    // The lock is on the outer size; the frame, if the window system draws one, is taken off.
    const QSize outer(twipsToPixels(pinlark::kFormWidthTwips),
                      twipsToPixels(pinlark::kFormHeightTwips));
    // Zero until the window system has reported a frame, which is why the move and resize handlers
    // call this again. For example, an outer size of 460 by 300 with a frame taking 8 by 30 leaves
    // 452 by 270 for the inside.
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize inner = outer - frame;
    // Setting the size can bring another resizeEvent(), which calls this function again. The
    // comparisons end that circle: once limits and size agree, nothing more is set.
    if (minimumSize() != inner || maximumSize() != inner) {
        setFixedSize(inner);
    }
    // The limits are only hints to the window system: a tool, or a window manager that ignores
    // them, still resizes the window, and setFixedSize() with unchanged limits does not undo that.
    if (size() != inner) {
        resize(inner);
    }
}

// Called from the timer and from load(), so a port failure is caught here and reported instead of
// escaping into the event loop.
void Form1::refresh() {
    try {
        pinlark::refreshPort(portText(), env_.ports, *display_);
    } catch (const std::exception& e) {
        env_.reporter.report(QString::fromUtf8(e.what()));
    }
}

// The returned reference is to a member and its content changes on a later call once the label's
// text has changed; it is meant for immediate use. Both copies start empty, so they agree before
// the first conversion.
const std::string& Form1::portText() {
    const QString text = lblPort->text();
    if (text != portTextFrom_) {
        portText_ = text.toStdString();
        portTextFrom_ = text;
    }
    return portText_;
}

void Form1::Timer1Timer() {
    // Skipped ticks are not made up for; the next one that passes reads the ports afresh. The
    // exiting_ test keeps the ports untouched once the exit sequence has begun.
    if (exiting_ || env_.reporter.showing()) {
        return;
    }
    refresh();
}

// Label clicks, menu items and typed characters all end here, so a change to how a line is toggled
// belongs in this one place.
void Form1::toggle(int pin) {
    runCommand([this, pin] { pinlark::toggleLine(pin, env_.ports); });
}

void Form1::typed(int code) {
    // A character that stands for no pin gives an empty result and is ignored.
    if (const auto pin = pinlark::pinForCharacter(code)) {
        toggle(*pin);
    }
}

// The command runs before this returns, so it may refer to the caller's locals. Only exceptions
// derived from std::exception are caught.
void Form1::runCommand(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        env_.reporter.report(QString::fromUtf8(e.what()));
    }
}

void Form1::toggleSaveSettings() {
    // The action has already flipped its mark; the option decides from the mark it had before.
    pinlark::SaveOption option{!mnuFileSaveSettings->isChecked(), RegSaveSetting};
    // If the mark was off before the click, isChecked() is already true here and the option
    // receives false. Its results are written back to both the flag and the mark, overriding Qt's
    // own flip.
    option.toggle();
    RegSaveSetting = option.flag;
    mnuFileSaveSettings->setChecked(option.checked);
}

void Form1::centreForm() {
    const QScreen* s = screen();
    // Without a screen there is nothing to centre on, and the window stays put.
    if (s == nullptr) {
        return;
    }
    const QSize screenSize = s->geometry().size();
    const QSize outer = frameGeometry().size();
    // Going through placeAt() records the centred place as the window's position, so it is also
    // what the exit sequence hands to the settings.
    placeAt(static_cast<float>(pinlark::centredEdge(qtkit::pixelsToTwips(screenSize.width()),
                                                    qtkit::pixelsToTwips(outer.width()))),
            static_cast<float>(pinlark::centredEdge(qtkit::pixelsToTwips(screenSize.height()),
                                                    qtkit::pixelsToTwips(outer.height()))));
}

void Form1::saveAndExit(ExitCause cause) {
    if (exiting_) {
        return;
    }
    // Set before anything else, because waiting on the report below can let further events in; a
    // second close or Exit then returns at once instead of saving again.
    exiting_ = true;
    Timer1->stop();
    int status = 0;
    // Called whatever the save flag is; the flag goes along as an argument. Position and port are
    // read now, while the window still exists.
    const base::Status saved = pinlark::writeExitSettings(
        env_.settings, RegSaveSetting, leftTwips(), topTwips(), lblPort->text().toStdString());
    if (!saved.IsOk()) {
        status = 1;
        const QString message = QStringLiteral("The settings could not be saved to %1: %2.")
                                    .arg(QString::fromStdString(env_.settings.location()),
                                         QString::fromStdString(saved.Message()));
        std::fprintf(stderr, "pinlark: %s\n", message.toLocal8Bit().constData());
        // The message always goes to stderr, but only an exit by the user waits for the report to
        // be answered; the end of a session is not held up by it.
        if (cause == ExitCause::User) {
            env_.reporter.reportAndWait(message);
        }
    }
    // Reached after a failed save as well, so the program still ends, with status 1 instead of 0.
    env_.endProgram(status);
}

void Form1::closeEvent(QCloseEvent* event) {
    // If the exit sequence is already under way this does nothing, and the event is simply
    // accepted.
    saveAndExit(ExitCause::User);
    event->accept();
}

void Form1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // A minimised or maximised window has a size of its own, so the lock applies only in the
    // normal state.
    if (windowState() == Qt::WindowNoState) {
        applySizeLock();
    }
}

void Form1::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // The frame is known only once the window system has placed the window.
    if (windowState() == Qt::WindowNoState) {
        applySizeLock();
    }
}

void Form1::keyPressEvent(QKeyEvent* event) {
    // A held key repeats as fast as the window system likes; it toggles its line once.
    const bool repeat = repeats_.repeats(*event);
    // The repeat check stands before this condition, not inside it, so that it sees every key
    // press, including those that yield no character.
    if (const std::optional<int> code = pinlark::typedCharacter(*event); code && !repeat) {
        typed(*code);
    }
    QMainWindow::keyPressEvent(event);
}

void Form1::keyReleaseEvent(QKeyEvent* event) {
    // Each release must be passed on, as the counterpart of the repeats() call in keyPressEvent().
    repeats_.released(*event);
    QMainWindow::keyReleaseEvent(event);
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    // A label's new text asks its parent for a new layout; lblPort follows it in size, as an
    // auto-sized label does (the port location window changes its text).
    if (watched == client_ && event->type() == QEvent::LayoutRequest) {
        lblPort->adjustSize();
    }
    // The request is only observed, not consumed, so client_ still handles it.
    return QMainWindow::eventFilter(watched, event);
}

// Each opening discards the earlier instance, so the window's load (placement, preselection) runs
// afresh and no entry carries over.
void Form1::openChangePort() {
    // The QPointer turns null if the window was already destroyed elsewhere, and deleting null
    // does nothing. The same holds for the other three openers.
    delete form2_;
    // The window receives the label itself. Since the label's text is the only store of the port
    // location, a change made there takes effect with the next refresh.
    form2_ = new Form2(lblPort, this);
    form2_->show();
}

void Form1::openNumberEntry() {
    delete form4_;
    // The entry window gets a function instead of the ports. The captured this stays valid because
    // Form1 is the parent and deletes the window with itself.
    form4_ = new Form4(
        [this](const QString& text) { env_.ports.data.putValue(text.toStdString()); }, this);
    form4_->show();
}

void Form1::openPinReadOut() {
    delete form3_;
    form3_ = new Form3(this);
    form3_->show();
}

void Form1::openAbout() {
    delete about_;
    about_ = new About(this);
    // exec() blocks this handler but runs an event loop of its own, so Timer1 keeps ticking and
    // the pins stay live behind the dialog.
    about_->exec();
}
