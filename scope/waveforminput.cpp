// The waveform's input: the wheel, the mouse (cursors, panning, the label column's edge, lanes
// dragged by their labels), the keys and the labels' menu. What each changes is the view's own
// state (waveformview.h); this file only reads the events.
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "lanedrag.h"
#include "waveformview.h"

namespace scope {

namespace {

// A press that moves less than this is a click (the cursor), not a drag (a pan).
constexpr int kDragThreshold = 3;
// One notch of the wheel (120 eighths of a degree) zooms by this factor.
constexpr double kZoomPerNotch = 0.8;
// A press this close to the label column's edge drags it.
constexpr int kLabelEdgeReach = 3;
// The + and - keys halve and double the span.
constexpr double kKeyZoom = 0.5;

}  // namespace

bool WaveformView::onLabelEdge(double x) const {
    return std::abs(x - labelWidth_) <= kLabelEdgeReach;
}

void WaveformView::wheelEvent(QWheelEvent* event) {
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0 || !hasRecording()) {
        event->ignore();
        return;
    }
    if (event->position().x() < labelWidth_ && vbar_->isVisible()) {
        // Over the labels the wheel scrolls the lanes; over the waveform it zooms.
        vbar_->setValue(vbar_->value() -
                        static_cast<int>(std::lround(notches * 3)) * vbar_->singleStep());
        event->accept();
        return;
    }
    const double x = std::max(0.0, event->position().x() - labelWidth_);
    view_.ZoomAround(x, std::pow(kZoomPerNotch, notches));
    update();
    event->accept();
}

void WaveformView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton && onLabelEdge(event->position().x())) {
        resizingLabels_ = true;
        return;
    }
    draggedRow_.reset();
    if (event->button() == Qt::LeftButton && event->position().x() < labelWidth_) {
        const int row = RowAt(rowPlaces(), static_cast<int>(event->position().y()));
        if (row >= 0 && rows_[static_cast<std::size_t>(row)].kind == Row::Kind::Lane) {
            draggedRow_ = static_cast<std::size_t>(row);
        }
    }
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        pressedAt_ = event->position().toPoint();
        pressedButton_ = event->button();
        dragX_ = event->position().x();
        dragged_ = false;
    }
}

void WaveformView::mouseMoveEvent(QMouseEvent* event) {
    if (resizingLabels_) {
        setLabelWidth(static_cast<int>(std::lround(event->position().x())));
        return;
    }
    if (event->buttons() == Qt::NoButton) {
        if (onLabelEdge(event->position().x())) {
            QWidget::setCursor(Qt::SplitHCursor);  // the mouse pointer, not cursor A
        } else {
            unsetCursor();
        }
    }
    if (!pressedAt_ || pressedButton_ != Qt::LeftButton || !hasRecording()) {
        return;
    }
    if (!dragged_ &&
        (event->position().toPoint() - *pressedAt_).manhattanLength() < kDragThreshold) {
        return;
    }
    dragged_ = true;
    if (draggedRow_) {
        // A label dragged moves its lane, not the time.
        QWidget::setCursor(Qt::ClosedHandCursor);
        dragY_ = static_cast<int>(event->position().y());
        update();
        return;
    }
    view_.PanBy(event->position().x() - dragX_);
    dragX_ = event->position().x();
    update();
}

void WaveformView::mouseReleaseEvent(QMouseEvent* event) {
    if (resizingLabels_) {
        resizingLabels_ = false;
        return;
    }
    if (event->button() != pressedButton_ || !pressedAt_) {
        return;
    }
    const bool click = !dragged_;
    pressedAt_.reset();
    if (draggedRow_ && !click) {
        const std::size_t from = *draggedRow_;
        draggedRow_.reset();
        unsetCursor();
        const int to = RowAt(rowPlaces(), static_cast<int>(event->position().y()));
        if (to >= 0 && MoveLaneTo(rows_, from, static_cast<std::size_t>(to))) {
            Q_EMIT cursorsChanged();
        }
        update();
        return;
    }
    draggedRow_.reset();
    if (!click || !hasValues()) {
        return;
    }
    const QPointF at = event->position();
    const std::optional<std::size_t> signal = signalAtY(static_cast<int>(at.y()));
    if (signal) {
        selectedSignal_ = signal;
    }
    if (at.x() < labelWidth_) {
        // A click on a label only selects its line.
        selectSignal(selectedSignal_);
        return;
    }
    const bool b =
        event->button() == Qt::RightButton || (event->modifiers() & Qt::ShiftModifier) != 0;
    setCursorAt(b ? Cursor::B : Cursor::A, snappedTimeAt(at.x() - labelWidth_, signal));
}

void WaveformView::keyPressEvent(QKeyEvent* event) {
    // Every kind of recording takes the same keys: a capture's trace or any file's recording.
    if (!hasValues()) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_A:
        case Qt::Key_B:
            // The cursor at the middle of the view, on an edge there if one is near.
            setCursorAt(event->key() == Qt::Key_A ? Cursor::A : Cursor::B,
                        snappedTimeAt(view_.Width() / 2.0, std::nullopt));
            break;
        case Qt::Key_BracketRight:
        case Qt::Key_BracketLeft:
            stepEdge(event->key() == Qt::Key_BracketRight, false);
            break;
        case Qt::Key_BraceRight:
        case Qt::Key_BraceLeft:
            stepEdge(event->key() == Qt::Key_BraceRight, true);
            break;
        case Qt::Key_Up:
        case Qt::Key_Down:
            selectNeighbourLane(event->key() == Qt::Key_Down);
            break;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            vbar_->triggerAction(event->key() == Qt::Key_PageDown
                                     ? QAbstractSlider::SliderPageStepAdd
                                     : QAbstractSlider::SliderPageStepSub);
            break;
        case Qt::Key_T:
            // Where the trigger fired, as the header says; else time 0, where a capture's trigger
            // fires when no time is kept before it.
            view_.CenterOn(static_cast<double>(triggerNs_));
            break;
        case Qt::Key_F:
            view_.SetFollowing(false);
            view_.ShowAll();
            break;
        case Qt::Key_Z:
            zoomToCursors();
            break;
        case Qt::Key_M:
            dropMarker();
            break;
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            view_.ZoomAround(view_.Width() / 2.0, kKeyZoom);
            break;
        case Qt::Key_Minus:
            view_.ZoomAround(view_.Width() / 2.0, 1 / kKeyZoom);
            break;
        case Qt::Key_Left:
        case Qt::Key_Right: {
            // A tenth of the view, or all of it with Shift; Right shows later times.
            const double step = (event->modifiers() & Qt::ShiftModifier) != 0
                                    ? view_.Width()
                                    : view_.Width() / 10.0;
            view_.PanBy(event->key() == Qt::Key_Right ? -step : step);
            break;
        }
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    update();
    event->accept();
}

void WaveformView::contextMenuEvent(QContextMenuEvent* event) {
    // Over the waveform a right click places cursor B; the labels have the lane menu.
    event->accept();
    if (event->pos().x() >= labelWidth_) {
        return;
    }
    const int row = RowAt(rowPlaces(), event->pos().y());
    if (row < 0) {
        return;
    }
    if (const std::unique_ptr<QMenu> menu = laneMenu(static_cast<std::size_t>(row))) {
        menu->exec(event->globalPos());
    }
}

void WaveformView::selectNeighbourLane(bool down) {
    std::vector<std::size_t> lanes;
    for (const Row& row : rows_) {
        if (row.kind == Row::Kind::Lane) {
            lanes.push_back(row.signal);
        }
    }
    if (lanes.empty()) {
        return;
    }
    const auto at = std::find(lanes.begin(), lanes.end(), selectedSignal_.value_or(lanes.size()));
    if (at == lanes.end()) {
        selectSignal(down ? lanes.front() : lanes.back());
    } else if (down) {
        selectSignal(std::next(at) == lanes.end() ? *at : *std::next(at));
    } else {
        selectSignal(at == lanes.begin() ? *at : *std::prev(at));
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].kind == Row::Kind::Lane && rows_[i].signal == selectedSignal_) {
            scrollToRow(i);
        }
    }
}

}  // namespace scope
