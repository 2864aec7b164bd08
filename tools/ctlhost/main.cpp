// ctlhost: creates a registered control, shows it in design mode and lets a person try its
// properties, methods, property frame and saved state.
#include <QApplication>

#include "HostWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    HostWindow window;
    window.show();
    return QApplication::exec();
}
