/*
 * Presents strobed bytes as the rows of a Qt list, with a time, a value and flags in each.
 * setBytes replaces everything and sorts the findings into maps keyed by strobe time, while
 * appendBytes adds rows without touching those maps. Texts are not stored: data builds them from
 * the bytes and maps whenever a view asks. Both setters must announce their changes to Qt around
 * the edit, or attached views would work from stale rows.
 */
#include "bytelistmodel.h"

#include <QColor>
#include <algorithm>
#include <climits>

#include "readout.h"
#include "waveformview.h"

namespace scope {

void ByteListModel::setBytes(std::vector<StrobedByte> bytes,
                             const std::vector<HandshakeMark>& marks,
                             const std::vector<NotJudged>& notJudged, const TickScale& scale) {
    beginResetModel();
    bytes_ = std::move(bytes);
    scale_ = scale;
    faults_.clear();
    broken_.clear();
    for (const HandshakeMark& mark : marks) {
        // Marks on the same strobe add up, so one byte can carry several texts.
        faults_[mark.strobeNs] << QString::fromStdString(mark.text);
        // A fault without a rule still shows its text, but hides no entry in notJudgedOf.
        if (const std::optional<Limit> rule = RuleOf(mark.fault)) {
            broken_[mark.strobeNs].push_back(*rule);
        }
    }
    wholeNotJudged_.clear();
    notJudged_.clear();
    // An entry with a strobe time belongs to that byte; one without applies to the whole recording
    // and is considered for every row.
    for (const NotJudged& entry : notJudged) {
        if (entry.strobeNs) {
            notJudged_[*entry.strobeNs] << QString::fromStdString(entry.text);
        } else {
            wholeNotJudged_.push_back(entry);
        }
    }
    endResetModel();
}

void ByteListModel::appendBytes(std::span<const StrobedByte> more) {
    if (more.empty()) {
        return;
    }
    // Qt counts rows in int, so both ends are clamped. With 3 bytes held and 2 added, first is 3
    // and last is 4. Once INT_MAX bytes are held, last falls below first: the bytes are still
    // stored, but no rows are announced, in step with rowCount.
    const auto first = static_cast<int>(std::min<std::size_t>(bytes_.size(), INT_MAX));
    const auto last =
        static_cast<int>(std::min<std::size_t>(bytes_.size() + more.size(), INT_MAX)) - 1;
    if (last < first) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return;
    }
    beginInsertRows({}, first, last);
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    endInsertRows();
    // The byte that was last has a neighbour now: its time may need more decimals.
    if (first > 0) {
        Q_EMIT dataChanged(index(first - 1), index(first - 1), {Qt::DisplayRole});
    }
}

// Gives the entries for the whole recording first, less those whose rule this byte broke, then the
// byte's own.
QStringList ByteListModel::notJudgedOf(uint64_t strobeNs) const {
    QStringList texts;
    const auto broken = broken_.find(strobeNs);
    for (const NotJudged& entry : wholeNotJudged_) {
        // A rule the byte broke was judged after all.
        if (broken == broken_.end() || std::find(broken->second.begin(), broken->second.end(),
                                                 entry.rule) == broken->second.end()) {
            texts << QString::fromStdString(entry.text);
        }
    }
    if (const auto own = notJudged_.find(strobeNs); own != notJudged_.end()) {
        texts << own->second;
    }
    return texts;
}

// A fault hides the "?", but "~" is added to either: a straddled byte with a fault ends in "  !~".
// With no flag the text is empty, without the two spaces.
QString ByteListModel::flagsOf(const StrobedByte& byte) const {
    QString flags = faults_.contains(byte.timeNs)        ? QStringLiteral("!")
                    : notJudgedOf(byte.timeNs).isEmpty() ? QString()
                                                         : QStringLiteral("?");
    if (byte.straddled) {
        flags += QLatin1Char('~');
    }
    return flags.isEmpty() ? flags : QStringLiteral("  ") + flags;
}

int ByteListModel::rowCount(const QModelIndex& parent) const {
    // A list: only the invisible root has rows. A view holds at most INT_MAX of them.
    return parent.isValid() ? 0 : static_cast<int>(std::min<std::size_t>(bytes_.size(), INT_MAX));
}

QVariant ByteListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= bytes_.size()) {
        return {};
    }
    const auto row = static_cast<std::size_t>(index.row());
    const StrobedByte& byte = bytes_[row];
    // Uses find because operator[] would insert an entry and cannot be called in a const method.
    const auto found = faults_.find(byte.timeNs);
    switch (role) {
        case Qt::DisplayRole:
            // The time text is given the whole list and the row, since its decimals depend on the
            // neighbouring bytes.
            return QString::fromStdString(ByteTimeText(bytes_, row, scale_) + "  " +
                                          ByteText(byte.value)) +
                   flagsOf(byte);
        case Qt::ForegroundRole:
            return found == faults_.end() ? QVariant() : QVariant(WaveformView::kMark);
        // Lists the straddle note, then the faults, then what was not judged, one per line. An
        // invalid QVariant means no tooltip.
        case Qt::ToolTipRole: {
            QStringList texts;
            if (byte.straddled) {
                texts << QString::fromUtf8(kStraddleText);
            }
            if (found != faults_.end()) {
                texts << found->second;
            }
            texts << notJudgedOf(byte.timeNs);
            return texts.isEmpty() ? QVariant() : QVariant(texts.join(QLatin1Char('\n')));
        }
        default:
            return {};
    }
}

}  // namespace scope
