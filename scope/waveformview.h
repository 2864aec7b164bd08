// The timing diagram: lane labels on the left, a time ruler on top, one lane per signal, and the
// cursor. It draws a recording it does not own (the window's) through a TimeView; the wheel zooms
// around the mouse, a drag pans, and a click places the cursor.
#pragma once

#include <QColor>
#include <QWidget>
#include <optional>
#include <vector>

#include "capture/trace.h"
#include "lanes.h"
#include "timeview.h"

namespace scope {

class WaveformView : public QWidget {
    Q_OBJECT
public:
    // The colours the picture uses; the end-to-end test looks for them on the screen.
    static inline const QColor kBackground{0x10, 0x16, 0x20};
    static inline const QColor kLabelBackground{0x1c, 0x24, 0x30};
    static inline const QColor kTrace{0x30, 0xe0, 0x60};
    static inline const QColor kCursor{0xff, 0xc8, 0x30};

    explicit WaveformView(QWidget* parent = nullptr);

    // The recording to draw; it must outlive the view or be replaced first. Call again after the
    // recording's signals changed; RecordingGrew after samples were added.
    void setTrace(const capture::Trace* trace);
    // The recording's end moved (a live capture); the span shown follows when following.
    void recordingGrew(double floorSpanNs = 0);

    TimeView& timeView() { return view_; }
    const TimeView& timeView() const { return view_; }
    const std::vector<Row>& rows() const { return rows_; }
    std::optional<uint64_t> cursor() const { return cursor_; }
    void setCursor(std::optional<uint64_t> timeNs);

    QSize sizeHint() const override;

Q_SIGNALS:
    void cursorMoved(quint64 timeNs);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void drawRuler(QPainter& p);
    void drawLanes(QPainter& p, const std::vector<RowPlace>& places);
    void drawCursor(QPainter& p, const std::vector<RowPlace>& places);
    uint64_t originNs() const;

    const capture::Trace* trace_ = nullptr;
    std::vector<Row> rows_;
    TimeView view_;
    std::optional<uint64_t> cursor_;
    std::optional<QPoint> pressedAt_;
    double dragX_ = 0;
    bool dragged_ = false;
};

}  // namespace scope
