// Port > Self-test: runs the loopback self-test and shows one row per pin pair, with what was
// written and read and the fault, and the conclusion below. The test itself is the selftest
// library's; the dialog only asks for the wiring and lays the report out.
#pragma once

#include <QDialog>
#include <functional>

#include "selftest/selftest.h"

class QComboBox;
class QLabel;
class QTableWidget;

namespace scope {

class SelfTestDialog : public QDialog {
    Q_OBJECT
public:
    // Runs the test; throws (portio::PortError or another std::exception) with a sentence for the
    // user when the port cannot be tested.
    using Runner = std::function<selftest::Report(uint16_t base, selftest::Wiring wiring)>;

    SelfTestDialog(Runner runner, uint16_t base, QWidget* parent = nullptr);

    // Runs the test with the chosen wiring and shows its report, or the reason it could not run.
    void runTest();
    void showReport(const selftest::Report& report);

private:
    Runner runner_;
    uint16_t base_;
    QComboBox* wiring_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* summary_ = nullptr;
};

}  // namespace scope
