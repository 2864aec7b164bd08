/*
 * Turns a captured trace or a file's recording into lanes, decoded bytes, cursors and a span of
 * time that can be painted and queried. setTrace or setRecording comes first: each forgets the
 * other kind of source, rebuilds the change index and the rows from the new one, and ends in
 * restart, which resets whatever referred to the old signals or times. After that,
 * setPrinterDecoding adds bytes and faults to the state, and recordingGrew extends it while a
 * trace grows. A change in which rows exist, in the widget's size or in the label column's width
 * goes through layoutRows, because that sets both the lanes' scroll range and the width onto which
 * view_ maps time.
 */
#include "waveformview.h"

#include <QActionGroup>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "fileinfo.h"
#include "gaps.h"
#include "lanepicture.h"
#include "measure.h"
#include "readout.h"
#include "timebar.h"

namespace scope {

namespace {

// However wide the labels are dragged, the waveform keeps this much.
constexpr int kLeastWaveformWidth = 200;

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
    // Scrolling the lanes needs only a repaint: the bar's value is the sole record of the offset,
    // and rowPlaces reads it afresh on each call.
    connect(vbar_, &QScrollBar::valueChanged, this, [this] { update(); });
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    hbar_->setObjectName(QStringLiteral("timeScroll"));
    hbar_->setFocusPolicy(Qt::NoFocus);
    hbar_->hide();
    // Runs when the bar is moved by hand. syncTimeBar blocks the bar's signals, so the bar
    // following the view does not come back here.
    connect(hbar_, &QScrollBar::valueChanged, this, [this](int value) {
        if (!hasRecording()) {
            return;
        }
        const double start = StartOfBar(value, view_.SpanNs(), static_cast<double>(originNs()),
                                        static_cast<double>(index_.EndNs()));
        // StartOfBar gives the left end of the span and CenterOn takes its middle, hence the half
        // span added.
        view_.CenterOn(start + view_.SpanNs() / 2);
        update();
    });
    view_.SetWidth(width() - labelWidth_);
}

// Places in widget coordinates, for hit tests. layoutRows and scrollToRow call PlaceRows directly
// instead, because they work out the scroll range and value from unscrolled places.
std::vector<RowPlace> WaveformView::rowPlaces() const {
    return ScrolledPlaces(PlaceRows(rows_, height()), vbar_->value());
}

void WaveformView::layoutRows() {
    // How far the rows reach past the bottom edge, which is also the largest useful scroll. Rows
    // ending at 700 in a view 560 high give 140, and scrolling by 140 puts the last row's end on
    // the edge. The figure is negative when there is room to spare, so the range is held at 0,
    // which also brings an old scroll value back to 0.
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
    // Without the blocker, setValue would reach the valueChanged handler, which would move the
    // view to the bar's whole-step position and so shift it slightly.
    const QSignalBlocker quiet(hbar_);
    const BarPosition bar =
        hasRecording() ? BarOf(view_.StartNs(), view_.SpanNs(), static_cast<double>(originNs()),
                               static_cast<double>(index_.EndNs()))
                       : BarPosition{0, kBarSteps, 0};
    // The range is set before the value, since setValue clamps to the range in force and a stale
    // one could cut the new value short.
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
    // The two scroll values between which the row is wholly visible: at top it touches the ruler,
    // at bottom the lower edge. With a ruler of 24, a height of 524 and a row 50 high at 700, they
    // are 676 and 226: a scroll of 0 becomes 226, 300 stays and 800 becomes 676. So the lanes move
    // no further than needed. The clamp relies on a row being no taller than the space under the
    // ruler.
    const int top = places[row].top - kRulerHeight;
    const int bottom = places[row].top + places[row].height - height();
    vbar_->setValue(std::clamp(vbar_->value(), bottom, top));
}

void WaveformView::setLabelWidth(int pixels) {
    // A view 1000 pixels wide lets the column reach 800. The max keeps the upper limit from
    // falling below the lower one in a narrow view, which std::clamp requires.
    const int most = std::max(kLeastLabelWidth, width() - kLeastWaveformWidth);
    labelWidth_ = std::clamp(pixels, kLeastLabelWidth, most);
    layoutRows();
}

// Text for the value a signal holds at the tick. Where ValueAt finds none, the text is "0". The
// signal must exist, as at() throws otherwise; a signal without an entry in radixes_ is passed on
// with no radix.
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
    // Only a lane with values has readouts; other rows get the whole column for their label.
    if (r.kind != Row::Kind::Lane || !hasValues()) {
        return LayOutLabelRow(labelWidth_, label, std::nullopt, std::nullopt);
    }
    // A cursor that is not set yields no width, so no box is laid out for it.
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

// The first signal stands for the rest: if it has no value yet, the recording counts as empty. The
// order of the tests matters, as signals[0] may only be read once the list is known not to be
// empty.
bool WaveformView::hasValues() const {
    const capture::Recording& recording = index_.Recording();
    return hasRecording() && !recording.signals.empty() && recording.signals[0].Values() > 0;
}

void WaveformView::setTrace(const capture::Trace* trace) {
    trace_ = trace;
    recording_ = nullptr;
    assignedDecoding_ = false;
    strobeWindows_.clear();
    fileGaps_.clear();
    // Built afresh: another file may begin and end as the last one did.
    index_ = trace_ == nullptr ? ChangeIndex() : ChangeIndex(*trace_);
    rows_ = trace_ == nullptr ? std::vector<Row>{} : LaneRows(*trace_);
    bytes_ = trace_ == nullptr ? std::vector<StrobedByte>{} : DecodeBytes(*trace_);
    // All samples present now are decoded here, so recordingGrew starts from this count and adds
    // only what comes later.
    decodedSamples_ = trace_ == nullptr ? 0 : trace_->samples.size();
    triggerNs_ = trace_ == nullptr ? 0 : TriggerNs(*trace_).value_or(0);
    // The marks must be found before the next step, which reads marks_ to tell which rules were
    // not judged.
    marks_ = trace_ == nullptr ? std::vector<HandshakeMark>{} : CheckHandshake(*trace_);
    notJudged_ = trace_ == nullptr ? std::vector<NotJudged>{}
                                   : RulesNotJudged(*trace_, ResolutionOf(*trace_), marks_);
    restart();
}

void WaveformView::setRecording(const capture::Recording* recording) {
    trace_ = nullptr;
    recording_ = recording;
    index_ = recording_ == nullptr ? ChangeIndex() : ChangeIndex(*recording_);
    rows_ = recording_ == nullptr ? std::vector<Row>{} : LaneRows(recording_->Names());
    bytes_.clear();
    marks_.clear();
    assignedDecoding_ = false;
    notJudged_.clear();
    decodedSamples_ = 0;
    triggerNs_ = 0;
    strobeWindows_.clear();
    fileGaps_.clear();
    if (recording_ != nullptr) {
        // Copied into the type a trace uses for its gaps, so that gaps() can return one kind of
        // list for either source.
        for (const capture::TickSpan& gap : recording_->gaps) {
            fileGaps_.push_back({gap.startTick, gap.endTick});
        }
    }
    restart();
}

// Takes over a decoding made elsewhere for the recording already set. Call it after setTrace or
// setRecording, since both discard an earlier decoding. It does not call restart, so cursors,
// markers, radixes and the span shown stay as they are. The windows are matched to the bytes by
// index.
void WaveformView::setPrinterDecoding(PrinterDecoding decoding) {
    bytes_ = std::move(decoding.bytes);
    marks_ = std::move(decoding.marks);
    notJudged_ = std::move(decoding.notJudged);
    strobeWindows_ = std::move(decoding.windows);
    assignedDecoding_ = true;
    AddBytesRows(rows_);
    layoutRows();
}

// Built from the recording rather than from rows_, so hidden lanes return and moved ones go back
// to their starting order.
std::vector<Row> WaveformView::allRows() const {
    std::vector<Row> rows =
        trace_ != nullptr ? LaneRows(*trace_) : LaneRows(index_.Recording().Names());
    if (assignedDecoding_) {
        AddBytesRows(rows);
    }
    return rows;
}

void WaveformView::setRadix(std::size_t signal, Radix radix) {
    if (signal < radixes_.size()) {
        radixes_[signal] = radix;
        update();
        // The cursors have not moved, but the values read at them are now written differently, so
        // listeners must refresh their text.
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
    // Two cursors at one time would ask for a span of zero.
    if (!cursorA_ || !cursorB_ || *cursorA_ == *cursorB_) {
        return false;
    }
    const auto from = static_cast<double>(std::min(*cursorA_, *cursorB_));
    const auto to = static_cast<double>(std::max(*cursorA_, *cursorB_));
    // Following is switched off first, or a growing recording would carry the view away from the
    // chosen span. With A at 900 and B at 300, the view is then asked for a span of 600 centred on
    // 600.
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

// Answers from the rows laid out now, not from the kind of source that was set.
bool WaveformView::decodesPrinter() const {
    return std::any_of(rows_.begin(), rows_.end(),
                       [](const Row& r) { return r.kind == Row::Kind::Bytes; });
}

// Expects index_ and rows_ to belong to the new recording already: the radixes and the layout are
// derived from them.
void WaveformView::restart() {
    clearMarkers();
    // One entry per signal in the recording's order, so a signal's index also finds its radix.
    radixes_.clear();
    for (const capture::Track& track : index_.Recording().signals) {
        radixes_.push_back(DefaultRadix(track));
    }
    cursorA_.reset();
    cursorB_.reset();
    selected_ = Cursor::A;
    // The selection is an index into the old recording's signals and could name a different line,
    // or none, in the new one.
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

void WaveformView::showStrobe(uint64_t fallNs) {
    std::optional<TimeSpan> found;
    if (assignedDecoding_) {
        // Signals read as the port's lines: the windows were found with the bytes, in the view's
        // times.
        const auto byte =
            std::lower_bound(bytes_.begin(), bytes_.end(), fallNs,
                             [](const StrobedByte& b, uint64_t t) { return b.timeNs < t; });
        // lower_bound finds the first byte at or after the time, so an exact match must still be
        // checked. It relies on bytes_ being in order of time.
        if (byte != bytes_.end() && byte->timeNs == fallNs) {
            const auto at = static_cast<std::size_t>(byte - bytes_.begin());
            if (at < strobeWindows_.size()) {
                found = strobeWindows_[at];
            }
        }
    } else if (trace_ != nullptr) {
        found = StrobeWindow(*trace_, fallNs);
    }
    // With no window known, the time is centred at the present zoom instead.
    if (!found) {
        showTime(fallNs);
        return;
    }
    // The rules' windows fill the middle two thirds, so the edges around them show too.
    const TimeSpan window = *found;
    // A window from 1000 to 3000 has a span of 2000, so 3000 is asked for, centred on 2000: from
    // 500 to 3500, with 500 to spare on each side.
    const double span = static_cast<double>(window.toNs - window.fromNs);
    view_.ShowSpan(span * 1.5);
    view_.CenterOn(static_cast<double>(window.fromNs) + span / 2);
    setCursorAt(Cursor::A, fallNs);
}

// Extends the view for a trace that gained samples since setTrace; for a file's recording it only
// repaints. The marks and the rules not judged are left as they were.
void WaveformView::recordingGrew(double floorSpanNs) {
    if (trace_ != nullptr) {
        // Only the new samples are indexed and decoded; a strobe needs the sample before it.
        index_.Update(*trace_);
        if (trace_->samples.size() < decodedSamples_) {
            // Another recording in the same trace: decoded afresh.
            bytes_.clear();
            decodedSamples_ = 0;
        }
        if (trace_->samples.size() > decodedSamples_) {
            // With 1000 samples decoded and 1200 present, decoding starts at 1000 and its bytes
            // are appended. That keeps bytes_ in order of time, on which the binary searches in
            // showStrobe and toolTipAt depend.
            const std::vector<StrobedByte> more = DecodeBytes(*trace_, decodedSamples_);
            bytes_.insert(bytes_.end(), more.begin(), more.end());
            decodedSamples_ = trace_->samples.size();
        }
        view_.SetRange(originNs(), trace_->endNs, floorSpanNs);
    }
    update();
}

std::optional<uint64_t> WaveformView::cursorAt(Cursor which) const {
    return which == Cursor::A ? cursorA_ : cursorB_;
}

// A null time clears the cursor but still makes it the selected one.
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

// Here x counts from the waveform's left edge, as TimeAt expects; toolTipAt subtracts labelWidth_
// before its own call. The reach is fixed in pixels, so it grows in time as the view zooms out: a
// span of 10000 over 1000 pixels is 10 per pixel, which makes 5 pixels a reach of 50.
uint64_t WaveformView::snappedTimeAt(double x, std::optional<std::size_t> signal) const {
    const double perPixel = view_.SpanNs() / view_.Width();
    return SnapToEdge(index_, view_.TimeAt(x), kSnapPixels * perPixel, signal);
}

// Moves the view only when the time lies outside it, so stepping between visible edges leaves the
// picture still.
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
    // No signal means the edges of every line, which is also what happens when no line is
    // selected.
    const std::optional<std::size_t> signal = anyLine ? std::nullopt : selectedSignal_;
    // Without the cursor, the steps start at the view's edge they lead away from.
    const std::optional<uint64_t> at = cursorAt(selected_);
    const double from = at ? static_cast<double>(*at) : (forward ? view_.StartNs() : view_.EndNs());
    // Held at 0 before the cast, because converting a negative double to an unsigned integer is
    // undefined.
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
    // The new width has to reach view_ before following is applied again below.
    layoutRows();
    view_.SetFollowing(view_.Following());  // keeps the right edge at the end while following
}

// Also null when nothing is set to draw. The caller owns the menu and must release it before the
// view goes, because the view is its Qt parent and would delete it as well.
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
        // The lane was hidden in the meantime; the actions then do nothing.
        return std::nullopt;
    };
    QAction* hide = menu->addAction(tr("Hide %1").arg(QString::fromStdString(signalName(signal))));
    hide->setObjectName(QStringLiteral("hideLane"));
    connect(hide, &QAction::triggered, this, [this, indexOf, signal] {
        if (const auto at = indexOf(); at && HideLane(rows_, *at)) {
            // Otherwise the edge keys would go on stepping through a line that is no longer shown.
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
        // MoveLane changes the rows it is given, so a copy is used to learn whether the move is
        // possible and rows_ stays untouched.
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
        rows_ = allRows();
        layoutRows();
        Q_EMIT cursorsChanged();
    });
    return menu;
}

void WaveformView::addRadixMenu(QMenu& menu, std::size_t signal) {
    QMenu* radix = menu.addMenu(tr("Radix"));
    radix->setObjectName(QStringLiteral("radixMenu"));
    // An action group is exclusive by default, so checking one radix unchecks the others. The
    // submenu owns it and deletes it along with itself.
    auto* choice = new QActionGroup(radix);
    for (const Radix r : kRadixes) {
        QAction* item = radix->addAction(tr(RadixName(r)));
        // Made from the untranslated name with its spaces removed, so the object name is the same
        // in every language while the visible text is translated.
        item->setObjectName(QStringLiteral("radix") +
                            QString::fromUtf8(RadixName(r)).remove(QLatin1Char(' ')));
        item->setCheckable(true);
        item->setChecked(signal < radixes_.size() && radixes_[signal] == r);
        choice->addAction(item);
        connect(item, &QAction::triggered, this, [this, signal, r] { setRadix(signal, r); });
    }
}

// The first match wins: a shaded gap, then the bytes lane's faults or byte, then a label cut
// short, then the note on an echoed lane. A gap therefore hides the byte under it, and over the
// label column an echoed lane whose label is cut shows the label rather than the note.
QString WaveformView::toolTipAt(QPoint pos) const {
    if (!hasRecording()) {
        return {};
    }
    const int row = RowAt(rowPlaces(), pos.y());
    if (row >= 0 && pos.x() >= labelWidth_) {
        const std::optional<GapBand> gap =
            GapBandAt(VisibleGaps(gaps(), view_), pos.x() - labelWidth_);
        if (gap) {
            return QString::fromStdString(GapBandText(*gap, tickScale()));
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
        // At 10 per pixel the reach is 50, so for a point at 10000 the marks from 9950 to 10050
        // are listed, one to a line.
        for (auto it = std::partition_point(
                 marks_.begin(), marks_.end(),
                 [&](const HandshakeMark& m) { return static_cast<double>(m.timeNs) < t - reach; });
             it != marks_.end() && static_cast<double>(it->timeNs) <= t + reach; ++it) {
            near << QString::fromStdString(it->text);
        }
        if (!near.isEmpty()) {
            return near.join(QLatin1Char('\n'));
        }
        // upper_bound gives the first byte later than the point, so the one before it is the
        // latest strobed at or before it. With bytes at 100 and 200, a point at 150 names the one
        // at 100; a point before the first byte has no tip.
        const auto after = std::upper_bound(
            bytes_.begin(), bytes_.end(), t,
            [](double time, const StrobedByte& b) { return time < static_cast<double>(b.timeNs); });
        if (after != bytes_.begin()) {
            const StrobedByte& byte = *std::prev(after);
            return tr("%1 strobed at %2")
                .arg(QString::fromStdString(ByteText(byte.value)),
                     QString::fromStdString(
                         FormatTicks(static_cast<double>(byte.timeNs), tickScale())));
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
            // A tip from the previous spot may still be showing, so it is taken down when this one
            // has none.
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, this);
        }
        return true;
    }
    return QWidget::event(event);
}

}  // namespace scope
