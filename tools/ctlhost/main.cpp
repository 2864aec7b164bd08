// ctlhost: creates a registered control, shows it in design mode and lets a person try its
// properties, methods, property frame and saved state.
#include <QApplication>
#include <cstdio>

#include "HostWindow.h"
#include "base/status.h"
#include "trust/trust.h"

int main(int argc, char** argv) {
    // First of all, before the toolkit exists: with raised rights it would load the caller's
    // plugins and read the caller's files.
    if (const base::Status may = trust::WindowMayStart("ctlhost"); !may.IsOk()) {
        std::fprintf(stderr, "ctlhost: %s\n", may.Message().c_str());
        return 1;
    }
    QApplication app(argc, argv);
    HostWindow window;
    window.show();
    return QApplication::exec();
}
