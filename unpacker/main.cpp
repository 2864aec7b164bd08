// Trevant: opens one window over the user's home folder and ends when it is closed.
#include <QApplication>
#include <QDir>
#include <cstdio>

#include "base/status.h"
#include "frmTrevant.h"
#include "trust/trust.h"

int main(int argc, char* argv[]) {
    // First of all, before the toolkit exists: with raised rights it would load the caller's
    // plugins and read the caller's files.
    if (const base::Status may = trust::WindowMayStart("Trevant"); !may.IsOk()) {
        std::fprintf(stderr, "Trevant: %s\n", may.Message().c_str());
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Trevant"));
    unpacker::frmTrevant window(QDir::homePath());
    window.show();
    return QApplication::exec();
}
