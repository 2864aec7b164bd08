// pinscope's icon, drawn in code so the window and the desktop's icon theme show one picture.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace scope {

// The icon at size x size pixels.
QPixmap pinscopePixmap(int size);
QIcon pinscopeIcon();

}  // namespace scope
