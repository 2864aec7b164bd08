// What the window tests do to the waveform and look for in a grabbed picture of it.
#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMouseEvent>
#include <QtTest>

#include "capturer.h"
#include "lanes.h"
#include "livetrace.h"

namespace scopetest {

// How many pixels of a colour a column holds within a row.
inline int PixelsInColumn(const QImage& image, int x, const scope::RowPlace& place,
                          const QColor& colour) {
    int count = 0;
    for (int y = place.top; y < place.top + place.height; ++y) {
        count += image.pixelColor(x, y) == colour ? 1 : 0;
    }
    return count;
}

// A press at one point, moves with the left button held, and the release at another.
inline void Drag(QWidget* widget, QPoint from, QPoint to) {
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    // QTest's own move carries no pressed button; a drag does.
    for (int step = 1; step <= 4; ++step) {
        const QPointF at = from + (to - from) * step / 4.0;
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }
    QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
}

// No port: a window given this is only shown files, and a capture started in it ends at once.
class NoCapturer : public scope::Capturer {
public:
    std::string CheckTrigger(const std::string&) override { return {}; }
    void Start(const scope::CaptureChoice&, scope::LiveTrace& into) override {
        into.End("no port in this test");
    }
    void Stop() override {}
    bool Running() const override { return false; }
};

}  // namespace scopetest
