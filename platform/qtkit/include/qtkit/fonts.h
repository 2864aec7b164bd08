// The typeface of the kit's windows.
#pragma once

#include <QFont>

namespace qtkit {

// The windows' typeface at `points`. The fixed layouts were drawn for a narrow sans-serif face
// that a Linux desktop does not have; the faces after it in the list have nearly its widths, so
// the fixed-size controls still hold their captions, and Qt's own sans-serif fallback comes last.
// family() names the face the layouts were drawn for.
QFont sansFont(double points);

}  // namespace qtkit
