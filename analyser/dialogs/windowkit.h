// Small helpers the secondary windows share: geometry in twips, window decorations and the opening
// place. Internal to this folder; the typeface and the twips conversion are the kit's (qtkit).
#pragma once

#include <QFont>

#include <QString>
#include <Qt>
#include "qtkit/fonts.h"

class QLabel;
class QWidget;

namespace pinlark::windowkit {

// Puts a control at a place and size given in twips within its window.
void setTwipsGeometry(QWidget* control, int left, int top, int width, int height);

// Puts an auto-sized label at a place in twips and sizes it to its text.
void setAutoSizedLabel(QLabel* label, int left, int top);

// A label of given size that still shows its whole caption: the layouts were measured with a
// narrower face than the one a desktop may fall back to, so a control grows to its text but never
// shrinks below its size.
void setTwipsGeometryAtLeastText(QWidget* control, int left, int top, int width, int height);

// Window flags for a window with a title bar and no control box (no close box, no system menu)
// and no minimise or maximise box.
Qt::WindowFlags noControlBoxFlags();

// Sizes the window's client area in twips; `fixed` gives it a fixed border.
void setClientSize(QWidget* window, int width, int height, bool fixed);

// Opens the window at placeOnScreen() on its screen (placeFromWidths(), moved onto the screen when
// the window would lie outside it), using its outer size as far as the window system knows it when
// this runs.
void placeFromWidths(QWidget* window, double topDivisor);

}  // namespace pinlark::windowkit
