#include "pinscopeicon.h"

#include <QPainter>
#include <QPainterPath>

namespace scope {

namespace {

// All drawing happens on a 32 by 32 grid; other sizes scale it.
constexpr double kGrid = 32.0;

}  // namespace

QPixmap pinscopePixmap(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / kGrid, size / kGrid);
    // A screen with two traces: a clock and a data line, as the timing diagram shows them.
    p.setPen(QPen(QColor(70, 70, 78), 1.0));
    p.setBrush(QColor(0x10, 0x16, 0x20));
    p.drawRoundedRect(QRectF(1.5, 3.5, 29.0, 25.0), 3.0, 3.0);
    QPen trace(QColor(0x30, 0xe0, 0x60), 2.0);
    trace.setJoinStyle(Qt::MiterJoin);
    p.setPen(trace);
    p.setBrush(Qt::NoBrush);
    QPainterPath clock;
    clock.moveTo(4, 15);
    for (int period = 0; period < 3; ++period) {
        const double x = 4 + 8 * period;
        clock.lineTo(x + 4, 15);
        clock.lineTo(x + 4, 8);
        clock.lineTo(x + 8, 8);
        clock.lineTo(x + 8, 15);
    }
    p.drawPath(clock);
    QPainterPath data;
    data.moveTo(4, 24);
    data.lineTo(14, 24);
    data.lineTo(14, 19);
    data.lineTo(24, 19);
    data.lineTo(24, 24);
    data.lineTo(28, 24);
    p.setPen(QPen(QColor(0xff, 0xc8, 0x30), 2.0));
    p.drawPath(data);
    return pixmap;
}

QIcon pinscopeIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64}) {
        icon.addPixmap(pinscopePixmap(size));
    }
    return icon;
}

}  // namespace scope
