/*
 * Fills a fixed window with two columns of pin captions, pins 1 to 13 on the left and 14 to 25 on
 * the right. The constructor runs createControls() before load(), which needs cmdOK to exist.
 * Every pin label takes its text from pinCaption(), so the table and outside callers read the same
 * strings. OK ends in accept() and a typed Escape in reject(); both only hide the window.
 */
#include "form3.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <array>

#include "keys.h"
#include "windowkit.h"

using namespace pinlark;

namespace {

// Entry 0 is pin 1, so the order of the rows is the lookup key. Pins 10 to 13 have five blanks
// before the dash where 1 to 9 have seven, to make up for the second digit.
constexpr std::array<const char*, 25> kPinCaptions = {
    "1       -    Strobe    ",
    "2       -    Binary Number 1",
    "3       -    Binary Number 2",
    "4       -    Binary Number 4",
    "5       -    Binary Number 8",
    "6       -    Binary Number 16",
    "7       -    Binary Number 32",
    "8       -    Binary Number 64",
    "9       -    Binary Number 128",
    "10     -    Ack",
    "11     -    Busy",
    "12     -    Paper Out",
    "13     -    Select",
    "14       -    LF",
    "15       -    I/O Error",
    "16       -    Init",
    "17       -    S/D",
    "18       -    Ground",
    "19       -    Ground",
    "20       -    Ground",
    "21       -    Ground",
    "22       -    Ground",
    "23       -    Ground",
    "24       -    Ground",
    "25       -    Ground",
};

const QString kColumnHead = QStringLiteral("Pin         Description");

}  // namespace

Form3::Form3(QWidget* parent) : QDialog(parent, windowkit::noControlBoxFlags()) {
    createControls();
    load();
}

QString Form3::pinCaption(int pin) {
    // Checked before the subtraction below: pin 0 would give -1, which as std::size_t is a huge
    // index.
    if (pin < 1 || pin > static_cast<int>(kPinCaptions.size())) {
        return {};
    }
    return QString::fromLatin1(kPinCaptions[static_cast<std::size_t>(pin - 1)]);
}

void Form3::createControls() {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Parallel Port Pin Readout"));
    setFont(qtkit::sansFont(9.75));
    windowkit::setClientSize(this, 5040, 4770, false);

    const auto label = [this](const QString& name, const QString& caption, int left, int top) {
        auto* l = new QLabel(caption, this);
        l->setObjectName(name);
        // Plain text keeps the runs of blanks that line the descriptions up.
        l->setTextFormat(Qt::PlainText);
        windowkit::setAutoSizedLabel(l, left, top);
        return l;
    };
    const auto head = [&](const QString& name, int left, int top) {
        QLabel* l = label(name, kColumnHead, left, top);
        QFont underlined = l->font();
        underlined.setUnderline(true);
        l->setFont(underlined);
        // label() sized the text before it was underlined, so the size is taken again with the
        // final font.
        l->adjustSize();
    };

    label(QStringLiteral("lblTopRow"), QStringLiteral("Top Row:"), 360, 240);
    head(QStringLiteral("lblTopHead"), 120, 720);
    for (int pin = 1; pin <= 13; ++pin) {
        // Rows are 240 twips apart: pin 1 sits at 1080 and pin 13 at 1080 + 240 * 12 = 3960, above
        // the OK button at 4320.
        label(QStringLiteral("lblPin%1").arg(pin), pinCaption(pin), 120, 1080 + 240 * (pin - 1));
    }
    label(QStringLiteral("lblBottomRow"), QStringLiteral("Bottom Row:"), 3360, 360);
    head(QStringLiteral("lblBottomHead"), 3120, 840);
    for (int pin = 14; pin <= 25; ++pin) {
        // Counts from pin 14, so that one sits at 1200 and pin 25 at 1200 + 240 * 11 = 3840.
        label(QStringLiteral("lblPin%1").arg(pin), pinCaption(pin), 3120, 1200 + 240 * (pin - 14));
    }

    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setFont(qtkit::sansFont(8.25));
    cmdOK->setDefault(true);
    windowkit::setTwipsGeometry(cmdOK, 120, 4320, 4695, 375);
    // OK hides; so does Escape (keyPressEvent).
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
}

void Form3::keyPressEvent(QKeyEvent* event) {
    // QDialog would take only a bare Escape; Shift+Escape types the same character.
    if (isTypedEscape(*event)) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Form3::load() {
    windowkit::placeFromWidths(this, 3.5);
    // The window is not shown yet; Qt remembers the choice and gives OK the focus once the window
    // becomes active.
    cmdOK->setFocus();
}
