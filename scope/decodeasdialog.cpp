/*
 * Builds a form of combo boxes over a recording's signals and reads it back as a
 * PrinterAssignment. An entry shows a signal's name but carries its index in recording.signals as
 * item data, or kNone, so the boxes themselves hold the choice and assignment() works it out
 * afresh on each call. A vector chosen for the bus disables the data lines' boxes and makes
 * assignment() skip them. accept() puts the result to CheckAssignment before it lets the dialog
 * close.
 */
#include "decodeasdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace scope {

namespace {

// A list's entry for "no signal".
constexpr int kNone = -1;

bool IsData(std::size_t line) {
    return line >= kFirstDataLine && line < kFirstDataLine + 8;
}

// Needs a current entry: without one currentData() is invalid and toInt() gives 0, which is signal
// 0, not "none". The boxes here get their kNone entry first, so they have one from the start.
std::optional<std::size_t> Chosen(const QComboBox* box) {
    const int signal = box->currentData().toInt();
    return signal == kNone ? std::nullopt : std::optional<std::size_t>(signal);
}

// A signal the box does not list, such as a wire looked for in the bus box, falls back to entry 0,
// which is kNone in the boxes built here.
void Choose(QComboBox* box, std::optional<std::size_t> signal) {
    const int at = box->findData(signal ? static_cast<int>(*signal) : kNone);
    box->setCurrentIndex(at < 0 ? 0 : at);
}

}  // namespace

DecodeAsDialog::DecodeAsDialog(const capture::Recording& recording,
                               const PrinterAssignment& initial, QWidget* parent)
    : QDialog(parent), recording_(recording) {
    setObjectName(QStringLiteral("decodeAsDialog"));
    setWindowTitle(tr("Decode as printer port"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        tr("Which signal is each line of the printer port? Levels are the pins': nStrobe low "
           "strobes a byte, Busy high is busy, nAck low acknowledges. Busy and nAck may be left "
           "out; the checks that need them are then not made."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    bus_ = new QComboBox(this);
    bus_->setObjectName(QStringLiteral("dataBusBox"));
    bus_->addItem(tr("(eight lines D0 to D7)"), kNone);
    for (std::size_t s = 0; s < recording.signals.size(); ++s) {
        const capture::Track& track = recording.signals[s];
        if (track.kind == capture::SignalKind::Vector && track.width == 8) {
            bus_->addItem(QString::fromStdString(track.name), static_cast<int>(s));
        }
    }
    // Only a file with an 8-bit vector offers it.
    if (bus_->count() > 1) {
        form->addRow(tr("Data bus"), bus_);
    } else {
        // Hidden, the box stays on kNone, so Chosen(bus_) is empty and the eight line boxes remain
        // in use.
        bus_->hide();
    }
    for (std::size_t line = 0; line < kPrinterLines; ++line) {
        auto* box = new QComboBox(this);
        const QString name =
            QString::fromUtf8(kPrinterLineNames.at(line).data(),
                              static_cast<qsizetype>(kPrinterLineNames[line].size()));
        box->setObjectName(QStringLiteral("lineBox_") + name);
        box->addItem(tr("(none)"), kNone);
        for (std::size_t s = 0; s < recording.signals.size(); ++s) {
            if (recording.signals[s].kind == capture::SignalKind::Wire) {
                box->addItem(QString::fromStdString(recording.signals[s].name),
                             static_cast<int>(s));
            }
        }
        // Only after the entries are in, since findData searches them.
        Choose(box, initial.lines.at(line));
        form->addRow(name, box);
        lines_.at(line) = box;
    }
    Choose(bus_, initial.dataBus);
    // Connected after the first choice, so busChanged() runs once, by the call below. That call is
    // needed even when the choice left entry 0 current, and must follow the loop above, as it uses
    // the boxes in lines_.
    connect(bus_, &QComboBox::currentIndexChanged, this, [this] { busChanged(); });
    busChanged();

    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("assignmentProblem"));
    problem_->setWordWrap(true);
    problem_->setStyleSheet(QStringLiteral("color: #c00000"));
    layout->addWidget(problem_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("decodeAsButtons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &DecodeAsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DecodeAsDialog::reject);
    layout->addWidget(buttons);
}

void DecodeAsDialog::busChanged() {
    // The bus stands for the eight data lines.
    const bool onBus = Chosen(bus_).has_value();
    for (std::size_t line = kFirstDataLine; line < kFirstDataLine + 8; ++line) {
        lines_.at(line)->setEnabled(!onBus);
    }
}

PrinterAssignment DecodeAsDialog::assignment() const {
    PrinterAssignment assignment;
    assignment.dataBus = Chosen(bus_);
    for (std::size_t line = 0; line < kPrinterLines; ++line) {
        // A disabled data box keeps its selection, so it is passed over here and its line left
        // empty. Setting the bus back to kNone brings the old D0 to D7 choices into force again.
        if (!(IsData(line) && assignment.dataBus)) {
            assignment.lines.at(line) = Chosen(lines_.at(line));
        }
    }
    return assignment;
}

void DecodeAsDialog::accept() {
    if (const base::Status fits = CheckAssignment(recording_, assignment()); !fits.IsOk()) {
        problem_->setText(QString::fromStdString(fits.Message()));
        return;
    }
    QDialog::accept();
}

}  // namespace scope
