// A thin strip over the time bar showing the whole recording at once: each column shaded by how
// many changes fall in it (overview.h), and a frame around the span the waveform shows. A click
// or a drag on it brings that time into the middle of the waveform. It draws the view's change
// index and time view, and repaints whenever the view does.
#pragma once

#include <QWidget>

namespace scope {

class WaveformView;

class OverviewStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 12;

    // The view must outlive the strip.
    explicit OverviewStrip(WaveformView* view, QWidget* parent = nullptr);

    // The recording's time at a column of the strip.
    double timeAt(double x) const;
    // The columns the frame around the span shown runs from and to.
    std::pair<int, int> frame() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void showAt(double x);
    // The recording's first and last tick, as the strip spans them.
    double origin() const;
    double end() const;

    WaveformView* view_;
};

}  // namespace scope
