// The side list of the printer port's bytes as a model: a capture can hold millions of bytes, and
// a list view asks only for the rows it shows, so loading costs nothing per byte until a row is
// on the screen. Each row reads "12.345 ms  0x41 'A'", with "  !" and the red of the fault marks
// when the handshake broke a rule for that byte (the reasons in its tool tip).
#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <cstdint>
#include <map>
#include <vector>

#include "printer.h"
#include "readout.h"

namespace scope {

class ByteListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // The bytes in order and the faults found in the same capture, their times in ticks of
    // scale (a file's own; nanoseconds by default).
    void setBytes(std::vector<StrobedByte> bytes, const std::vector<HandshakeMark>& marks,
                  const TickScale& scale = {});
    const std::vector<StrobedByte>& bytes() const { return bytes_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<StrobedByte> bytes_;
    TickScale scale_;
    // Each faulty byte's reasons, by its strobe's time.
    std::map<uint64_t, QStringList> faults_;
};

}  // namespace scope
