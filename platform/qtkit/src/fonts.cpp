/*
 * Builds a font from a list of families, a style hint and a fractional point size.
 */
#include "qtkit/fonts.h"

#include <QStringList>

namespace qtkit {

QFont sansFont(double points) {
    QFont font;
    font.setFamilies(QStringList{QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                                 QStringLiteral("Arimo"), QStringLiteral("Nimbus Sans"),
                                 QStringLiteral("Helvetica"), QStringLiteral("DejaVu Sans")});
    // Guides the fallback when no listed family is installed.
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    return font;
}

}  // namespace qtkit
