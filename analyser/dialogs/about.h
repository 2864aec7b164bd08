// About, "About Pinlark v1.0": the program's icon, name and one notice line.
//
// Shown modal (exec()). OK unloads the window: it closes and deletes itself once exec() has
// returned, so a holder keeps it in a QPointer. Escape only hides it, ending exec() and leaving
// the window loaded. OK is not a default button; Enter presses it because it has the focus.
#pragma once

#include <QDialog>

class QKeyEvent;
class QPushButton;

class About : public QDialog {
    Q_OBJECT

public:
    // Lays out the window and places it.
    explicit About(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void unload();

private:
    void createControls();
    void load();

    QPushButton* cmdOK = nullptr;
};
