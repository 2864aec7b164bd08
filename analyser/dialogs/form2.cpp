#include "form2.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "keys.h"
#include "windowkit.h"

using namespace pinlark;

namespace {

const QString kLpt1Address = QStringLiteral("888");
const QString kLpt2Address = QStringLiteral("632");
const QString kLpt3Address = QStringLiteral("956");

}  // namespace

Form2::Form2(QLabel* lblPort, QWidget* parent)
    : QDialog(parent, windowkit::noControlBoxFlags()), lblPort_(lblPort) {
    createControls();
    load();
}

void Form2::createControls() {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Change Port Location"));
    setFont(qtkit::sansFont(8.25));
    windowkit::setClientSize(this, 4545, 1560, false);

    Label1 = new QLabel(QStringLiteral("Enter Port Location:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    Label1->setFont(qtkit::sansFont(9.75));
    windowkit::setTwipsGeometryAtLeastText(Label1, 120, 120, 1815, 255);

    // Created in the focus order (OK, Cancel, LPT3, LPT2, LPT1): Qt's focus chain follows
    // creation, and moving radio buttons in it afterwards with setTabOrder() is unreliable.
    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // A focused Cancel takes Enter for itself (auto-default); otherwise OK does.
    cmdOK->setDefault(true);
    windowkit::setTwipsGeometry(cmdOK, 3240, 120, 1095, 375);

    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    windowkit::setTwipsGeometry(cmdCancel, 3240, 600, 1095, 375);

    // Created in one parent, the three are one exclusive group in which nothing starts selected.
    const auto option = [this](const char* name, const QString& caption, int top) {
        auto* button = new QRadioButton(caption, this);
        button->setObjectName(QString::fromLatin1(name));
        windowkit::setTwipsGeometryAtLeastText(button, 1440, top, 1095, 255);
        return button;
    };
    optLpt3 = option("optLpt3", QStringLiteral("LPT3 - 956"), 1200);
    optLpt2 = option("optLpt2", QStringLiteral("LPT2 - 632"), 840);
    optLpt1 = option("optLpt1", QStringLiteral("LPT1 - 888"), 480);

    connect(cmdOK, &QPushButton::clicked, this, &Form2::applyChoice);
    connect(cmdCancel, &QPushButton::clicked, this, &Form2::restoreDefault);
}

void Form2::load() {
    windowkit::placeFromWidths(this, 2.0);
    PortDefault = lblPort_ ? lblPort_->text() : QString();
    // Exact text, so " 888" or "0888" from the settings selects nothing.
    if (PortDefault == kLpt1Address) {
        optLpt1->setChecked(true);
    } else if (PortDefault == kLpt2Address) {
        optLpt2->setChecked(true);
    } else if (PortDefault == kLpt3Address) {
        optLpt3->setChecked(true);
    }
    cmdOK->setFocus();
}

void Form2::applyChoice() {
    if (lblPort_) {
        if (optLpt1->isChecked()) {
            lblPort_->setText(kLpt1Address);
        } else if (optLpt2->isChecked()) {
            lblPort_->setText(kLpt2Address);
        } else if (optLpt3->isChecked()) {
            lblPort_->setText(kLpt3Address);
        }
    }
    accept();
}

void Form2::restoreDefault() {
    if (lblPort_) {
        lblPort_->setText(PortDefault);
    }
    reject();
}

void Form2::keyPressEvent(QKeyEvent* event) {
    if (!isTypedEscape(*event)) {
        QDialog::keyPressEvent(event);
        return;
    }
    // Escape bubbles up from whichever control has the focus; only the buttons and the dialog
    // itself act on it, the option buttons leave it be.
    QWidget* focus = focusWidget();
    if (focus == nullptr || focus == this || focus == cmdOK || focus == cmdCancel) {
        hide();
    }
    event->accept();
}
