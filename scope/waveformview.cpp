#include "waveformview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "readout.h"

namespace scope {

namespace {

// A press that moves less than this is a click (the cursor), not a drag (a pan).
constexpr int kDragThreshold = 3;
// One notch of the wheel (120 eighths of a degree) zooms by this factor.
constexpr double kZoomPerNotch = 0.8;

}  // namespace

WaveformView::WaveformView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("waveform"));
    setMinimumSize(kLabelWidth + 200, 200);
    setMouseTracking(false);
    setAutoFillBackground(false);
    view_.SetWidth(width() - kLabelWidth);
}

QSize WaveformView::sizeHint() const {
    return {900, 560};
}

uint64_t WaveformView::originNs() const {
    return trace_ == nullptr || trace_->samples.empty() ? 0 : trace_->samples.front().timeNs;
}

void WaveformView::setTrace(const capture::Trace* trace) {
    trace_ = trace;
    rows_ = trace_ == nullptr ? std::vector<Row>{} : LaneRows(trace_->signals);
    cursor_.reset();
    if (trace_ != nullptr) {
        view_.SetRange(originNs(), trace_->endNs);
        view_.ShowAll();
    }
    update();
}

void WaveformView::recordingGrew(double floorSpanNs) {
    if (trace_ != nullptr) {
        view_.SetRange(originNs(), trace_->endNs, floorSpanNs);
    }
    update();
}

void WaveformView::setCursor(std::optional<uint64_t> timeNs) {
    cursor_ = timeNs;
    update();
    if (timeNs) {
        Q_EMIT cursorMoved(*timeNs);
    }
}

void WaveformView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    view_.SetWidth(width() - kLabelWidth);
    view_.SetFollowing(view_.Following());  // keeps the right edge at the end while following
}

void WaveformView::wheelEvent(QWheelEvent* event) {
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0 || trace_ == nullptr) {
        event->ignore();
        return;
    }
    const double x = std::max(0.0, event->position().x() - kLabelWidth);
    view_.ZoomAround(x, std::pow(kZoomPerNotch, notches));
    update();
    event->accept();
}

void WaveformView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressedAt_ = event->position().toPoint();
        dragX_ = event->position().x();
        dragged_ = false;
    }
}

void WaveformView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_ || trace_ == nullptr) {
        return;
    }
    if (!dragged_ &&
        (event->position().toPoint() - *pressedAt_).manhattanLength() < kDragThreshold) {
        return;
    }
    dragged_ = true;
    view_.PanBy(event->position().x() - dragX_);
    dragX_ = event->position().x();
    update();
}

void WaveformView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressedAt_) {
        return;
    }
    const bool click = !dragged_;
    pressedAt_.reset();
    if (click && trace_ != nullptr && event->position().x() >= kLabelWidth) {
        const double t = view_.TimeAt(event->position().x() - kLabelWidth);
        setCursor(static_cast<uint64_t>(std::max(0.0, std::round(t))));
    }
}

void WaveformView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    p.fillRect(QRect(0, 0, kLabelWidth, height()), kLabelBackground);
    if (trace_ == nullptr || trace_->samples.empty()) {
        p.setPen(Qt::lightGray);
        p.drawText(rect().adjusted(kLabelWidth, 0, 0, 0), Qt::AlignCenter,
                   trace_ == nullptr ? tr("Open a capture file or start a capture")
                                     : tr("Waiting for the first sample"));
        return;
    }
    const std::vector<RowPlace> places = PlaceRows(rows_, height());
    drawRuler(p);
    drawLanes(p, places);
    if (cursor_) {
        drawCursor(p, places);
    }
}

void WaveformView::drawCursor(QPainter& p, const std::vector<RowPlace>& places) {
    p.setPen(kCursor);
    const double x = view_.XAt(static_cast<double>(*cursor_));
    if (x >= 0 && x < view_.Width()) {
        const int cx = kLabelWidth + static_cast<int>(std::lround(x));
        p.drawLine(cx, kRulerHeight, cx, height());
        const QString time = QString::fromStdString(FormatTime(static_cast<double>(*cursor_)));
        const int textWidth = p.fontMetrics().horizontalAdvance(time) + 6;
        const QRect box(std::min(cx + 1, width() - textWidth), 0, textWidth, kRulerHeight - 2);
        p.fillRect(box, kBackground);
        p.drawText(box, Qt::AlignCenter, time);
    }
    // Each lane's level at the cursor, at the end of its label.
    const capture::SignalLevels levels = trace_->LevelsAt(*cursor_);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].kind == Row::Kind::Lane) {
            const QRect box(kLabelWidth - 16, places[i].top, 12, places[i].height);
            p.drawText(
                box, Qt::AlignVCenter | Qt::AlignRight,
                ((levels >> rows_[i].signal) & 1) != 0 ? QStringLiteral("1") : QStringLiteral("0"));
        }
    }
}

void WaveformView::drawRuler(QPainter& p) {
    // Ticks at a round step that leaves about 100 pixels between labels.
    const double wanted = view_.SpanNs() * 100 / view_.Width();
    double step = std::pow(10.0, std::floor(std::log10(wanted)));
    for (const double m : {2.0, 5.0, 10.0}) {
        if (step >= wanted) {
            break;
        }
        step = std::pow(10.0, std::floor(std::log10(wanted))) * m;
    }
    p.setPen(Qt::gray);
    p.drawLine(kLabelWidth, kRulerHeight - 1, width(), kRulerHeight - 1);
    // Counted in whole steps, so rounding cannot add or drop a tick.
    const auto firstTick = static_cast<int64_t>(std::ceil(view_.StartNs() / step));
    const auto lastTick = static_cast<int64_t>(std::floor(view_.EndNs() / step));
    for (int64_t tick = firstTick; tick <= lastTick; ++tick) {
        const double t = static_cast<double>(tick) * step;
        const int x = kLabelWidth + static_cast<int>(std::lround(view_.XAt(t)));
        p.drawLine(x, kRulerHeight - 6, x, kRulerHeight - 1);
        p.drawText(x + 3, kRulerHeight - 7, QString::fromStdString(FormatTime(t)));
    }
}

void WaveformView::drawLanes(QPainter& p, const std::vector<RowPlace>& places) {
    // Labels and headings.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const QRect box(6, places[i].top, kLabelWidth - 8, places[i].height);
        if (rows_[i].kind == Row::Kind::Group) {
            QFont bold = font();
            bold.setBold(true);
            p.setFont(bold);
            p.setPen(QColor(0xa0, 0xb8, 0xd8));
            p.drawText(box.adjusted(-2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       QString::fromStdString(rows_[i].label));
            p.setFont(font());
            p.setPen(QColor(0x30, 0x3a, 0x48));
            p.drawLine(kLabelWidth, places[i].top + places[i].height / 2, width(),
                       places[i].top + places[i].height / 2);
        } else {
            p.setPen(Qt::white);
            p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft,
                       QString::fromStdString(rows_[i].label));
        }
    }

    // One pass over the samples in view: each lane keeps where its current level began, and a
    // change draws the level so far and the edge.
    const std::vector<capture::Sample>& samples = trace_->samples;
    const int right = width();
    const auto xOf = [&](double t) {
        const double x = kLabelWidth + view_.XAt(t);
        return static_cast<int>(std::clamp(std::lround(x), static_cast<long>(kLabelWidth) - 1,
                                           static_cast<long>(right)));
    };
    auto first = std::upper_bound(
        samples.begin(), samples.end(), view_.StartNs(),
        [](double t, const capture::Sample& s) { return t < static_cast<double>(s.timeNs); });
    if (first != samples.begin()) {
        --first;
    }
    struct LaneState {
        const RowPlace* place;
        std::size_t signal;
        int fromX;
    };
    std::vector<LaneState> lanes;
    const int startX = xOf(static_cast<double>(first->timeNs));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].kind == Row::Kind::Lane) {
            lanes.push_back({&places[i], rows_[i].signal, startX});
        }
    }
    p.setPen(kTrace);
    p.setRenderHint(QPainter::Antialiasing, false);
    capture::SignalLevels levels = first->levels;
    const auto drawLevel = [&](const LaneState& lane, int toX) {
        const int y = ((levels >> lane.signal) & 1) != 0 ? HighY(*lane.place) : LowY(*lane.place);
        p.drawLine(lane.fromX, y, toX, y);
    };
    for (auto it = std::next(first); it != samples.end(); ++it) {
        const int x = xOf(static_cast<double>(it->timeNs));
        const capture::SignalLevels changed = it->levels ^ levels;
        for (LaneState& lane : lanes) {
            if (((changed >> lane.signal) & 1) != 0) {
                drawLevel(lane, x);
                p.drawLine(x, HighY(*lane.place), x, LowY(*lane.place));
                lane.fromX = x;
            }
        }
        levels = it->levels;
        if (static_cast<double>(it->timeNs) > view_.EndNs()) {
            break;
        }
    }
    // Each level lasts to the recording's end or the right edge, whichever comes first.
    const int endX = xOf(static_cast<double>(trace_->endNs));
    for (const LaneState& lane : lanes) {
        drawLevel(lane, std::max(endX, lane.fromX));
    }
}

}  // namespace scope
