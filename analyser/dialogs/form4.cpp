#include "form4.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <exception>
#include <utility>

#include "keys.h"
#include "numberentry.h"
#include "windowkit.h"

using namespace pinlark;

Form4::Form4(std::function<void(const QString&)> writeData, QWidget* parent)
    : QDialog(parent, windowkit::noControlBoxFlags()),
      writeData_(std::move(writeData)),
      report_(showProgramMessage) {
    createControls();
    load();
}

QString Form4::refusalMessage() {
    return QStringLiteral(
        "The number you entered was either larger than 255 or smaller than 0, that is not "
        "allowed.  Please try again.");
}

void Form4::setMessageReporter(MessageReporter reporter) {
    report_ = std::move(reporter);
}

void Form4::createControls() {
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Enter A Binary Number"));
    setFont(qtkit::sansFont(9.75));
    windowkit::setClientSize(this, 4755, 1320, false);

    Label1 = new QLabel(QStringLiteral("Enter Your Number (0-255):"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    windowkit::setAutoSizedLabel(Label1, 120, 480);

    // Created in the focus order: text box, OK, Cancel.
    txtNumber = new QLineEdit(this);
    txtNumber->setObjectName(QStringLiteral("txtNumber"));
    txtNumber->setFont(qtkit::sansFont(8.25));
    // Holds for pasted text too: QLineEdit cuts any insertion at the limit.
    txtNumber->setMaxLength(3);
    windowkit::setTwipsGeometry(txtNumber, 2640, 480, 735, 285);

    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setFont(qtkit::sansFont(8.25));
    cmdOK->setDefault(true);
    windowkit::setTwipsGeometry(cmdOK, 3600, 240, 975, 375);

    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setFont(qtkit::sansFont(8.25));
    windowkit::setTwipsGeometry(cmdCancel, 3600, 720, 975, 375);

    connect(cmdOK, &QPushButton::clicked, this, &Form4::acceptEntry);
    // Escape reaches the dialog from the text box and either button alike (keyPressEvent), and
    // reject() hides the dialog without writing, which is what Escape and Cancel both mean here.
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void Form4::keyPressEvent(QKeyEvent* event) {
    // QDialog would take only a bare Escape; Shift+Escape types the same character.
    if (isTypedEscape(*event)) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Form4::load() {
    windowkit::placeFromWidths(this, 2.0);
    txtNumber->setFocus();
}

void Form4::acceptEntry() {
    const QString text = txtNumber->text();
    if (!isAcceptedNumberEntry(text.toStdString())) {
        refuseEntry(text);
        return;
    }
    try {
        writeData_(text);
    } catch (...) {
        // A refused write is one more entry that did not take; the data register keeps its value.
        refuseEntry(text);
        return;
    }
    accept();
}

void Form4::refuseEntry(const QString& text) {
    report_(this, refusalMessage());
    txtNumber->setFocus();
    txtNumber->setSelection(0, static_cast<int>(text.size()));
}
