// Dialogs, property pages and the property frame as Qt widgets.
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>

#include "ole/resource.h"
#include "olectl/dialog.h"
#include "olectl/proppage.h"
#include "olectl/ui.h"

namespace olectl {
namespace {

QString Text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QRect Pixels(const DialogRect& r, DialogBaseUnits base) {
    DialogRect p = DialogUnitsToPixels(r, base);
    return QRect(p.x, p.y, p.cx, p.cy);
}

// Returns a null pixmap if the resource is missing or no image in it can be decoded; the caller
// then keeps the template's rectangle.
QPixmap IconPixmap(int id, QSize want) {
    auto payload =
        ole::resource::ModuleResources().Find(ole::resource::Type::Icon, static_cast<WORD>(id));
    std::vector<std::string_view> images;
    if (!payload || !ole::resource::SplitIcon(*payload, &images) || images.empty()) {
        return QPixmap();
    }
    // The image nearest the standard icon size: pictures are shown at their own size.
    QImage best;
    for (std::string_view png : images) {
        QImage img;
        if (!img.loadFromData(reinterpret_cast<const uchar*>(png.data()),
                              static_cast<int>(png.size()), "PNG")) {
            continue;
        }
        // Only widths are compared, and a tie keeps the earlier image. With 32 wanted and widths
        // 16, 48 and 32, 16 is taken first, 48 is equally far and ignored, and 32 wins.
        if (best.isNull() ||
            std::abs(img.width() - want.width()) < std::abs(best.width() - want.width())) {
            best = img;
        }
    }
    return QPixmap::fromImage(best);
}

// Creates one child widget per control, owned by w through Qt's parent link. endable is the dialog
// that OK and Cancel buttons close; it is null for a child template, whose buttons then close
// nothing.
void AddControls(const DialogTemplate& dlg, QWidget* w, QDialog* endable, DialogBaseUnits base) {
    int unnamed = 0;
    for (const DialogControl& c : dlg.controls) {
        QWidget* child = nullptr;
        const QString text = Text(c.text);
        if (c.cls == ControlClass::Static) {
            auto* label = new QLabel(w);
            const uint32_t kind = c.style & SS_TYPEMASK;
            if (kind == SS_ICON) {
                // The parser has already checked that an icon's text is a number from 0 to 65535,
                // so strtol needs no error handling for parsed templates.
                QPixmap pm = IconPixmap(static_cast<int>(std::strtol(c.text.c_str(), nullptr, 10)),
                                        QSize(32, 32));
                label->setPixmap(pm);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                QRect r = Pixels(c.rect, base);
                // An icon control takes the icon's size, as the picture is never scaled.
                label->setGeometry(QRect(r.topLeft(), pm.isNull() ? r.size() : pm.size()));
            } else {
                label->setText(text);
                // Without this, text that looks like markup would be shown as rich text.
                label->setTextFormat(Qt::PlainText);
                label->setWordWrap(true);
                Qt::Alignment h = kind == SS_CENTER  ? Qt::AlignHCenter
                                  : kind == SS_RIGHT ? Qt::AlignRight
                                                     : Qt::AlignLeft;
                label->setAlignment(h | Qt::AlignTop);
                label->setGeometry(Pixels(c.rect, base));
            }
            child = label;
        } else if (c.cls == ControlClass::Button) {
            auto* button = new QPushButton(text, w);
            button->setGeometry(Pixels(c.rect, base));
            button->setDefault((c.style & SS_TYPEMASK) == BS_DEFPUSHBUTTON);
            // Qt makes buttons in a dialog auto-default, so Enter would press whichever has the
            // focus; turning it off leaves the default role to the BS_DEFPUSHBUTTON button.
            button->setAutoDefault(false);
            const int id = c.id;
            if (endable != nullptr && (id == IDOK || id == IDCANCEL)) {
                // The control id itself becomes the dialog's result.
                QObject::connect(button, &QPushButton::clicked, endable,
                                 [endable, id] { endable->done(id); });
            }
            child = button;
        } else {
            auto* edit = new QLineEdit(text, w);
            edit->setGeometry(Pixels(c.rect, base));
            child = edit;
        }
        // Several controls may share id -1, so these get a running number: static0, static1 and so
        // on.
        child->setObjectName(c.id == -1 ? QStringLiteral("static%1").arg(unnamed++)
                                        : QStringLiteral("control%1").arg(c.id));
        // An edit field takes the focus even without WS_TABSTOP; any other control without that
        // style takes it neither by Tab nor by click.
        child->setFocusPolicy((c.style & WS_TABSTOP) != 0 || c.cls == ControlClass::Edit
                                  ? Qt::StrongFocus
                                  : Qt::NoFocus);
        child->setEnabled((c.style & WS_DISABLED) == 0);
        // A child hidden explicitly stays hidden when its parent is shown, while the others appear
        // together with the parent.
        child->setVisible((c.style & WS_VISIBLE) != 0);
    }
}

// --- modal runs without a host application -----------------------------------------------------

// True when an X display named by DISPLAY accepts a connection; a display on another host is
// trusted, as only the platform plugin can try it.
bool XDisplayReachable(const char* display) {
    if (display == nullptr || *display == '\0') {
        return false;
    }
    if (display[0] != ':') {
        return true;
    }
    // strtol stops at the dot of a screen number, so ":1.0" gives 1 and the path
    // /tmp/.X11-unix/X1.
    const long number = std::strtol(display + 1, nullptr, 10);
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    // An X server may listen on a socket file, on a Linux abstract socket of the same name, or on
    // both, so each is tried.
    for (bool abstract : {false, true}) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // An abstract name starts with a zero byte, which the cleared structure supplies, and its
        // exact length matters; a file path counts its terminator instead. For the 17 characters
        // of /tmp/.X11-unix/X1 both cases add 18 to the offset of sun_path.
        const size_t offset = abstract ? 1 : 0;
        std::memcpy(addr.sun_path + offset, path.c_str(), path.size());
        const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                                path.size() + (abstract ? 0 : 1));
        // Connecting proves that a server is listening; a socket file left behind by a dead one is
        // refused.
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
        ::close(fd);
        if (ok) {
            return true;
        }
    }
    return false;
}

// QDialog::reject (Escape, the close box) ends a dialog with QDialog::Rejected, 0, which is no
// dialog result here: a dialog left that way was cancelled.
int RunModal(QDialog* dialog) {
    // The caller owns the dialog, so Qt must not delete it on closing as well.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    const int result = dialog->exec();
    return result == QDialog::Rejected ? IDCANCEL : result;
}

int DialogRunner(HINSTANCE, UINT nIDTemplate, std::string* error) {
    // Declared before the window so that it is destroyed after it: widgets must not outlive the
    // application object.
    std::unique_ptr<QApplication> app;
    if (!EnsureWidgetApplication(&app, error)) {
        return -1;
    }
    DialogTemplate dlg;
    if (!LoadDialogTemplate(nIDTemplate, &dlg, error)) {
        return -1;
    }
    std::unique_ptr<QWidget> w(BuildDialogWindow(dlg, nullptr, error));
    // The cast gives null both when building failed and when the template made a plain widget.
    // Only the second case needs a message here, as the builder has already set one for the first.
    auto* dialog = qobject_cast<QDialog*>(w.get());
    if (dialog == nullptr) {
        if (w) {
            *error = "Dialog " + std::to_string(nIDTemplate) +
                     " is a child template (WS_CHILD) and cannot run on its own.";
        }
        return -1;
    }
    return RunModal(dialog);
}

// Shows the pages as tabs and returns IDOK or IDCANCEL, or -1 with *error set if it cannot start.
// The lambdas below capture locals and the request by reference, which holds because exec returns
// before this function does.
int PropertyFrameRunner(const AfxPropertyFrameRequest& request, std::string* error) {
    std::unique_ptr<QApplication> app;
    if (!EnsureWidgetApplication(&app, error)) {
        return -1;
    }
    QDialog frame;
    frame.setObjectName(QStringLiteral("propertyFrame"));
    frame.setWindowTitle(Text(request.caption));
    auto* layout = new QVBoxLayout(&frame);
    auto* tabs = new QTabWidget(&frame);
    tabs->setObjectName(QStringLiteral("tabs"));
    layout->addWidget(tabs);
    for (COlePropertyPage* page : request.pages) {
        DialogTemplate dlg;
        if (!LoadDialogTemplate(page->GetTemplateID(), &dlg, error)) {
            return -1;
        }
        // The page widget has no parent until addTab hands it to the tab widget. An early return
        // for a later page therefore frees the earlier ones together with the frame.
        QWidget* w = BuildDialogWindow(dlg, nullptr, error);
        if (w == nullptr) {
            return -1;
        }
        // FALSE selects the loading direction, so the page's values are filled in before the frame
        // is shown.
        CDataExchange load(page, FALSE);
        page->DoDataExchange(&load);
        tabs->addTab(w, Text(page->GetCaption()));
    }
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, &frame);
    buttons->setObjectName(QStringLiteral("frameButtons"));
    layout->addWidget(buttons);
    QPushButton* apply = buttons->button(QDialogButtonBox::Apply);
    // Applies every page, including those without changes; callers decide whether applying is
    // needed at all.
    auto applyAll = [&request, apply] {
        for (COlePropertyPage* page : request.pages) {
            page->OnApply();
        }
        apply->setEnabled(false);
    };
    // Apply is offered only while a page holds a change, so a page that edits nothing never
    // writes to its control.
    auto anyModified = [&request] {
        for (COlePropertyPage* page : request.pages) {
            if (page->IsModified()) {
                return true;
            }
        }
        return false;
    };
    apply->setEnabled(anyModified());
    QObject::connect(apply, &QPushButton::clicked, &frame, applyAll);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &frame, [&] {
        // OK with nothing changed closes the frame without calling any page's OnApply.
        if (anyModified()) {
            applyAll();
        }
        frame.done(IDOK);
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &frame,
                     [&frame] { frame.done(IDCANCEL); });
    const int result = frame.exec();
    // Escape and the close box end the frame with 0, which is reported as a cancel.
    return result == IDOK ? IDOK : IDCANCEL;
}

// Installs the runners when the module that carries this library is loaded.
struct Installer {
    Installer() {
        AfxSetDialogRunner(&DialogRunner);
        AfxSetPropertyFrameRunner(&PropertyFrameRunner);
    }
};
// Its constructor runs during static initialisation. The runner pointers are constant-initialised
// atomics, set up before any such constructor, so the order of source files cannot wipe out what
// is installed here.
const Installer g_installer;

}  // namespace

// Needs a running application, whose font is used unless DS_SETFONT asks for the template's own.
QFont DialogFont(const DialogTemplate& dlg) {
    QFont font = QApplication::font();
    if ((dlg.style & DS_SETFONT) != 0 && dlg.pointSize > 0) {
        font = QFont(Text(dlg.faceName), dlg.pointSize);
        font.setStyleHint(QFont::SansSerif);
    }
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    QFontMetrics fm(font);
    // The average over the 52 letters stands for the character width: an advance of 390 gives 7.5,
    // rounded to 8.
    const int width = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return DialogBaseUnits{MulDiv(width, 1, 52), fm.height()};
}

// Tells a missing resource from a damaged one in *error, adding the parser's reason to the latter.
bool LoadDialogTemplate(UINT id, DialogTemplate* out, std::string* error) {
    auto payload =
        ole::resource::ModuleResources().Find(ole::resource::Type::Dialog, static_cast<WORD>(id));
    if (!payload) {
        *error = "This module has no dialog resource " + std::to_string(id) + ".";
        return false;
    }
    std::string why;
    if (!ParseDialogTemplate(*payload, out, &why)) {
        *error = "Dialog resource " + std::to_string(id) + " is damaged: " + why;
        return false;
    }
    return true;
}

// Builds a hidden window: a modal QDialog, or a plain widget for WS_CHILD. The caller owns the
// result if parent is null. A null return comes with *error set.
QWidget* BuildDialogWindow(const DialogTemplate& dlg, QWidget* parent, std::string* error) {
    const bool popup = (dlg.style & WS_CHILD) == 0;
    if (!popup && (dlg.style & WS_POPUP) != 0) {
        *error = "A dialog template cannot be both WS_CHILD and WS_POPUP.";
        return nullptr;
    }
    QWidget* w = nullptr;
    QDialog* dialog = nullptr;
    if (popup) {
        // CustomizeWindowHint turns off the default decorations, so the title and close box appear
        // only if the template asks for them.
        Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
        // WS_CAPTION has more than one bit, so all are compared; a lone WS_BORDER must not produce
        // a title bar.
        if ((dlg.style & WS_CAPTION) == WS_CAPTION) {
            flags |= Qt::WindowTitleHint;
        }
        if ((dlg.style & WS_SYSMENU) != 0) {
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        }
        dialog = new QDialog(parent, flags);
        dialog->setModal(true);
        dialog->setWindowTitle(Text(dlg.caption));
        w = dialog;
    } else {
        w = new QWidget(parent);
    }
    // The font comes first because the pixel size of a dialog unit derives from it. Children
    // inherit the same font, so their texts match the rectangles computed for them.
    const QFont font = DialogFont(dlg);
    w->setFont(font);
    const DialogBaseUnits base = BaseUnitsOf(font);
    const QRect r = Pixels(dlg.rect, base);
    // Only the size of the template's rectangle is used; its x and y do not place the window.
    w->setFixedSize(r.size());
    AddControls(dlg, w, dialog, base);
    return w;
}

// Makes sure widgets can be created. If the host already has a widget application, *made stays
// empty; otherwise it receives a new one, which the caller must keep until its windows are gone.
bool EnsureWidgetApplication(std::unique_ptr<QApplication>* made, std::string* error) {
    made->reset();
    if (QCoreApplication::instance() != nullptr) {
        // A core or GUI-only application cannot carry widgets, and a process can hold just one
        // application object, so there is no way around the host's.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
            *error = "The host runs without a widget application, so no window can be shown.";
            return false;
        }
        return true;
    }
    // Displays are probed beforehand because Qt aborts the whole process, host included, when its
    // platform plugin cannot connect. An unset platform is treated as X11.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform.startsWith("xcb")) {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') {
            *error =
                "No display is available (DISPLAY is not set), so the window cannot be "
                "shown. Run the program in a desktop session.";
            return false;
        }
        if (!XDisplayReachable(display)) {
            *error = std::string("The display \"") + display +
                     "\" cannot be reached, so the window cannot be shown.";
            return false;
        }
    } else if (platform.startsWith("wayland") && qgetenv("WAYLAND_DISPLAY").isEmpty()) {
        *error =
            "No display is available (WAYLAND_DISPLAY is not set), so the window cannot be "
            "shown.";
        return false;
    }
    // The application's libraries must outlive this module: Qt keeps process-wide state (plugins,
    // exit handlers) that would point into unloaded code once the host unloads the module.
    for (const char* lib : {"libQt6Widgets.so.6", "libQt6Gui.so.6", "libQt6Core.so.6"}) {
        // RTLD_NOLOAD finds only libraries already in memory, and RTLD_NODELETE pins them there.
        // Closing the handle afterwards drops the extra reference but not the pin.
        if (void* h = ::dlopen(lib, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE)) {
            ::dlclose(h);
        }
    }
    // QApplication keeps references to argc and argv for its whole life, so they are static rather
    // than local.
    static int argc = 1;
    static char name[] = "control";
    static char* argv[] = {name, nullptr};
    *made = std::make_unique<QApplication>(argc, argv);
    return true;
}

}  // namespace olectl
