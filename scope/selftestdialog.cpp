/*
 * Builds the self-test dialog and turns a loopback report into a table and a sentence. Pressing
 * Run leads to runTest, which clears the old rows, hands the base and the chosen wiring to the
 * runner, and passes the result on to showReport. A std::exception from the runner ends up in the
 * summary label instead, so that label carries the opening hint, the conclusion or the reason for
 * a failure. The base is fixed when the dialog is built.
 */
#include "selftestdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <exception>

namespace scope {

namespace {

// The order is shared with the header labels in the constructor and the cells in showReport, which
// are matched by position only. kColumns must stay last, since it sizes the table and bounds the
// loop over the cells.
enum Column { kPins, kLines, kResult, kDrivenHigh, kDrivenLow, kFault, kColumns };

QString Level(bool level) {
    return level ? QStringLiteral("1") : QStringLiteral("0");
}

}  // namespace

SelfTestDialog::SelfTestDialog(Runner runner, uint16_t base, QWidget* parent)
    : QDialog(parent), runner_(std::move(runner)), base_(base) {
    setObjectName(QStringLiteral("selfTestDialog"));
    setWindowTitle(tr("Self-test of the port at %1").arg(base));

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("Loopback plug wiring:"), this));
    wiring_ = new QComboBox(this);
    wiring_->setObjectName(QStringLiteral("wiringChoice"));
    // Each entry carries its enum value as item data, which runTest casts back, so the selection
    // does not depend on list positions. Auto is added first and is therefore selected at the
    // start.
    for (const selftest::Wiring w :
         {selftest::Wiring::Auto, selftest::Wiring::A, selftest::Wiring::B}) {
        const std::string_view name = selftest::WiringName(w);
        wiring_->addItem(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                         static_cast<int>(w));
    }
    wiring_->setToolTip(
        tr("A: pins 2-15, 3-13, 4-12, 5-10, 6-11. B: pins 1-13, 2-15, 16-10, 17-11, 14-12. "
           "auto finds which one is plugged in."));
    top->addWidget(wiring_);
    auto* run = new QPushButton(tr("&Run"), this);
    run->setObjectName(QStringLiteral("runSelfTest"));
    connect(run, &QPushButton::clicked, this, &SelfTestDialog::runTest);
    top->addWidget(run);
    top->addStretch(1);

    table_ = new QTableWidget(0, kColumns, this);
    table_->setObjectName(QStringLiteral("selfTestTable"));
    table_->setHorizontalHeaderLabels({tr("Pins"), tr("Lines"), tr("Result"), tr("Wrote 1, read"),
                                       tr("Wrote 0, read"), tr("Fault")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setStretchLastSection(true);

    summary_ = new QLabel(tr("Plug the loopback plug into the port and press Run."), this);
    summary_->setObjectName(QStringLiteral("selfTestSummary"));
    summary_->setWordWrap(true);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so the button box emits rejected for it.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(table_, 1);
    layout->addWidget(summary_);
    layout->addWidget(buttons);
    resize(640, 320);
}

// The runner is called directly, so its report is on screen before this returns. An empty runner
// throws std::bad_function_call, which is caught below like a port failure.
void SelfTestDialog::runTest() {
    const auto wiring = static_cast<selftest::Wiring>(wiring_->currentData().toInt());
    // Cleared before the run, so a test that throws does not leave the previous report's rows
    // beside its error.
    table_->setRowCount(0);
    try {
        showReport(runner_(base_, wiring));
    } catch (const std::exception& e) {
        summary_->setText(tr("The port could not be tested: %1").arg(QString::fromUtf8(e.what())));
    }
}

void SelfTestDialog::showReport(const selftest::Report& report) {
    table_->setRowCount(static_cast<int>(report.pairs.size()));
    int row = 0;
    for (const selftest::PairResult& pair : report.pairs) {
        // Filled in Column order.
        const QString cells[kColumns] = {
            QStringLiteral("%1-%2").arg(pair.wire.out).arg(pair.wire.in),
            QStringLiteral("%1 \u2192 %2")
                .arg(QString::fromUtf8(pair.outName.data(),
                                       static_cast<qsizetype>(pair.outName.size())),
                     QString::fromUtf8(pair.inName.data(),
                                       static_cast<qsizetype>(pair.inName.size()))),
            pair.Passed() ? tr("pass") : tr("FAIL"),
            Level(pair.walkingOne.read),
            Level(pair.walkingZero.read),
            QString::fromStdString(selftest::FaultText(pair)),
        };
        for (int column = 0; column < kColumns; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            // A failed pair turns its whole row red, not just the result cell.
            if (!pair.Passed()) {
                item->setForeground(Qt::red);
            }
            // The table takes ownership of the item.
            table_->setItem(row, column, item);
        }
        ++row;
    }
    table_->resizeColumnsToContents();
    QString summary = QString::fromStdString(selftest::Summary(report)).trimmed();
    if (report.wiring) {
        const std::string_view name = selftest::WiringName(*report.wiring);
        // All three arguments are filled in by one call, so a percent sign inside the summary is
        // not taken for a placeholder. Without a wiring in the report the summary stands alone.
        summary = tr("Wiring %1%2. %3")
                      .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                           report.asked == selftest::Wiring::Auto ? tr(" (detected)") : QString(),
                           summary);
    }
    summary_->setText(summary);
}

}  // namespace scope
