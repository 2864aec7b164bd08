// Trevant: opens one window over the user's home folder and ends when it is closed.
#include <QApplication>
#include <QDir>

#include "frmTrevant.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Trevant"));
    unpacker::frmTrevant window(QDir::homePath());
    window.show();
    return QApplication::exec();
}
