// "Decode as printer port": which of the file's signals are nStrobe, D0-D7, Busy and nAck. Each
// line has a list of the file's one-bit wires, set to the guess (printerassign.h) or to the
// assignment in force; D0-D7 may instead be one 8-bit vector. OK takes the choice only when it
// can be decoded, else the dialog says why and stays open.
#pragma once

#include <QDialog>
#include <array>

#include "capture/recording.h"
#include "printerassign.h"

class QComboBox;
class QLabel;

namespace scope {

class DecodeAsDialog : public QDialog {
    Q_OBJECT
public:
    // The recording must outlive the dialog.
    DecodeAsDialog(const capture::Recording& recording, const PrinterAssignment& initial,
                   QWidget* parent = nullptr);

    // What the lists say now.
    PrinterAssignment assignment() const;
    // The list of a line (by kPrinterLineNames' order), and of the data bus.
    QComboBox* lineBox(std::size_t line) const { return lines_.at(line); }
    QComboBox* busBox() const { return bus_; }

public Q_SLOTS:
    void accept() override;

private:
    void busChanged();

    const capture::Recording& recording_;
    std::array<QComboBox*, kPrinterLines> lines_{};
    QComboBox* bus_ = nullptr;
    QLabel* problem_ = nullptr;
};

}  // namespace scope
