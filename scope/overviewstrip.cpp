/*
 * Draws the whole recording as one row of shaded columns and turns a click or drag into a new
 * centre for the waveform. It keeps no picture or position of its own: each paint counts the
 * changes again and derives the frame from the view's time view. A mouse move changes that time
 * view and asks the view to repaint, and the view's painted signal then repaints the strip.
 */
#include "overviewstrip.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "overview.h"
#include "waveformview.h"

namespace scope {

OverviewStrip::OverviewStrip(WaveformView* view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName(QStringLiteral("overview"));
    setFixedHeight(kHeight);
    setToolTip(tr("The whole recording: darker where more changes; click to go there"));
    connect(view_, &WaveformView::painted, this, [this] { update(); });
}

double OverviewStrip::origin() const {
    return static_cast<double>(view_->changes().OriginNs());
}

// Kept at least one tick past the origin, so timeAt and frame can divide by the span even when the
// recording is empty or a single instant.
double OverviewStrip::end() const {
    return std::max(static_cast<double>(view_->changes().EndNs()), origin() + 1);
}

double OverviewStrip::timeAt(double x) const {
    return origin() + std::clamp(x / std::max(1, width()), 0.0, 1.0) * (end() - origin());
}

// Inverse of timeAt, rounded to whole columns: a strip 200 wide over 0 to 1000 frames 250 to 500
// as columns 50 and 100. The second clamp starts at from, so the pair never runs backwards.
std::pair<int, int> OverviewStrip::frame() const {
    const TimeView& shown = view_->timeView();
    const auto column = [this](double t) {
        return static_cast<int>(std::lround((t - origin()) / (end() - origin()) * width()));
    };
    const int from = std::clamp(column(shown.StartNs()), 0, width() - 1);
    return {from, std::clamp(column(shown.EndNs()), from, width() - 1)};
}

void OverviewStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), WaveformView::kBackground);
    if (view_->changes().Recording().signals.empty()) {
        return;
    }
    const std::vector<uint64_t> counts =
        ChangesPerColumn(view_->changes().Changes(std::nullopt), origin(), end(), width());
    const uint64_t busiest = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
    for (std::size_t x = 0; x < counts.size(); ++x) {
        const int shade = Shade(counts[x], busiest);
        if (shade > 0) {
            QColor colour = WaveformView::kTrace;
            colour.setAlpha(shade);
            p.fillRect(QRect(static_cast<int>(x), 2, 1, height() - 4), colour);
        }
    }
    const auto [from, to] = frame();
    p.setPen(WaveformView::kCursor);
    // An outline covers one pixel more than its width and height, hence height() - 1. A span
    // narrower than a column still gets a visible frame.
    p.drawRect(QRect(from, 0, std::max(1, to - from), height() - 1));
}

void OverviewStrip::showAt(double x) {
    view_->timeView().CenterOn(timeAt(x));
    view_->update();
}

void OverviewStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        showAt(event->position().x());
    }
}

// A move event carries no button of its own, so the held buttons are tested instead.
void OverviewStrip::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) != 0) {
        showAt(event->position().x());
    }
}

}  // namespace scope
