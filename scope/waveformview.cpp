#include "waveformview.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "gaps.h"
#include "lanepicture.h"
#include "measure.h"
#include "readout.h"

namespace scope {

namespace {

// A press that moves less than this is a click (the cursor), not a drag (a pan).
constexpr int kDragThreshold = 3;
// One notch of the wheel (120 eighths of a degree) zooms by this factor.
constexpr double kZoomPerNotch = 0.8;
// The + and - keys halve and double the span.
constexpr double kKeyZoom = 0.5;

}  // namespace

WaveformView::WaveformView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("waveform"));
    setMinimumSize(kLabelWidth + 200, 200);
    setMouseTracking(false);
    // A click on the waveform takes the keys from the tool bar's fields.
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
    vbar_ = new QScrollBar(Qt::Vertical, this);
    vbar_->setObjectName(QStringLiteral("laneScroll"));
    vbar_->setFocusPolicy(Qt::NoFocus);
    vbar_->hide();
    connect(vbar_, &QScrollBar::valueChanged, this, [this] { update(); });
    view_.SetWidth(width() - kLabelWidth);
}

std::vector<RowPlace> WaveformView::rowPlaces() const {
    return ScrolledPlaces(PlaceRows(rows_, height()), vbar_->value());
}

void WaveformView::layoutRows() {
    const int overflow = RowsBottom(PlaceRows(rows_, height())) - height();
    vbar_->setRange(0, std::max(0, overflow));
    vbar_->setPageStep(std::max(1, height() - kRulerHeight));
    vbar_->setSingleStep(kMinLaneHeight);
    const int barWidth = vbar_->sizeHint().width();
    vbar_->setGeometry(width() - barWidth, kRulerHeight, barWidth, height() - kRulerHeight);
    vbar_->setVisible(overflow > 0);
    // The time axis ends where the bar begins, so no time hides under it.
    view_.SetWidth(width() - kLabelWidth - (overflow > 0 ? barWidth : 0));
    update();
}

void WaveformView::scrollToRow(std::size_t row) {
    const std::vector<RowPlace> places = PlaceRows(rows_, height());
    if (row >= places.size()) {
        return;
    }
    const int top = places[row].top - kRulerHeight;
    const int bottom = places[row].top + places[row].height - height();
    vbar_->setValue(std::clamp(vbar_->value(), bottom, top));
}

QSize WaveformView::sizeHint() const {
    return {900, 560};
}

uint64_t WaveformView::originNs() const {
    return index_.OriginNs();
}

bool WaveformView::hasValues() const {
    const capture::Recording& recording = index_.Recording();
    return hasRecording() && !recording.signals.empty() && recording.signals[0].Values() > 0;
}

void WaveformView::setTrace(const capture::Trace* trace) {
    trace_ = trace;
    recording_ = nullptr;
    fileGaps_.clear();
    // Built afresh: another file may begin and end as the last one did.
    index_ = trace_ == nullptr ? ChangeIndex() : ChangeIndex(*trace_);
    rows_ = trace_ == nullptr ? std::vector<Row>{} : LaneRows(*trace_);
    bytes_ = trace_ == nullptr ? std::vector<StrobedByte>{} : DecodeBytes(*trace_);
    marks_ = trace_ == nullptr ? std::vector<HandshakeMark>{} : CheckHandshake(*trace_);
    restart();
}

void WaveformView::setRecording(const capture::Recording* recording) {
    trace_ = nullptr;
    recording_ = recording;
    index_ = recording_ == nullptr ? ChangeIndex() : ChangeIndex(*recording_);
    rows_ = recording_ == nullptr ? std::vector<Row>{} : LaneRows(recording_->Names());
    bytes_.clear();
    marks_.clear();
    fileGaps_.clear();
    if (recording_ != nullptr) {
        for (const capture::TickSpan& gap : recording_->gaps) {
            fileGaps_.push_back({gap.startTick, gap.endTick});
        }
    }
    restart();
}

void WaveformView::restart() {
    cursorA_.reset();
    cursorB_.reset();
    selected_ = Cursor::A;
    selectedSignal_.reset();
    vbar_->setValue(0);
    layoutRows();
    if (hasRecording()) {
        view_.SetRange(originNs(), index_.EndNs());
        view_.ShowAll();
    }
    update();
}

void WaveformView::showTime(uint64_t timeNs) {
    view_.CenterOn(static_cast<double>(timeNs));
    setCursorAt(Cursor::A, timeNs);
}

void WaveformView::recordingGrew(double floorSpanNs) {
    if (trace_ != nullptr) {
        // Only the new samples are indexed.
        index_.Update(*trace_);
        view_.SetRange(originNs(), trace_->endNs, floorSpanNs);
    }
    update();
}

std::optional<uint64_t> WaveformView::cursorAt(Cursor which) const {
    return which == Cursor::A ? cursorA_ : cursorB_;
}

void WaveformView::setCursorAt(Cursor which, std::optional<uint64_t> timeNs) {
    (which == Cursor::A ? cursorA_ : cursorB_) = timeNs;
    selected_ = which;
    update();
    Q_EMIT cursorsChanged();
}

void WaveformView::selectSignal(std::optional<std::size_t> signal) {
    selectedSignal_ = signal;
    update();
    Q_EMIT cursorsChanged();
}

std::optional<std::size_t> WaveformView::signalAtY(int y) const {
    const int row = RowAt(rowPlaces(), y);
    if (row < 0 || rows_[static_cast<std::size_t>(row)].kind != Row::Kind::Lane) {
        return std::nullopt;
    }
    return rows_[static_cast<std::size_t>(row)].signal;
}

uint64_t WaveformView::snappedTimeAt(double x, std::optional<std::size_t> signal) const {
    const double perPixel = view_.SpanNs() / view_.Width();
    return SnapToEdge(index_, view_.TimeAt(x), kSnapPixels * perPixel, signal);
}

void WaveformView::bringIntoView(uint64_t timeNs) {
    const auto t = static_cast<double>(timeNs);
    if (t < view_.StartNs() || t > view_.EndNs()) {
        view_.CenterOn(t);
    }
}

bool WaveformView::stepEdge(bool forward, bool anyLine) {
    if (!hasValues()) {
        return false;
    }
    const std::optional<std::size_t> signal = anyLine ? std::nullopt : selectedSignal_;
    // Without the cursor, the steps start at the view's edge they lead away from.
    const std::optional<uint64_t> at = cursorAt(selected_);
    const double from = at ? static_cast<double>(*at) : (forward ? view_.StartNs() : view_.EndNs());
    const auto fromNs = static_cast<uint64_t>(std::max(0.0, std::round(from)));
    // Without the cursor, an edge at the view's very start counts too.
    const std::optional<uint64_t> edge =
        forward ? NextEdge(index_, at || fromNs == 0 ? fromNs : fromNs - 1, signal)
                : PreviousEdge(index_, at ? fromNs : fromNs + 1, signal);
    if (!edge) {
        return false;
    }
    bringIntoView(*edge);
    setCursorAt(selected_, edge);
    return true;
}

void WaveformView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutRows();
    view_.SetFollowing(view_.Following());  // keeps the right edge at the end while following
}

void WaveformView::wheelEvent(QWheelEvent* event) {
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0 || !hasRecording()) {
        event->ignore();
        return;
    }
    if (event->position().x() < kLabelWidth && vbar_->isVisible()) {
        // Over the labels the wheel scrolls the lanes; over the waveform it zooms.
        vbar_->setValue(vbar_->value() -
                        static_cast<int>(std::lround(notches * 3)) * vbar_->singleStep());
        event->accept();
        return;
    }
    const double x = std::max(0.0, event->position().x() - kLabelWidth);
    view_.ZoomAround(x, std::pow(kZoomPerNotch, notches));
    update();
    event->accept();
}

void WaveformView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        pressedAt_ = event->position().toPoint();
        pressedButton_ = event->button();
        dragX_ = event->position().x();
        dragged_ = false;
    }
}

void WaveformView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_ || pressedButton_ != Qt::LeftButton || !hasRecording()) {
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
    if (event->button() != pressedButton_ || !pressedAt_) {
        return;
    }
    const bool click = !dragged_;
    pressedAt_.reset();
    if (!click || !hasValues()) {
        return;
    }
    const QPointF at = event->position();
    const std::optional<std::size_t> signal = signalAtY(static_cast<int>(at.y()));
    if (signal) {
        selectedSignal_ = signal;
    }
    if (at.x() < kLabelWidth) {
        // A click on a label only selects its line.
        selectSignal(selectedSignal_);
        return;
    }
    const bool b =
        event->button() == Qt::RightButton || (event->modifiers() & Qt::ShiftModifier) != 0;
    setCursorAt(b ? Cursor::B : Cursor::A, snappedTimeAt(at.x() - kLabelWidth, signal));
}

void WaveformView::keyPressEvent(QKeyEvent* event) {
    if (trace_ == nullptr || trace_->samples.empty()) {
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
            // A capture's time 0 is where the trigger fired.
            view_.CenterOn(0);
            break;
        case Qt::Key_F:
            view_.SetFollowing(false);
            view_.ShowAll();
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

std::unique_ptr<QMenu> WaveformView::laneMenu(std::size_t row) {
    if (row >= rows_.size() || rows_[row].kind != Row::Kind::Lane || !hasRecording()) {
        return nullptr;
    }
    auto menu = std::make_unique<QMenu>(this);
    const std::size_t signal = rows_[row].signal;
    // The row's index may change before an action runs; the signal names the lane.
    const auto indexOf = [this, signal]() -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i].kind == Row::Kind::Lane && rows_[i].signal == signal) {
                return i;
            }
        }
        return std::nullopt;
    };
    QAction* hide = menu->addAction(tr("Hide %1").arg(QString::fromStdString(signalName(signal))));
    hide->setObjectName(QStringLiteral("hideLane"));
    connect(hide, &QAction::triggered, this, [this, indexOf, signal] {
        if (const auto at = indexOf(); at && HideLane(rows_, *at)) {
            if (selectedSignal_ == signal) {
                selectedSignal_.reset();
            }
            layoutRows();
            Q_EMIT cursorsChanged();
        }
    });
    for (const bool up : {true, false}) {
        QAction* move = menu->addAction(up ? tr("Move up") : tr("Move down"));
        move->setObjectName(up ? QStringLiteral("moveLaneUp") : QStringLiteral("moveLaneDown"));
        std::vector<Row> trial = rows_;
        move->setEnabled(MoveLane(trial, row, up));
        connect(move, &QAction::triggered, this, [this, indexOf, up] {
            if (const auto at = indexOf(); at && MoveLane(rows_, *at, up)) {
                update();
                Q_EMIT cursorsChanged();
            }
        });
    }
    menu->addSeparator();
    QAction* all = menu->addAction(tr("Show all lines"));
    all->setObjectName(QStringLiteral("showAllLanes"));
    connect(all, &QAction::triggered, this, [this] {
        rows_ = trace_ != nullptr ? LaneRows(*trace_) : LaneRows(index_.Recording().Names());
        layoutRows();
        Q_EMIT cursorsChanged();
    });
    return menu;
}

QString WaveformView::toolTipAt(QPoint pos) const {
    if (!hasRecording()) {
        return {};
    }
    const int row = RowAt(rowPlaces(), pos.y());
    if (row >= 0 && pos.x() >= kLabelWidth) {
        const std::optional<GapBand> gap =
            GapBandAt(VisibleGaps(gaps(), view_), pos.x() - kLabelWidth);
        if (gap) {
            return QString::fromStdString(GapText(gap->longest));
        }
    }
    if (row >= 0 && rows_[static_cast<std::size_t>(row)].kind == Row::Kind::Bytes &&
        pos.x() >= kLabelWidth) {
        // The faults near the point, else the byte under it.
        const double perPixel = view_.SpanNs() / view_.Width();
        const double t = view_.TimeAt(pos.x() - kLabelWidth);
        QStringList near;
        // The marks are in order of time: only those within reach are looked at.
        const double reach = kSnapPixels * perPixel;
        for (auto it = std::partition_point(
                 marks_.begin(), marks_.end(),
                 [&](const HandshakeMark& m) { return static_cast<double>(m.timeNs) < t - reach; });
             it != marks_.end() && static_cast<double>(it->timeNs) <= t + reach; ++it) {
            near << QString::fromStdString(it->text);
        }
        if (!near.isEmpty()) {
            return near.join(QLatin1Char('\n'));
        }
        const auto after = std::upper_bound(
            bytes_.begin(), bytes_.end(), t,
            [](double time, const StrobedByte& b) { return time < static_cast<double>(b.timeNs); });
        if (after != bytes_.begin()) {
            const StrobedByte& byte = *std::prev(after);
            return tr("%1 strobed at %2")
                .arg(QString::fromStdString(ByteText(byte.value)),
                     QString::fromStdString(FormatTime(static_cast<double>(byte.timeNs))));
        }
        return {};
    }
    if (row < 0 || rows_[static_cast<std::size_t>(row)].kind != Row::Kind::Lane) {
        return {};
    }
    const Row& lane = rows_[static_cast<std::size_t>(row)];
    if (lane.echoed) {
        return tr("%1 is echoed, not measured: the port cannot read this line back, so the "
                  "recording shows what this computer last wrote to it, not what the pin did.")
            .arg(QString::fromStdString(signalName(lane.signal)));
    }
    return {};
}

bool WaveformView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = toolTipAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, this);
        }
        return true;
    }
    return QWidget::event(event);
}

void WaveformView::contextMenuEvent(QContextMenuEvent* event) {
    // Over the waveform a right click places cursor B; the labels have the lane menu.
    event->accept();
    if (event->pos().x() >= kLabelWidth) {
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

void WaveformView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    p.fillRect(QRect(0, 0, kLabelWidth, height()), kLabelBackground);
    if (!hasValues()) {
        p.setPen(Qt::lightGray);
        p.drawText(rect().adjusted(kLabelWidth, 0, 0, 0), Qt::AlignCenter,
                   !hasRecording() ? tr("Open a capture file or start a capture")
                                   : tr("Waiting for the first sample"));
        return;
    }
    const std::vector<RowPlace> places = rowPlaces();
    drawLanes(p, places);
    drawMarks(p, places);
    // The ruler last but for the cursors, over the rows scrolled under it.
    p.fillRect(QRect(0, 0, kLabelWidth, kRulerHeight), kLabelBackground);
    p.fillRect(QRect(kLabelWidth, 0, width() - kLabelWidth, kRulerHeight), kBackground);
    drawRuler(p);
    for (const Cursor which : {Cursor::A, Cursor::B}) {
        if (cursorAt(which)) {
            drawCursor(p, places, which);
        }
    }
}

void WaveformView::drawCursor(QPainter& p, const std::vector<RowPlace>& places, Cursor which) {
    const uint64_t at = *cursorAt(which);
    p.setPen(which == Cursor::A ? kCursor : kCursorB);
    const double x = view_.XAt(static_cast<double>(at));
    if (x >= 0 && x < view_.Width()) {
        const int cx = kLabelWidth + static_cast<int>(std::lround(x));
        p.drawLine(cx, kRulerHeight, cx, height());
        const QString time =
            (which == Cursor::A ? QStringLiteral("A ") : QStringLiteral("B ")) +
            QString::fromStdString(FormatTicks(static_cast<double>(at), tickScale(), 1));
        const int textWidth = p.fontMetrics().horizontalAdvance(time) + 6;
        const QRect box(std::min(cx + 1, width() - textWidth), 0, textWidth, kRulerHeight - 2);
        p.fillRect(box, kBackground);
        p.drawText(box, Qt::AlignCenter, time);
    }
    // Each lane's value at the cursor, at the end of its label: A's column, then B's. A bus's
    // or a real's value is wider: it runs left from its column over the label, on the label's
    // ground so both stay readable.
    const int column = which == Cursor::A ? kLabelWidth - 30 : kLabelWidth - 16;
    const capture::Recording& recording = index_.Recording();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].kind != Row::Kind::Lane) {
            continue;
        }
        const capture::Track& track = recording.signals.at(rows_[i].signal);
        const std::optional<std::size_t> value = index_.ValueAt(rows_[i].signal, at);
        const QString text = QString::fromStdString(value ? ValueText(track, *value) : "0");
        if (track.kind == capture::SignalKind::Wire) {
            p.drawText(QRect(column, places[i].top, 12, places[i].height),
                       Qt::AlignVCenter | Qt::AlignRight, text);
            continue;
        }
        const int width = std::min(p.fontMetrics().horizontalAdvance(text) + 4, kLabelWidth / 2);
        const QRect box(column + 12 - width, places[i].top, width, places[i].height);
        p.fillRect(box, kLabelBackground);
        p.drawText(box, Qt::AlignVCenter | Qt::AlignRight,
                   p.fontMetrics().elidedText(text, Qt::ElideRight, width));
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
        p.drawText(x + 3, kRulerHeight - 7,
                   QString::fromStdString(FormatTicks(t, tickScale(), step)));
    }
}

void WaveformView::drawLanes(QPainter& p, const std::vector<RowPlace>& places) {
    // Labels and headings.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const QRect box(6, places[i].top, kLabelWidth - 8, places[i].height);
        if (rows_[i].kind == Row::Kind::Bytes) {
            p.setPen(kByte);
            p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft,
                       QString::fromStdString(rows_[i].label));
            drawBytes(p, places[i]);
        } else if (rows_[i].kind == Row::Kind::Group) {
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
            if (rows_[i].echoed) {
                // Hatched and grey, so an echo is never read as a measurement.
                const QRect lane(kLabelWidth, places[i].top, width() - kLabelWidth,
                                 places[i].height);
                p.fillRect(lane, kEchoBackground);
                p.fillRect(lane, QBrush(kEchoHatch, Qt::BDiagPattern));
            }
            if (rows_[i].signal == selectedSignal_) {
                p.fillRect(QRect(0, places[i].top, kLabelWidth, places[i].height),
                           QColor(0x2c, 0x3c, 0x54));
            }
            p.setPen(rows_[i].echoed ? kEchoTrace : QColor(Qt::white));
            p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft,
                       QString::fromStdString(rows_[i].label));
        }
    }

    drawGaps(p);

    // Each lane from its change index, at most one stroke per pixel column (lanepicture.h): as
    // quick on millions of samples as on a few.
    // From the last change at or before the view's start, or the recording's start.
    const std::span<const uint64_t> any = index_.Changes(std::nullopt);
    const auto first =
        std::upper_bound(any.begin(), any.end(), view_.StartNs(),
                         [](double t, uint64_t change) { return t < static_cast<double>(change); });
    const uint64_t startNs = first == any.begin() ? originNs() : *std::prev(first);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].kind != Row::Kind::Lane) {
            continue;
        }
        const std::size_t signal = rows_[i].signal;
        if (index_.Recording().signals.at(signal).kind != capture::SignalKind::Wire) {
            drawBus(p, places[i], signal, startNs);
            continue;
        }
        const LanePicture picture =
            DrawLane(index_.Changes(signal), index_.LevelsAfter(signal), startNs,
                     index_.LineAt(signal, startNs), index_.EndNs(), view_);
        const QColor colour = rows_[i].echoed ? kEchoTrace : kTrace;
        const int high = HighY(places[i]);
        const int low = LowY(places[i]);
        p.setPen(colour);
        for (const LevelRun& run : picture.levels) {
            if (run.unknown) {
                const QRect band(QPoint(kLabelWidth + run.fromX, high),
                                 QPoint(kLabelWidth + run.toX, low));
                p.fillRect(band, QBrush(kUnknown, Qt::BDiagPattern));
                p.setPen(kUnknown);
                p.drawLine(band.topLeft(), band.topRight());
                p.drawLine(band.bottomLeft(), band.bottomRight());
                p.setPen(colour);
                continue;
            }
            const int y = run.high ? high : low;
            p.drawLine(kLabelWidth + run.fromX, y, kLabelWidth + run.toX, y);
        }
        for (const EdgeStroke& stroke : picture.strokes) {
            if (stroke.fromX == stroke.toX) {
                p.drawLine(kLabelWidth + stroke.fromX, high, kLabelWidth + stroke.fromX, low);
            } else {
                p.fillRect(QRect(QPoint(kLabelWidth + stroke.fromX, high),
                                 QPoint(kLabelWidth + stroke.toX, low)),
                           colour);
            }
        }
    }
    p.setPen(kTrace);
}

void WaveformView::drawBytes(QPainter& p, const RowPlace& place) {
    // Each byte is a box from its strobe to the next one's (or the recording's end), with its
    // value where the box is wide enough for it, else a tick at the strobe.
    const int right = width();
    const auto xOf = [&](double t) {
        return static_cast<int>(std::clamp(std::lround(kLabelWidth + view_.XAt(t)),
                                           static_cast<long>(kLabelWidth) - 1,
                                           static_cast<long>(right)));
    };
    const auto first = std::upper_bound(
        bytes_.begin(), bytes_.end(), view_.StartNs(),
        [](double t, const StrobedByte& b) { return t < static_cast<double>(b.timeNs); });
    auto it = first == bytes_.begin() ? first : std::prev(first);
    const int top = HighY(place);
    const int bottom = LowY(place);
    p.setPen(kByte);
    while (it != bytes_.end() && static_cast<double>(it->timeNs) <= view_.EndNs()) {
        const int from = xOf(static_cast<double>(it->timeNs));
        // The bytes strobed within this pixel column share its tick, and only the last of them
        // can have a box wide enough to show: one binary search instead of a walk over them.
        const auto next = std::partition_point(it, bytes_.end(), [&](const StrobedByte& b) {
            return xOf(static_cast<double>(b.timeNs)) <= from;
        });
        const int to =
            xOf(static_cast<double>(next == bytes_.end() ? index_.EndNs() : next->timeNs));
        p.drawLine(from, top, from, bottom);
        if (to - from <= 6) {
            it = next;
            continue;
        }
        const QString text = QString::fromStdString(ByteText(std::prev(next)->value));
        if (to - from > p.fontMetrics().horizontalAdvance(text) + 6) {
            p.drawLine(from, top, to, top);
            p.drawLine(from, bottom, to, bottom);
            p.drawText(QRect(from + 3, place.top, to - from - 3, place.height),
                       Qt::AlignVCenter | Qt::AlignLeft, text);
        }
        it = next;
    }
}

void WaveformView::drawBus(QPainter& p, const RowPlace& place, std::size_t signal,
                           uint64_t startNs) {
    const capture::Track& track = index_.Recording().signals.at(signal);
    const LanePicture picture =
        DrawLane(index_.Changes(signal), index_.LevelsAfter(signal), startNs,
                 index_.LineAt(signal, startNs), index_.EndNs(), view_);
    const int high = HighY(place);
    const int low = LowY(place);
    const int digitWidth = std::max(1, p.fontMetrics().horizontalAdvance(QLatin1Char('0')));
    for (std::size_t r = 0; r < picture.levels.size(); ++r) {
        const LevelRun& run = picture.levels[r];
        // A crossing takes two pixels on either side of its column.
        const int from = kLabelWidth + run.fromX + 2;
        const int to = kLabelWidth + run.toX - 2;
        if (to < from) {
            continue;
        }
        if (run.unknown) {
            p.fillRect(QRect(QPoint(from, high), QPoint(to, low)),
                       QBrush(kUnknown, Qt::BDiagPattern));
        }
        p.setPen(run.unknown ? kUnknown : kTrace);
        p.drawLine(from, high, to, high);
        p.drawLine(from, low, to, low);
        const std::string text = FittedText(ValueText(track, picture.values[r]),
                                            static_cast<std::size_t>((to - from - 4) / digitWidth));
        if (!text.empty()) {
            p.setPen(Qt::white);
            p.drawText(QRect(from + 2, place.top, to - from - 2, place.height),
                       Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(text));
        }
    }
    p.setPen(kTrace);
    for (const EdgeStroke& stroke : picture.strokes) {
        const int x = kLabelWidth + stroke.fromX;
        if (stroke.fromX == stroke.toX && stroke.changes == 1) {
            // One change: the two lines cross.
            p.drawLine(x - 2, high, x + 2, low);
            p.drawLine(x - 2, low, x + 2, high);
        } else {
            p.fillRect(QRect(QPoint(x - 2, high), QPoint(kLabelWidth + stroke.toX + 2, low)),
                       kTrace);
        }
    }
}

void WaveformView::drawGaps(QPainter& p) {
    // Over the lanes' grounds, under their traces: the levels stay readable through the shade.
    for (const GapBand& band : VisibleGaps(gaps(), view_)) {
        p.fillRect(QRect(kLabelWidth + band.left, kRulerHeight, band.right - band.left,
                         height() - kRulerHeight),
                   kGapShade);
    }
}

void WaveformView::drawMarks(QPainter& p, const std::vector<RowPlace>& places) {
    // A red line down the lanes at each fault's edge, and a block on the bytes lane.
    const auto bytesRow = std::find_if(rows_.begin(), rows_.end(),
                                       [](const Row& r) { return r.kind == Row::Kind::Bytes; });
    p.setPen(QPen(kMark, 1, Qt::DashLine));
    // Only the marks in view, one per pixel column: those in one column draw the same line.
    const auto columnOf = [this](const HandshakeMark& mark) {
        return std::lround(view_.XAt(static_cast<double>(mark.timeNs)));
    };
    auto it = std::partition_point(marks_.begin(), marks_.end(), [this](const HandshakeMark& m) {
        return view_.XAt(static_cast<double>(m.timeNs)) < 0;
    });
    while (it != marks_.end()) {
        const double x = view_.XAt(static_cast<double>(it->timeNs));
        if (x >= view_.Width()) {
            break;
        }
        const long column = columnOf(*it);
        it = std::partition_point(it, marks_.end(),
                                  [&](const HandshakeMark& m) { return columnOf(m) <= column; });
        const int mx = kLabelWidth + static_cast<int>(column);
        p.drawLine(mx, kRulerHeight, mx, height());
        if (bytesRow != rows_.end()) {
            const RowPlace& place = places[static_cast<std::size_t>(bytesRow - rows_.begin())];
            p.fillRect(QRect(mx - 2, place.top + 1, 5, place.height - 2), kMark);
        }
    }
    p.setPen(kTrace);
}

}  // namespace scope
