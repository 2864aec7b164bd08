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
        if (!onScreen(places[i])) {
            continue;
        }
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
        if (!onScreen(places[i])) {
            continue;
        }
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
    // value where the box is wide enough for it (or its character alone), a box too narrow
    // for even 6 pixels only a tick at the strobe.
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
    int labelsEnd = 0;  // counts do not overwrite one another
    for (const GapBand& band : VisibleGaps(gaps(), view_)) {
        const int x = kLabelWidth + band.left;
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
        if (box.left() >= kLabelWidth && box.right() < width()) {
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
