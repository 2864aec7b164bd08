// Form2, "Change Port Location": picks LPT1, LPT2 or LPT3 as the analyser's port.
//
// Its only effect is on the text of the main window's label lblPort, which holds the base address
// as decimal text; the main window's next refresh follows that text. At load the dialog keeps the
// label's text in PortDefault and selects the option whose address equals it exactly (none when
// it is none of the three). OK writes the selected option's address (nothing without a choice),
// Cancel writes PortDefault back, Escape on a button or the dialog hides it with no change, and
// Escape on an option button does nothing.
//
// Modeless; constructed afresh for every opening; OK, Cancel and Escape only hide it. The label is
// not owned; if it is gone, the dialog changes nothing.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <array>
#include <cstddef>

class QKeyEvent;
class QLabel;
class QPushButton;
class QRadioButton;

class Form2 : public QDialog {
    Q_OBJECT

public:
    // Lays out the dialog and runs its load: placement, PortDefault, preselection.
    explicit Form2(QLabel* lblPort, QWidget* parent = nullptr);

    static constexpr std::size_t kOptionCount = 3;

    // The label's text at load; Cancel writes it back.
    QString PortDefault;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void applyChoice();
    void restoreDefault();

private:
    void createControls();
    void load();

    QPointer<QLabel> lblPort_;
    QLabel* Label1 = nullptr;
    // LPT3, LPT2, LPT1: the rows of the option table in form2.cpp.
    std::array<QRadioButton*, kOptionCount> options_{};
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
};
