#include "pinlarkicon.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace pinlark {

namespace {

// All drawing happens on a 32 by 32 grid; other sizes scale it.
constexpr double kGrid = 32.0;

void drawConnector(QPainter& p) {
    // The metal flange around the plug.
    p.setPen(QPen(QColor(70, 70, 78), 1.0));
    p.setBrush(QColor(196, 198, 204));
    p.drawRoundedRect(QRectF(0.5, 6.5, 31.0, 19.0), 3.0, 3.0);

    // The D-shaped insert, wider at the top row of thirteen pins than at the bottom row of twelve.
    QPainterPath insert;
    insert.addPolygon(QPolygonF{QPointF(1.5, 9.5), QPointF(30.5, 9.5), QPointF(28.0, 22.5),
                                QPointF(4.0, 22.5), QPointF(1.5, 9.5)});
    p.setPen(QPen(QColor(20, 20, 24), 1.0));
    p.setBrush(QColor(38, 40, 52));
    p.drawPath(insert);

    // Pins 1 to 13 on top, 14 to 25 below, one pixel each with a pixel between them at the design
    // size so they stay apart. The data pins 2 to 9 are lit, as the analyser lights a set line.
    p.setPen(Qt::NoPen);
    const QColor gold(222, 184, 74);
    const QColor lit(40, 220, 60);
    for (int i = 0; i < 13; ++i) {
        const int pin = i + 1;
        p.setBrush(pin >= 2 && pin <= 9 ? lit : gold);
        p.drawRect(QRectF(3.0 + 2.0 * i, 12.0, 1.0, 1.0));
    }
    p.setBrush(gold);
    for (int i = 0; i < 12; ++i) {
        p.drawRect(QRectF(4.0 + 2.0 * i, 18.0, 1.0, 1.0));
    }
}

}  // namespace

QPixmap pinlarkPixmap(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / kGrid, size / kGrid);
    drawConnector(painter);
    return pixmap;
}

QIcon pinlarkIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64}) {
        icon.addPixmap(pinlarkPixmap(size));
    }
    return icon;
}

}  // namespace pinlark
