// The side list of the printer port's bytes as a model: a capture can hold millions of bytes, and
// a list view asks only for the rows it shows, so loading costs nothing per byte until a row is
// on the screen. Each row reads "12.345 ms  0x41 'A'" (the time as precise as it takes to tell it
// from its neighbours), with "  !" and the red of the fault marks when the handshake broke a rule
// for that byte, else "  ?" when a rule could not be judged for it, and a "~" after either (or
// "  ~" alone) when the sample that decided it straddled a change of the data and nStrobe; the
// reasons are in its tool tip. A live capture's bytes are appended as they come.
#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "judging.h"
#include "printer.h"
#include "readout.h"

namespace scope {

class ByteListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // The bytes in order, the faults found in the same capture and the rules it could not judge,
    // their times in ticks of scale (a file's own; nanoseconds by default).
    void setBytes(std::vector<StrobedByte> bytes, const std::vector<HandshakeMark>& marks,
                  const std::vector<NotJudged>& notJudged, const TickScale& scale = {});
    // Bytes strobed after the last one.
    void appendBytes(std::span<const StrobedByte> more);
    const std::vector<StrobedByte>& bytes() const { return bytes_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    // The reasons the byte's rules were not judged, those of the whole recording included.
    QStringList notJudgedOf(uint64_t strobeNs) const;
    // "  !", "  ?", "  ~", "  !~" or "  ?~": what the row's reasons are about; empty for none.
    QString flagsOf(const StrobedByte& byte) const;

    std::vector<StrobedByte> bytes_;
    TickScale scale_;
    // Each faulty byte's reasons, by its strobe's time, and the rules they broke.
    std::map<uint64_t, QStringList> faults_;
    std::map<uint64_t, std::vector<Limit>> broken_;
    // The rules no byte could be judged on, and those of single bytes, by strobe.
    std::vector<NotJudged> wholeNotJudged_;
    std::map<uint64_t, QStringList> notJudged_;
};

}  // namespace scope
