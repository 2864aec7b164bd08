// The waveform's painting: the rows' labels and lanes (levels, buses, bytes), the gaps, the
// handshake marks, the ruler and the cursors, each from what the view keeps (its change index, its
// rows, the decoded bytes) and never from a walk over the whole recording.
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "gaps.h"
#include "lanepicture.h"
#include "waveformview.h"

namespace scope {

void WaveformView::paintEvent(QPaintEvent*) {
    syncTimeBar();
    Q_EMIT painted();
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    p.fillRect(QRect(0, 0, labelWidth_, height()), kLabelBackground);
    if (!hasValues()) {
        p.setPen(Qt::lightGray);
        p.drawText(rect().adjusted(labelWidth_, 0, 0, 0), Qt::AlignCenter,
                   !hasRecording() ? tr("Open a capture file or start a capture")
                                   : tr("Waiting for the first sample"));
        return;
    }
    const std::vector<RowPlace> places = rowPlaces();
    drawLanes(p, places);
    if (marksShown_) {
        drawMarks(p, places);
    }
    // The ruler last but for the cursors, over the rows scrolled under it.
    p.fillRect(QRect(0, 0, labelWidth_, kRulerHeight), kLabelBackground);
    p.fillRect(QRect(labelWidth_, 0, width() - labelWidth_, kRulerHeight), kBackground);
    drawRuler(p);
    drawMarkers(p);
    for (const Cursor which : {Cursor::A, Cursor::B}) {
        if (cursorAt(which)) {
            drawCursor(p, places, which);
        }
    }
    drawCursorTimes(p);
    if (draggedRow_ && dragged_) {
        // Where the dragged lane will go: a line across the labels at the row under the mouse.
        const int to = RowAt(places, dragY_);
        if (to >= 0) {
            const RowPlace& place = places[static_cast<std::size_t>(to)];
            const int y =
                to > static_cast<int>(*draggedRow_) ? place.top + place.height - 1 : place.top;
            p.setPen(QPen(kCursor, 2));
            p.drawLine(0, y, labelWidth_, y);
        }
    }
}

void WaveformView::drawCursor(QPainter& p, const std::vector<RowPlace>& places, Cursor which) {
    const uint64_t at = *cursorAt(which);
    p.setPen(which == Cursor::A ? kCursor : kCursorB);
    const double x = view_.XAt(static_cast<double>(at));
    if (x >= 0 && x < view_.Width()) {
        const int cx = labelWidth_ + static_cast<int>(std::lround(x));
        p.drawLine(cx, kRulerHeight, cx, height());
    }
    // Each lane's value at the cursor, in its own box at the end of the label (readoutlayout.h).
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (!onScreen(places[i]) || rows_[i].kind != Row::Kind::Lane) {
            continue;
        }
        const LabelRowLayout layout = labelRowLayout(i);
        const std::optional<TextBox>& box = which == Cursor::A ? layout.a : layout.b;
        if (!box) {
            continue;
        }
        const QString text = valueText(rows_[i].signal, at);
        p.drawText(QRect(box->left, places[i].top, box->width, places[i].height),
                   Qt::AlignVCenter | Qt::AlignRight,
                   p.fontMetrics().elidedText(text, Qt::ElideRight, box->width));
    }
}

void WaveformView::drawMarkers(QPainter& p) {
    p.setPen(QPen(kMarker, 1, Qt::DotLine));
    for (const Marker& marker : markers_.List()) {
        const double x = view_.XAt(static_cast<double>(marker.tick));
        if (x < 0 || x >= view_.Width()) {
            continue;
        }
        const int mx = labelWidth_ + static_cast<int>(std::lround(x));
        p.drawLine(mx, kRulerHeight, mx, height());
        p.drawText(QRect(mx + 2, kRulerHeight - 12, 40, 12), Qt::AlignLeft | Qt::AlignBottom,
                   QString::fromStdString(marker.name));
    }
}

void WaveformView::drawCursorTimes(QPainter& p) {
    // Each cursor's time on the ruler just right of its line; two close cursors' times stand
    // side by side rather than one over the other.
    std::vector<Cursor> shown;
    std::vector<TextBox> wanted;
    std::vector<QString> texts;
    for (const Cursor which : {Cursor::A, Cursor::B}) {
        const std::optional<uint64_t> at = cursorAt(which);
        if (!at) {
            continue;
        }
        const double x = view_.XAt(static_cast<double>(*at));
        if (x < 0 || x >= view_.Width()) {
            continue;
        }
        const QString text =
            (which == Cursor::A ? QStringLiteral("A ") : QStringLiteral("B ")) +
            QString::fromStdString(FormatTicks(static_cast<double>(*at), tickScale(), 1));
        shown.push_back(which);
        texts.push_back(text);
        wanted.push_back({labelWidth_ + static_cast<int>(std::lround(x)) + 1,
                          p.fontMetrics().horizontalAdvance(text) + 6});
    }
    const std::vector<TextBox> boxes = SpreadBoxes(wanted, labelWidth_, width());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const QRect box(boxes[i].left, 0, boxes[i].width, kRulerHeight - 2);
        p.fillRect(box, kBackground);
        p.setPen(shown[i] == Cursor::A ? kCursor : kCursorB);
        p.drawText(box, Qt::AlignCenter, texts[i]);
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
    p.drawLine(labelWidth_, kRulerHeight - 1, width(), kRulerHeight - 1);
    // Counted in whole steps, so rounding cannot add or drop a tick.
    const auto firstTick = static_cast<int64_t>(std::ceil(view_.StartNs() / step));
    const auto lastTick = static_cast<int64_t>(std::floor(view_.EndNs() / step));
    for (int64_t tick = firstTick; tick <= lastTick; ++tick) {
        const double t = static_cast<double>(tick) * step;
        const int x = labelWidth_ + static_cast<int>(std::lround(view_.XAt(t)));
        p.drawLine(x, kRulerHeight - 6, x, kRulerHeight - 1);
        p.drawText(x + 3, kRulerHeight - 7,
                   QString::fromStdString(FormatTicks(t, tickScale(), step)));
    }
}

void WaveformView::drawLanes(QPainter& p, const std::vector<RowPlace>& places) {
    // Labels and headings.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (!onScreen(places[i])) {
            continue;
        }
        const TextBox room = labelRowLayout(i).label;
        const QRect box(room.left, places[i].top, room.width, places[i].height);
        // A label too long for the column is cut with "…"; its tool tip gives it whole.
        const QString label = p.fontMetrics().elidedText(QString::fromStdString(rows_[i].label),
                                                         Qt::ElideRight, room.width);
        if (rows_[i].kind == Row::Kind::Bytes) {
            p.setPen(kByte);
            p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, label);
            drawBytes(p, places[i]);
        } else if (rows_[i].kind == Row::Kind::Group) {
            QFont bold = font();
            bold.setBold(true);
            p.setFont(bold);
            p.setPen(QColor(0xa0, 0xb8, 0xd8));
            p.drawText(box.adjusted(-2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetrics(bold).elidedText(QString::fromStdString(rows_[i].label),
                                                     Qt::ElideRight, room.width));
            p.setFont(font());
            p.setPen(QColor(0x30, 0x3a, 0x48));
            p.drawLine(labelWidth_, places[i].top + places[i].height / 2, width(),
                       places[i].top + places[i].height / 2);
        } else {
            if (rows_[i].echoed) {
                // Hatched and grey, so an echo is never read as a measurement.
                const QRect lane(labelWidth_, places[i].top, width() - labelWidth_,
                                 places[i].height);
                p.fillRect(lane, kEchoBackground);
                p.fillRect(lane, QBrush(kEchoHatch, Qt::BDiagPattern));
            }
            if (rows_[i].signal == selectedSignal_) {
                p.fillRect(QRect(0, places[i].top, labelWidth_, places[i].height),
                           QColor(0x2c, 0x3c, 0x54));
            }
            p.setPen(rows_[i].echoed ? kEchoTrace : QColor(Qt::white));
            p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, label);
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
        if (!onScreen(places[i])) {
            continue;
        }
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
            if (run.unknown || run.floating) {
                drawNoLevel(p, places[i], labelWidth_ + run.fromX, labelWidth_ + run.toX,
                            run.floating);
                p.setPen(colour);
                continue;
            }
            const int y = run.high ? high : low;
            p.drawLine(labelWidth_ + run.fromX, y, labelWidth_ + run.toX, y);
        }
        for (const EdgeStroke& stroke : picture.strokes) {
            if (stroke.fromX == stroke.toX) {
                p.drawLine(labelWidth_ + stroke.fromX, high, labelWidth_ + stroke.fromX, low);
            } else {
                p.fillRect(QRect(QPoint(labelWidth_ + stroke.fromX, high),
                                 QPoint(labelWidth_ + stroke.toX, low)),
                           colour);
            }
        }
    }
    p.setPen(kTrace);
}

void WaveformView::drawBytes(QPainter& p, const RowPlace& place) {
    // Each byte is a box from its strobe to the next one's (or the recording's end), with its
    // value where the box is wide enough for it (or its character alone), a box too narrow
    // for even 6 pixels only a tick at the strobe.
    const int right = width();
    const auto xOf = [&](double t) {
        return static_cast<int>(std::clamp(std::lround(labelWidth_ + view_.XAt(t)),
                                           static_cast<long>(labelWidth_) - 1,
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
        // A straddled byte's block beside its strobe, clear of a fault's block on it. Only a
        // recording with straddle marks walks the column's bytes for one.
        if (trace_ != nullptr && !trace_->straddles.empty() &&
            std::any_of(it, next, [](const StrobedByte& b) { return b.straddled; })) {
            p.fillRect(QRect(from + 3, place.top + 1, 5, std::max(3, top - place.top - 1)),
                       kStraddle);
        }
        if (to - from <= 6) {
            it = next;
            continue;
        }
        // Measured as drawn: a wide character needs more room than a narrow one, and where its
        // whole text does not fit, the character alone may.
        const QFontMetrics metrics = p.fontMetrics();
        const std::string text =
            FittedByteText(std::prev(next)->value, [&](const std::string& candidate) {
                return to - from > metrics.horizontalAdvance(QString::fromStdString(candidate)) + 6;
            });
        p.drawLine(from, top, to, top);
        p.drawLine(from, bottom, to, bottom);
        if (!text.empty()) {
            p.drawText(QRect(from + 3, place.top, to - from - 3, place.height),
                       Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(text));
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
        const int from = labelWidth_ + run.fromX + 2;
        const int to = labelWidth_ + run.toX - 2;
        if (to < from) {
            continue;
        }
        if (run.unknown || run.floating) {
            drawNoLevel(p, place, from, to, run.floating);
        } else {
            p.setPen(kTrace);
            p.drawLine(from, high, to, high);
            p.drawLine(from, low, to, low);
        }
        const std::optional<Radix> radix =
            signal < radixes_.size() ? std::optional<Radix>(radixes_[signal]) : std::nullopt;
        const std::string text = FittedText(ValueText(track, picture.values[r], radix),
                                            static_cast<std::size_t>((to - from - 4) / digitWidth));
        if (!text.empty()) {
            p.setPen(Qt::white);
            p.drawText(QRect(from + 2, place.top, to - from - 2, place.height),
                       Qt::AlignVCenter | Qt::AlignLeft, QString::fromStdString(text));
        }
    }
    p.setPen(kTrace);
    for (const EdgeStroke& stroke : picture.strokes) {
        const int x = labelWidth_ + stroke.fromX;
        if (stroke.fromX == stroke.toX && stroke.changes == 1) {
            // One change: the two lines cross.
            p.drawLine(x - 2, high, x + 2, low);
            p.drawLine(x - 2, low, x + 2, high);
        } else {
            p.fillRect(QRect(QPoint(x - 2, high), QPoint(labelWidth_ + stroke.toX + 2, low)),
                       kTrace);
        }
    }
}

void WaveformView::drawNoLevel(QPainter& p, const RowPlace& place, int fromX, int toX,
                               bool floating) {
    const int high = HighY(place);
    const int low = LowY(place);
    if (floating) {
        // Not driven: neither level, one line half way between them.
        p.setPen(kFloating);
        p.drawLine(fromX, (high + low) / 2, toX, (high + low) / 2);
        return;
    }
    const QRect band(QPoint(fromX, high), QPoint(toX, low));
    p.fillRect(band, QBrush(kUnknown, Qt::BDiagPattern));
    p.setPen(kUnknown);
    p.drawLine(band.topLeft(), band.topRight());
    p.drawLine(band.bottomLeft(), band.bottomRight());
}

void WaveformView::drawGaps(QPainter& p) {
    // Over the lanes' grounds, under their traces: the levels stay readable through the shade.
    int labelsEnd = 0;  // counts do not overwrite one another
    for (const GapBand& band : VisibleGaps(gaps(), view_)) {
        const int x = labelWidth_ + band.left;
        p.fillRect(QRect(x, kRulerHeight, band.right - band.left, height() - kRulerHeight),
                   band.light ? kGapClusterShade : kGapShade);
        if (!band.light) {
            continue;
        }
        const QString count = QString::number(band.count);
        const int textWidth = p.fontMetrics().horizontalAdvance(count) + 4;
        const int middle = x + (band.right - band.left) / 2;
        const QRect box(std::max(middle - textWidth / 2, labelsEnd), kRulerHeight + 1, textWidth,
                        p.fontMetrics().height());
        if (box.left() >= labelWidth_ && box.right() < width()) {
            p.setPen(kGapCount);
            p.drawText(box, Qt::AlignCenter, count);
            labelsEnd = box.right() + 2;
        }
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
        const int mx = labelWidth_ + static_cast<int>(column);
        p.drawLine(mx, kRulerHeight, mx, height());
        if (bytesRow != rows_.end()) {
            const RowPlace& place = places[static_cast<std::size_t>(bytesRow - rows_.begin())];
            p.fillRect(QRect(mx - 2, place.top + 1, 5, place.height - 2), kMark);
        }
    }
    p.setPen(kTrace);
}

}  // namespace scope
