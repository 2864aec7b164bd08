#include "form2.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <array>

#include "keys.h"
#include "windowkit.h"

using namespace pinlark;

namespace {

struct PortOption {
    const char* name;     // objectName
    const char* caption;  // the option's text, which names the address it sets
    const char* address;  // the label's text when the option is chosen
    int top;              // twips
};

// In the focus order; each option sits on its own row, LPT1 at the top.
constexpr std::array<PortOption, Form2::kOptionCount> kOptions = {{
    {"optLpt3", "LPT3 - 956", "956", 1200},
    {"optLpt2", "LPT2 - 632", "632", 840},
    {"optLpt1", "LPT1 - 888", "888", 480},
}};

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
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
        auto* button = new QRadioButton(QString::fromLatin1(kOptions[i].caption), this);
        button->setObjectName(QString::fromLatin1(kOptions[i].name));
        windowkit::setTwipsGeometryAtLeastText(button, 1440, kOptions[i].top, 1095, 255);
        options_[i] = button;
    }

    connect(cmdOK, &QPushButton::clicked, this, &Form2::applyChoice);
    connect(cmdCancel, &QPushButton::clicked, this, &Form2::restoreDefault);
}

void Form2::load() {
    windowkit::placeFromWidths(this, 2.0);
    PortDefault = lblPort_ ? lblPort_->text() : QString();
    // Exact text, so " 888" or "0888" from the settings selects nothing.
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
        if (PortDefault == QLatin1String(kOptions[i].address)) {
            options_[i]->setChecked(true);
        }
    }
    cmdOK->setFocus();
}

void Form2::applyChoice() {
    if (lblPort_) {
        for (std::size_t i = 0; i < kOptions.size(); ++i) {
            if (options_[i]->isChecked()) {
                lblPort_->setText(QString::fromLatin1(kOptions[i].address));
            }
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
