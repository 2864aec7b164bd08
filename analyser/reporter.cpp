#include "reporter.h"

#include <QMessageBox>

namespace pinlark {

namespace {

QMessageBox* makeBox(QWidget* window, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, QString::fromUtf8(kProgramTitle), text,
                                QMessageBox::Ok, window);
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

}  // namespace

void MessageBoxReporter::report(const QString& text) {
    QMessageBox* box = makeBox(window_, text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box_ = box;
    box->show();
}

bool MessageBoxReporter::showing() const {
    return box_ && box_->isVisible();
}

void MessageBoxReporter::reportAndWait(const QString& text) {
    QMessageBox* box = makeBox(window_, text);
    box->exec();
    delete box;
}

}  // namespace pinlark
