#include "about.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "keys.h"
#include "pinlarkicon.h"
#include "windowkit.h"

using namespace pinlark;

About::About(QWidget* parent)
    : QDialog(parent, windowkit::noControlBoxFlags() | Qt::MSWindowsFixedSizeDialogHint) {
    createControls();
    load();
}

void About::createControls() {
    setObjectName(QStringLiteral("About"));
    setWindowTitle(QStringLiteral("About Pinlark v1.0"));
    setFont(qtkit::sansFont(9.75));
    windowkit::setClientSize(this, 4665, 2340, true);

    auto* Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(pinlarkPixmap(32));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    windowkit::setTwipsGeometry(Image1, 240, 240, 480, 480);

    auto* Label1 = new QLabel(QStringLiteral("Pinlark v1.0"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    windowkit::setAutoSizedLabel(Label1, 960, 240);

    auto* Label2 = new QLabel(QStringLiteral("Parallel port pin analyser"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setTextFormat(Qt::PlainText);
    windowkit::setAutoSizedLabel(Label2, 960, 600);

    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // Not the default: with auto-default on, QDialog would promote it when the window shows.
    cmdOK->setAutoDefault(false);
    cmdOK->setDefault(false);
    windowkit::setTwipsGeometry(cmdOK, 960, 1800, 1215, 375);
    connect(cmdOK, &QPushButton::clicked, this, &About::unload);
}

void About::load() {
    windowkit::placeFromWidths(this, 2.0);
    cmdOK->setFocus();
}

void About::unload() {
    // Ends exec() first; the deletion waits until control is back in the caller's event loop.
    accept();
    deleteLater();
}

void About::keyPressEvent(QKeyEvent* event) {
    // With no default button QDialog would drop Enter; the focused OK takes it as a press.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && focusWidget() == cmdOK) {
        cmdOK->click();
        event->accept();
        return;
    }
    // Escape hides the window and leaves it loaded. QDialog would take only a bare Escape.
    if (isTypedEscape(*event)) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}
