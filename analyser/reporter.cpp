/*
 * Shows failure texts in message boxes: a modeless one that is remembered and reused while it is
 * visible, and a blocking one that lives only for its call.
 */
#include "reporter.h"

#include <QMessageBox>

namespace pinlark {

namespace {

QMessageBox* makeBox(QWidget* window, const QString& text, Qt::WindowModality modality) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, QString::fromUtf8(kProgramTitle), text,
                                QMessageBox::Ok, window);
    box->setWindowModality(modality);
    return box;
}

}  // namespace

void MessageBoxReporter::report(const QString& text) {
    if (showing()) {
        box_->setText(text);
        box_->raise();
        box_->activateWindow();
        return;
    }
    QMessageBox* box = makeBox(window_, text, Qt::NonModal);
    // Closing the box deletes it, and box_, a QPointer, then turns null, so showing() gives false
    // and the next report() opens a new box.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box_ = box;
    box->show();
}

bool MessageBoxReporter::showing() const {
    return box_ && box_->isVisible();
}

void MessageBoxReporter::reportAndWait(const QString& text) {
    QMessageBox* box = makeBox(window_, text, Qt::ApplicationModal);
    box->exec();
    delete box;
}

}  // namespace pinlark
