// The program's icon: the DB-25 connector of the printer port, drawn at run time so that no image
// file has to travel with the program. Needs a QGuiApplication.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace pinlark {

// The icon in the sizes the desktop asks for (16 to 64 pixels; 32 is the design size).
QIcon pinlarkIcon();

// One rendering of the icon, `size` pixels square, on a transparent background.
QPixmap pinlarkPixmap(int size);

}  // namespace pinlark

// Also reachable without the namespace, as the main window uses it.
using pinlark::pinlarkIcon;
