/*
 * Keeps the visible stretch of a recording within its limits while the recording grows or the user
 * zooms and pans. Changes to range, span or start go through Clamp. It limits the span first, then
 * pins the end if following, then limits the start, each step building on the last.
 */
#include "timeview.h"

#include <algorithm>
#include <cmath>

namespace scope {

void TimeView::SetWidth(int pixels) {
    width_ = std::max(pixels, 1);
}

double TimeView::MaxSpan() const {
    return std::max({endNs_ - originNs_, floorSpanNs_, kMinSpanNs});
}

void TimeView::Clamp() {
    spanNs_ = std::clamp(spanNs_, kMinSpanNs, MaxSpan());
    if (following_) {
        startNs_ = endNs_ - spanNs_;
    }
    startNs_ = std::clamp(startNs_, originNs_, std::max(originNs_, endNs_ - spanNs_));
}

void TimeView::SetRange(uint64_t originNs, uint64_t endNs, double floorSpanNs) {
    originNs_ = static_cast<double>(originNs);
    endNs_ = static_cast<double>(std::max(originNs, endNs));
    floorSpanNs_ = floorSpanNs;
    Clamp();
}

void TimeView::ShowAll() {
    startNs_ = originNs_;
    spanNs_ = std::max(endNs_ - originNs_, kMinSpanNs);
    Clamp();
}

void TimeView::ShowSpan(double spanNs) {
    spanNs_ = spanNs;
    Clamp();
}

void TimeView::CenterOn(double timeNs) {
    if (!std::isfinite(timeNs)) {
        return;
    }
    following_ = false;
    startNs_ = timeNs - spanNs_ / 2;
    Clamp();
}

void TimeView::ZoomAround(double x, double factor) {
    if (!(factor > 0) || !std::isfinite(factor)) {
        return;
    }
    const double anchor = TimeAt(x);
    spanNs_ = std::clamp(spanNs_ * factor, kMinSpanNs, MaxSpan());
    // With width 400, start 0 and span 1000, pixel 100 is at 250; factor 0.5 makes the start 250 -
    // 125 = 125.
    startNs_ = anchor - x * spanNs_ / width_;
    Clamp();
}

void TimeView::PanBy(double dx) {
    startNs_ -= dx * spanNs_ / width_;
    // Off during Clamp, which would otherwise undo the drag.
    following_ = false;
    Clamp();
    following_ = startNs_ + spanNs_ >= endNs_;
}

void TimeView::SetFollowing(bool following) {
    following_ = following;
    Clamp();
}

}  // namespace scope
