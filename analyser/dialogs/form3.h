// Form3, "Parallel Port Pin Readout": a fixed table of the 25 pins of the port's DB-25 connector.
//
// Reads and changes nothing. OK, Enter (OK is the default button) and Escape hide it. Modeless;
// constructed afresh for every opening.
#pragma once

#include <QDialog>
#include <QString>

class QKeyEvent;
class QPushButton;

class Form3 : public QDialog {
    Q_OBJECT

public:
    // Lays out the window and places it.
    explicit Form3(QWidget* parent = nullptr);

    // The caption of the label of `pin` (1 to 25), blanks and all; empty for any other number.
    static QString pinCaption(int pin);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void createControls();
    void load();

    QPushButton* cmdOK = nullptr;
};
