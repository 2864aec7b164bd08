// Helpers the widget tests of the secondary windows share.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QRect>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace testkit {

// Shows a window and waits until it is the active one, so key presses reach its focus widget.
inline bool showActive(QWidget* window) {
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// The geometry of a child in pixels, from a place and size in twips (15 twips per pixel).
inline QRect twipsRect(int left, int top, int width, int height) {
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

// True when the window offers no close box, no system menu and no minimise or maximise box.
inline bool hasNoControlBox(const QWidget* window) {
    const Qt::WindowFlags flags = window->windowFlags();
    return flags.testFlag(Qt::CustomizeWindowHint) && flags.testFlag(Qt::WindowTitleHint) &&
           !flags.testFlag(Qt::WindowCloseButtonHint) &&
           !flags.testFlag(Qt::WindowSystemMenuHint) &&
           !flags.testFlag(Qt::WindowMinimizeButtonHint) &&
           !flags.testFlag(Qt::WindowMaximizeButtonHint);
}

// The names of the window's direct child controls that reach outside its client area; a wider
// fallback face than the layout was drawn for shows up here first.
inline QStringList controlsOutside(const QWidget* window) {
    QStringList outside;
    for (const QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!window->rect().contains(child->geometry())) {
            outside << child->objectName();
        }
    }
    return outside;
}

// What a message box showed, seen from a timer while the box waits for its click.
struct SeenMessage {
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Arms a timer that finds the next modal message box within about two seconds, records it and
// presses its first button.
inline void answerNextMessage(SeenMessage* seen, int triesLeft = 200) {
    QTimer::singleShot(10, [seen, triesLeft] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            if (triesLeft > 0) {
                answerNextMessage(seen, triesLeft - 1);
            }
            return;
        }
        seen->shown = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->buttons = box->standardButtons();
        box->buttons().first()->click();
    });
}

}  // namespace testkit
