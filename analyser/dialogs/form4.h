// Form4, "Enter A Binary Number": the user types the whole data byte as a decimal number.
//
// Flow: txtNumber -> isAcceptedNumberEntry() (numberentry.h) -> writeData (the main window's data
// port) -> hide. A refused text, or a write that throws, shows the dialog's one message and leaves
// the text selected for retyping. Escape, Cancel and the dialog's own Escape write nothing.
//
// Modeless; the main window constructs a fresh instance for every opening (so the text box starts
// empty) and deletes the previous one. OK, Cancel and Escape only hide the dialog.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

#include "message.h"

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

class Form4 : public QDialog {
    Q_OBJECT

public:
    // `writeData` receives the accepted text unchanged (the data port object converts it) and
    // throws a std::exception when the write fails. The constructor lays out and places the dialog.
    explicit Form4(std::function<void(const QString&)> writeData, QWidget* parent = nullptr);

    // The text of the dialog's one message.
    static QString refusalMessage();

    // Replaces the message box, for tests that must not block on a modal box.
    void setMessageReporter(pinlark::MessageReporter reporter);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void acceptEntry();

private:
    void createControls();
    void load();
    void refuseEntry(const QString& text);

    std::function<void(const QString&)> writeData_;
    pinlark::MessageReporter report_;
    QLabel* Label1 = nullptr;
    QLineEdit* txtNumber = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
};
