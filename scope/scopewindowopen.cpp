// The window's files coming in: read beside the window's thread, then shown, and decoded as a
// printer port by the assignment the user chose or the file's header holds.
#include <QFileInfo>
#include <QProgressBar>
#include <QStatusBar>
#include <algorithm>

#include "bytelistmodel.h"
#include "capture/vcd.h"
#include "decodeasdialog.h"
#include "fileloader.h"
#include "judging.h"
#include "scopewindow.h"
#include "waveformview.h"

namespace scope {

// Asks the loader itself, so there is no second flag to keep in step with it; decodeAsPrinter()
// refuses to start while this holds.
bool ScopeWindow::isReading() const {
    return loader_->busy();
}

// True means only that the reading has begun: whether the file was good is settled later, in
// showLoaded().
bool ScopeWindow::beginOpen(const QString& path) {
    // capturing_ is tested first, so during a capture the loader is not even started.
    if (capturing_ || !loader_->start(path)) {
        return false;
    }
    readProgress_->setValue(0);
    readProgress_->show();
    statusBar()->showMessage(tr("Reading %1...").arg(QFileInfo(path).fileName()));
    updateActions();
    return true;
}

// The progress bar and the message are left alone here; readingEnded() clears both.
void ScopeWindow::cancelReading() {
    loader_->cancel();
}

void ScopeWindow::readingEnded(const std::shared_ptr<LoadedFile>& loaded) {
    // Tidied before the outcome is looked at, so a cancelled, a failed and a good reading leave
    // the same idle window.
    readProgress_->hide();
    statusBar()->clearMessage();
    updateActions();
    if (loaded->cancelled) {
        // For a while only: the message hides the cursors' fields.
        statusBar()->showMessage(tr("Reading %1 was cancelled; the recording shown before stays.")
                                     .arg(QFileInfo(loaded->path).fileName()),
                                 kNoticeMs);
        return;
    }
    showLoaded(*loaded);
}

// On false the recording shown before is untouched, since nothing is assigned until both checks
// have passed. On true the contents have been moved out of `loaded`, so a caller must not read its
// trace or recording afterwards.
bool ScopeWindow::showLoaded(LoadedFile& loaded) {
    if (loaded.cancelled) {
        return false;
    }
    if (!loaded.error.isEmpty()) {
        report_(tr("Cannot open the file"),
                loaded.error +
                    tr("\n\nOpen a VCD file, such as one that portio capture, this window or a "
                       "logic-analyser tool wrote."));
        return false;
    }
    const QString path = loaded.path;
    // foreign_ says which of trace_ and recording_ is the one shown; decoding, saving and the
    // warning below all choose by it.
    foreign_ = !loaded.asTrace;
    trace_ = std::move(loaded.trace);
    recording_ = std::move(loaded.recording);
    setWindowTitle(QFileInfo(path).fileName() + QStringLiteral(" - pinscope"));
    currentFile_ = path;
    unsaved_ = false;
    // The last file's assignment names that file's signals. It has to go before
    // applySavedAssignment(), which may set a new one.
    assignment_.reset();
    showTrace();
    applySavedAssignment();
    // A warning comes after the file is shown and does not undo it: the result is still true.
    const std::string& warning = foreign_ ? recording_.warning : trace_.warning;
    if (!warning.empty()) {
        report_((foreign_ ? recording_.cut : trace_.cut) ? tr("The file was cut")
                                                         : tr("Not every gap is shaded"),
                QString::fromStdString(warning));
    }
    return true;
}

// The reference returned is either the window's own recording_ or `converted`, filled here from
// the trace. The caller must therefore keep `converted` alive for as long as it uses the result.
const capture::Recording& ScopeWindow::decodingSource(capture::Recording& converted) const {
    if (foreign_) {
        return recording_;
    }
    converted = capture::RecordingOf(trace_);
    return converted;
}

DecodeAsDialog* ScopeWindow::decodeAsDialog() const {
    return decodeAs_;
}

void ScopeWindow::decodeAsPrinter() {
    if (!hasTrace_ || capturing_ || isReading()) {
        return;
    }
    // Deleting null does nothing, so the first call passes here too.
    delete decodeAs_;
    // The dialog reads the signals it lists until it closes; a reading or a capture cannot
    // replace them meanwhile (it is modal), and the copy of a Trace's lives with it.
    auto converted = std::make_shared<capture::Recording>();
    const capture::Recording& source = decodingSource(*converted);
    // The guess stands in only until an assignment has been applied to this file; after that the
    // dialog starts from the one in use.
    decodeAs_ = new DecodeAsDialog(source, assignment_.value_or(GuessAssignment(source)), this);
    decodeAs_->setAttribute(Qt::WA_DeleteOnClose);
    // The lambda holds `converted` by value, and the connection ends with the dialog: that is what
    // keeps the copied signals alive while they are listed.
    connect(decodeAs_, &QDialog::accepted, this, [this, converted] {
        if (decodeAs_ != nullptr) {
            applyPrinterAssignment(decodeAs_->assignment());
        }
    });
    // open() returns at once, so the choice arrives through the accepted signal above.
    decodeAs_->open();
}

bool ScopeWindow::applyPrinterAssignment(const PrinterAssignment& assignment) {
    capture::Recording converted;
    const capture::Recording& source = decodingSource(converted);
    // Checked before anything changes: a refused assignment leaves the comments, assignment_ and
    // the view's decoding as they were.
    if (const base::Status fits = CheckAssignment(source, assignment); !fits.IsOk()) {
        report_(tr("Cannot decode as a printer port"), QString::fromStdString(fits.Message()));
        return false;
    }
    // A Trace's recording is on nanoseconds: the file's own tick and interval judge it.
    PrinterDecoding decoding = DecodeAssigned(
        source, assignment, foreign_ ? std::nullopt : std::optional(ResolutionOf(trace_)));
    // One assignment a file: a new one replaces the comment of the last.
    const std::string comment = AssignmentComment(source, assignment);
    // The same list applySavedAssignment() searches, held by reference so that the edit below
    // reaches the recording itself.
    std::vector<std::string>& comments = shownComments();
    const auto old = std::find_if(comments.begin(), comments.end(),
                                  [](const std::string& c) { return IsAssignmentComment(c); });
    if (old == comments.end()) {
        comments.push_back(comment);
    } else {
        *old = comment;
    }
    assignment_ = assignment;
    view_->setPrinterDecoding(std::move(decoding));
    updateByteList();
    return true;
}

void ScopeWindow::applySavedAssignment() {
    const std::vector<std::string>& comments = shownComments();
    const auto saved = std::find_if(comments.begin(), comments.end(),
                                    [](const std::string& c) { return IsAssignmentComment(c); });
    if (saved == comments.end()) {
        return;
    }
    capture::Recording converted;
    // Parsed against this file's own signals, so a comment that does not fit them ends in a report
    // while the recording stays open.
    const base::Result<PrinterAssignment> assignment =
        ParseAssignmentComment(decodingSource(converted), *saved);
    if (!assignment.IsOk()) {
        report_(tr("The printer assignment is not used"),
                tr("The file's header says which signals are the printer port's lines, but %1. "
                   "Choose them again with Decode > Decode as Printer Port.")
                    .arg(QString::fromStdString(assignment.Message())));
        return;
    }
    // Takes the same way as a choice in the dialog, checks included; the comment found above is
    // replaced there, not added a second time.
    applyPrinterAssignment(assignment.Value());
}

}  // namespace scope
