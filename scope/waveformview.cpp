#include "waveformview.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "gaps.h"
#include "lanedrag.h"
#include "lanepicture.h"
#include "measure.h"
#include "readout.h"
#include "timebar.h"

namespace scope {

namespace {

// A press that moves less than this is a click (the cursor), not a drag (a pan).
constexpr int kDragThreshold = 3;
// One notch of the wheel (120 eighths of a degree) zooms by this factor.
constexpr double kZoomPerNotch = 0.8;
// However wide the labels are dragged, the waveform keeps this much.
constexpr int kLeastWaveformWidth = 200;
// A press this close to the label column's edge drags it.
constexpr int kLabelEdgeReach = 3;
// The + and - keys halve and double the span.
constexpr double kKeyZoom = 0.5;

}  // namespace

WaveformView::WaveformView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("waveform"));
    setMinimumSize(kLabelWidth + kLeastWaveformWidth, 200);
    // Moves without a button show where the label column's edge can be dragged.
    setMouseTracking(true);
    // A click on the waveform takes the keys from the tool bar's fields.
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
    vbar_ = new QScrollBar(Qt::Vertical, this);
    vbar_->setObjectName(QStringLiteral("laneScroll"));
    vbar_->setFocusPolicy(Qt::NoFocus);
    vbar_->hide();
    connect(vbar_, &QScrollBar::valueChanged, this, [this] { update(); });
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    hbar_->setObjectName(QStringLiteral("timeScroll"));
    hbar_->setFocusPolicy(Qt::NoFocus);
    hbar_->hide();
    connect(hbar_, &QScrollBar::valueChanged, this, [this](int value) {
        if (!hasRecording()) {
            return;
        }
        const double start = StartOfBar(value, view_.SpanNs(), static_cast<double>(originNs()),
                                        static_cast<double>(index_.EndNs()));
        view_.CenterOn(start + view_.SpanNs() / 2);
        update();
    });
    view_.SetWidth(width() - labelWidth_);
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
    view_.SetWidth(width() - labelWidth_ - (overflow > 0 ? barWidth : 0));
    update();
}

void WaveformView::syncTimeBar() {
    const QSignalBlocker quiet(hbar_);
    const BarPosition bar =
        hasRecording() ? BarOf(view_.StartNs(), view_.SpanNs(), static_cast<double>(originNs()),
                               static_cast<double>(index_.EndNs()))
                       : BarPosition{0, kBarSteps, 0};
    hbar_->setRange(0, bar.maximum);
    hbar_->setPageStep(bar.pageStep);
    // A tenth of the view a click on an arrow, as the Left and Right keys pan.
    hbar_->setSingleStep(std::max(1, bar.pageStep / 10));
    hbar_->setValue(bar.value);
    hbar_->setEnabled(bar.maximum > 0);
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

void WaveformView::setLabelWidth(int pixels) {
    const int most = std::max(kLeastLabelWidth, width() - kLeastWaveformWidth);
    labelWidth_ = std::clamp(pixels, kLeastLabelWidth, most);
    layoutRows();
}

bool WaveformView::onLabelEdge(double x) const {
    return std::abs(x - labelWidth_) <= kLabelEdgeReach;
}

QString WaveformView::valueText(std::size_t signal, uint64_t tick) const {
    const capture::Track& track = index_.Recording().signals.at(signal);
    const std::optional<std::size_t> value = index_.ValueAt(signal, tick);
    const std::optional<Radix> radix =
        signal < radixes_.size() ? std::optional<Radix>(radixes_[signal]) : std::nullopt;
    return QString::fromStdString(value ? ValueText(track, *value, radix) : "0");
}

LabelRowLayout WaveformView::labelRowLayout(std::size_t row) const {
    const QFontMetrics metrics = fontMetrics();
    const Row& r = rows_.at(row);
    QFont font = this->font();
    font.setBold(r.kind == Row::Kind::Group);  // as headings are drawn
    const int label = QFontMetrics(font).horizontalAdvance(QString::fromStdString(r.label)) + 1;
    if (r.kind != Row::Kind::Lane || !hasValues()) {
        return LayOutLabelRow(labelWidth_, label, std::nullopt, std::nullopt);
    }
    const auto widthAt = [&](std::optional<uint64_t> at) -> std::optional<int> {
        if (!at) {
            return std::nullopt;
        }
        // A pixel to spare, so a text measured to fit is never cut when drawn.
        return metrics.horizontalAdvance(valueText(r.signal, *at)) + 1;
    };
    return LayOutLabelRow(labelWidth_, label, widthAt(cursorA_), widthAt(cursorB_));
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

void WaveformView::setRadix(std::size_t signal, Radix radix) {
    if (signal < radixes_.size()) {
        radixes_[signal] = radix;
        update();
        Q_EMIT cursorsChanged();
    }
}

bool WaveformView::dropMarker() {
    if (!cursorA_) {
        return false;
    }
    markers_.Add(*cursorA_);
    update();
    Q_EMIT markersChanged();
    return true;
}

void WaveformView::clearMarkers() {
    markers_.Clear();
    update();
    Q_EMIT markersChanged();
}

bool WaveformView::zoomToCursors() {
    if (!cursorA_ || !cursorB_ || *cursorA_ == *cursorB_) {
        return false;
    }
    const auto from = static_cast<double>(std::min(*cursorA_, *cursorB_));
    const auto to = static_cast<double>(std::max(*cursorA_, *cursorB_));
    view_.SetFollowing(false);
    view_.ShowSpan(to - from);
    view_.CenterOn((from + to) / 2);
    update();
    return true;
}

void WaveformView::setMarksShown(bool shown) {
    marksShown_ = shown;
    update();
}

bool WaveformView::decodesPrinter() const {
    return std::any_of(rows_.begin(), rows_.end(),
                       [](const Row& r) { return r.kind == Row::Kind::Bytes; });
}

void WaveformView::restart() {
    clearMarkers();
    radixes_.clear();
    for (const capture::Track& track : index_.Recording().signals) {
        radixes_.push_back(DefaultRadix(track));
    }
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
            // A capture's time 0 is where the trigger fired.
            view_.CenterOn(0);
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
    if (index_.Recording().signals.at(signal).kind == capture::SignalKind::Vector) {
        addRadixMenu(*menu, signal);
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

void WaveformView::addRadixMenu(QMenu& menu, std::size_t signal) {
    QMenu* radix = menu.addMenu(tr("Radix"));
    radix->setObjectName(QStringLiteral("radixMenu"));
    auto* choice = new QActionGroup(radix);
    for (const Radix r : kRadixes) {
        QAction* item = radix->addAction(tr(RadixName(r)));
        item->setObjectName(QStringLiteral("radix") +
                            QString::fromUtf8(RadixName(r)).remove(QLatin1Char(' ')));
        item->setCheckable(true);
        item->setChecked(signal < radixes_.size() && radixes_[signal] == r);
        choice->addAction(item);
        connect(item, &QAction::triggered, this, [this, signal, r] { setRadix(signal, r); });
    }
}

QString WaveformView::toolTipAt(QPoint pos) const {
    if (!hasRecording()) {
        return {};
    }
    const int row = RowAt(rowPlaces(), pos.y());
    if (row >= 0 && pos.x() >= labelWidth_) {
        const std::optional<GapBand> gap =
            GapBandAt(VisibleGaps(gaps(), view_), pos.x() - labelWidth_);
        if (gap) {
            return QString::fromStdString(GapText(gap->longest, tickScale()));
        }
    }
    if (row >= 0 && rows_[static_cast<std::size_t>(row)].kind == Row::Kind::Bytes &&
        pos.x() >= labelWidth_) {
        // The faults near the point, else the byte under it.
        const double perPixel = view_.SpanNs() / view_.Width();
        const double t = view_.TimeAt(pos.x() - labelWidth_);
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
    if (row >= 0 && pos.x() < labelWidth_ &&
        labelRowLayout(static_cast<std::size_t>(row)).labelCut) {
        // A label cut to fit its column, given whole.
        return QString::fromStdString(rows_[static_cast<std::size_t>(row)].label);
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
