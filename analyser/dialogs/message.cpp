/*
 * Shows program messages in a box on the stack, which exec() keeps alive until the user closes it.
 */
#include "message.h"

#include <QMessageBox>

namespace pinlark {

QString programTitle() {
    return QStringLiteral("Pinlark v1.0");
}

void showProgramMessage(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, programTitle(), text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("programMessage"));
    box.exec();
}

}  // namespace pinlark
