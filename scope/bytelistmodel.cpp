#include "bytelistmodel.h"

#include <QColor>
#include <algorithm>
#include <climits>

#include "readout.h"
#include "waveformview.h"

namespace scope {

void ByteListModel::setBytes(std::vector<StrobedByte> bytes,
                             const std::vector<HandshakeMark>& marks, const TickScale& scale) {
    beginResetModel();
    bytes_ = std::move(bytes);
    scale_ = scale;
    faults_.clear();
    for (const HandshakeMark& mark : marks) {
        faults_[mark.strobeNs] << QString::fromStdString(mark.text);
    }
    endResetModel();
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
    const StrobedByte& byte = bytes_[static_cast<std::size_t>(index.row())];
    const auto found = faults_.find(byte.timeNs);
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(FormatTicks(static_cast<double>(byte.timeNs), scale_) +
                                          "  " + ByteText(byte.value)) +
                   (found == faults_.end() ? QString() : QStringLiteral("  !"));
        case Qt::ForegroundRole:
            return found == faults_.end() ? QVariant() : QVariant(WaveformView::kMark);
        case Qt::ToolTipRole:
            return found == faults_.end() ? QVariant()
                                          : QVariant(found->second.join(QLatin1Char('\n')));
        default:
            return {};
    }
}

}  // namespace scope
