// The window's View menu: going to a typed time, zooming to the cursors, the markers and their
// list, and whether the handshake's faults are marked. The arithmetic is the logic's
// (timeparse.h, markers.h); this binds it to menus and a small dialog.
#include <QAction>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>

#include "scopewindow.h"
#include "timeparse.h"
#include "waveformview.h"

namespace scope {

// Builds the View and Markers menus and carries a typed time to the waveform. Most actions connect
// straight to the view's slots, so view_ and the menu bar's owner must be ready before
// createViewMenu runs. The Markers menu is rebuilt whole from the view's list at each
// markersChanged. A typed time passes from askGoToTime through askTime_ to goToTime, which parses
// it and checks its range before the view moves, or hands report_ the reason.
void ScopeWindow::createViewMenu() {
    askTime_ = [this] {
        return QInputDialog::getText(this, tr("Go to Time"),
                                     tr("Time, such as 1.5 ms, 200ns, 3 s, or a number of ticks:"));
    };
    QMenu* view = menuBar()->addMenu(tr("&View"));
    view->setObjectName(QStringLiteral("menuView"));

    QAction* goTo = view->addAction(tr("&Go to Time..."));
    goTo->setObjectName(QStringLiteral("actionGoToTime"));
    goTo->setShortcut(Qt::CTRL | Qt::Key_G);
    connect(goTo, &QAction::triggered, this, &ScopeWindow::askGoToTime);

    // Z and M are the waveform's own keys (they would be letters in the tool bar's fields); the
    // menu shows them.
    QAction* zoom = view->addAction(tr("&Zoom to A\u2013B") + QStringLiteral("\tZ"));
    zoom->setObjectName(QStringLiteral("actionZoomToCursors"));
    connect(zoom, &QAction::triggered, view_, &WaveformView::zoomToCursors);

    // The text after the tab is shown in the menu's shortcut column but registers no shortcut, so
    // the key still reaches the waveform's keyPressEvent.
    QAction* drop = view->addAction(tr("Drop a &Marker at A") + QStringLiteral("\tM"));
    drop->setObjectName(QStringLiteral("actionDropMarker"));
    connect(drop, &QAction::triggered, view_, &WaveformView::dropMarker);

    view->addSeparator();
    QAction* marks = view->addAction(tr("&Handshake Marks"));
    marks->setObjectName(QStringLiteral("actionHandshakeMarks"));
    marks->setCheckable(true);
    // Set before the connection below, so taking over the view's present state does not call
    // setMarksShown.
    marks->setChecked(view_->marksShown());
    marks->setToolTip(tr("The red marks where the printer handshake broke a rule"));
    connect(marks, &QAction::toggled, view_, &WaveformView::setMarksShown);

    markerMenu_ = menuBar()->addMenu(tr("&Markers"));
    markerMenu_->setObjectName(QStringLiteral("menuMarkers"));
    connect(view_, &WaveformView::markersChanged, this, &ScopeWindow::updateMarkerMenu);
    // Fills the menu once now, since the signal only comes with a later change.
    updateMarkerMenu();
}

void ScopeWindow::updateMarkerMenu() {
    markerMenu_->clear();
    const std::vector<Marker>& markers = view_->markers().List();
    for (const Marker& marker : markers) {
        QAction* go =
            markerMenu_->addAction(QString::fromStdString(MarkerText(marker, view_->tickScale())));
        go->setObjectName(QStringLiteral("marker") + QString::fromStdString(marker.name));
        // Copied out so the lambda holds the number itself, not a reference into the marker list,
        // which may have changed by the time the entry is chosen.
        const uint64_t tick = marker.tick;
        connect(go, &QAction::triggered, this, [this, tick] { view_->showTime(tick); });
    }
    if (markers.empty()) {
        markerMenu_->addAction(tr("Press M to drop a marker at cursor A"))->setEnabled(false);
    }
    markerMenu_->addSeparator();
    QAction* clear = markerMenu_->addAction(tr("&Clear Markers"));
    clear->setObjectName(QStringLiteral("actionClearMarkers"));
    clear->setEnabled(!markers.empty());
    connect(clear, &QAction::triggered, view_, &WaveformView::clearMarkers);
}

void ScopeWindow::askGoToTime() {
    if (!hasTrace_) {
        return;
    }
    const QString text = askTime_();
    // A cancelled dialog gives an empty string, as does an empty entry; both leave the view where
    // it is, with no message.
    if (!text.isEmpty()) {
        goToTime(text);
    }
}

bool ScopeWindow::goToTime(const QString& text) {
    const base::Result<uint64_t> tick = ParseTime(text.toStdString(), view_->tickScale());
    if (!tick.IsOk()) {
        report_(tr("Cannot go to that time"), QString::fromStdString(tick.Message()));
        return false;
    }
    const uint64_t end = view_->changes().EndNs();
    // The end itself is allowed: with the end at tick 1000, 1000 is shown, while 1001 is reported
    // and returns false with the view unmoved.
    if (tick.Value() > end) {
        report_(tr("Cannot go to that time"),
                tr("%1 lies after the recording's end at %2: give a time up to its end.")
                    .arg(text.trimmed(), QString::fromStdString(FormatTicks(
                                             static_cast<double>(end), view_->tickScale(), 1))));
        return false;
    }
    view_->showTime(tick.Value());
    return true;
}

}  // namespace scope
