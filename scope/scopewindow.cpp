/*
 * Builds the main window and runs its capture cycle: check the fields, start, poll on a timer,
 * finish. The shown data lives in trace_ or recording_, with foreign_ choosing between them, and
 * the view is handed a pointer to that member rather than a new object. Whatever replaces the data
 * sets these flags first, then hands the data to the view, and then refreshes the byte list, gap,
 * actions and readout, because those read their values from the view and the flags. The capture's
 * thread touches live_, and poll on the window's thread carries its samples into trace_.
 */
#include "scopewindow.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "bytelistmodel.h"
#include "fileinfo.h"
#include "fileloader.h"
#include "judging.h"
#include "measure.h"
#include "overviewstrip.h"
#include "pinscopeicon.h"
#include "readout.h"
#include "waveformview.h"

namespace scope {

ScopeWindow::ScopeWindow(Capturer& capturer, QWidget* parent)
    : QMainWindow(parent), capturer_(capturer) {
    setObjectName(QStringLiteral("scopeWindow"));
    setWindowTitle(QStringLiteral("pinscope"));
    setWindowIcon(pinscopeIcon());
    // Both callbacks get their dialog versions here, so they can be called even when setReporter
    // and setFileChooser are never used.
    report_ = [this](const QString& title, const QString& text) {
        QMessageBox::warning(this, title, text);
    };
    chooseFile_ = [this](const FileQuestion& question) {
        return question.save ? QFileDialog::getSaveFileName(this, question.caption, question.dir,
                                                            question.filter)
                             : QFileDialog::getOpenFileName(this, question.caption, question.dir,
                                                            question.filter);
    };

    view_ = new WaveformView(this);
    // The diagram, and under it the bar that scrolls through time.
    auto* diagram = new QWidget(this);
    auto* stack = new QVBoxLayout(diagram);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // Only the waveform has a stretch factor, so it takes the spare height when the window grows,
    // while the strip stays at its fixed height.
    stack->addWidget(view_, 1);
    stack->addWidget(new OverviewStrip(view_, diagram));
    stack->addWidget(view_->timeBar());
    view_->timeBar()->show();
    setCentralWidget(diagram);
    // Short fields rather than one long line, so they fit the window's default width: the
    // cursors' times, then their distance. Every line's level at A is the first field's tool tip
    // (the lanes show the levels at A and B beside their labels).
    readout_ = new QLabel(this);
    readout_->setObjectName(QStringLiteral("cursorReadout"));
    readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addWidget(readout_);
    delta_ = new QLabel(this);
    delta_->setObjectName(QStringLiteral("deltaReadout"));
    delta_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addWidget(delta_, 1);
    // The handshake rules the recording could not judge, and why.
    judged_ = new QLabel(this);
    judged_->setObjectName(QStringLiteral("judgedReadout"));
    // Permanent widgets sit at the right end and stay visible while a temporary status message
    // covers the fields added with addWidget.
    statusBar()->addPermanentWidget(judged_);
    straddled_ = new QLabel(this);
    straddled_->setObjectName(QStringLiteral("straddleReadout"));
    straddled_->setToolTip(
        tr("Bytes whose sample could not tell the data's change from "
           "nStrobe's: each is marked ~ in the list and on the Bytes lane."));
    statusBar()->addPermanentWidget(straddled_);
    // The capture's longest blind stretch, from its file's header.
    gap_ = new QLabel(this);
    gap_->setObjectName(QStringLiteral("gapReadout"));
    statusBar()->addPermanentWidget(gap_);
    // While a file is read: how much of it, beside the fields (which keep the last file's).
    readProgress_ = new QProgressBar(this);
    readProgress_->setObjectName(QStringLiteral("readProgress"));
    // A percentage: the loader's progressed signal goes straight into setValue, so the value it
    // carries is read on this scale.
    readProgress_->setRange(0, 100);
    readProgress_->setMaximumWidth(160);
    readProgress_->setFormat(tr("Reading %p% (Esc cancels)"));
    readProgress_->setToolTip(
        tr("The file is read beside the window; Esc stops the reading and "
           "keeps what is shown"));
    readProgress_->hide();
    statusBar()->addPermanentWidget(readProgress_);
    loader_ = new FileLoader(this);
    connect(loader_, &FileLoader::progressed, readProgress_, &QProgressBar::setValue);
    connect(loader_, &FileLoader::finished, this, &ScopeWindow::readingEnded);

    // The bytes of a printer port capture, each with its time; a click shows it in the diagram.
    auto* dock = new QDockWidget(tr("Bytes"), this);
    byteDock_ = dock;
    dock->setObjectName(QStringLiteral("byteDock"));
    // The closable feature is left out, so the dock has no close button. Whether it shows follows
    // from the recording, in updateByteList and poll.
    dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    byteList_ = new QListView(dock);
    byteList_->setObjectName(QStringLiteral("byteList"));
    // Every row is one line of text: the view lays out millions of them without asking each.
    byteList_->setUniformItemSizes(true);
    byteList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    bytes_ = new ByteListModel(byteList_);
    byteList_->setModel(bytes_);
    // Wide enough for "12.345 ms  0x41 'A'  !"; the rest is the diagram's.
    byteList_->setMaximumWidth(
        byteList_->fontMetrics().horizontalAdvance(QStringLiteral("12.345 ms  0x41 'A'  !")) + 40);
    byteList_->setToolTip(
        tr("The bytes the host strobed (nStrobe falling); a red mark is a "
           "broken handshake rule, its reason in the tool tip"));
    dock->setWidget(byteList_);
    addDockWidget(Qt::RightDockWidgetArea, dock);
    // The row is checked against the model's bytes before it is used as an index. Validity is
    // tested first, since an invalid index has row -1, which would turn into a huge number when
    // cast.
    connect(byteList_, &QListView::clicked, this, [this](const QModelIndex& index) {
        const int row = index.row();
        if (index.isValid() && static_cast<std::size_t>(row) < bytes_->bytes().size()) {
            view_->showStrobe(bytes_->bytes()[static_cast<std::size_t>(row)].timeNs);
        }
    });

    // The order matters: the menus and the tool bar add the actions made first, and updateActions
    // below also needs the fields that createToolBar makes.
    createActions();
    createMenus();
    createViewMenu();
    createToolBar();
    connect(view_, &WaveformView::cursorsChanged, this, [this] { updateReadout(); });
    // Only the interval is set here. The timer runs from startCapture until poll sees that the
    // capture has ended.
    pollTimer_.setInterval(kPollMs);
    connect(&pollTimer_, &QTimer::timeout, this, &ScopeWindow::poll);
    updateActions();
    updateReadout();
    updateByteList();
}

// The capture writes into live_, a member of this window, while the Capturer itself is only
// referenced and outlives it. The capture therefore has to be stopped before the members are
// destroyed.
ScopeWindow::~ScopeWindow() {
    capturer_.Stop();
}

void ScopeWindow::createActions() {
    openAction_ = new QAction(tr("&Open..."), this);
    openAction_->setObjectName(QStringLiteral("actionOpen"));
    openAction_->setShortcut(QKeySequence::Open);
    connect(openAction_, &QAction::triggered, this, &ScopeWindow::askOpen);

    saveAction_ = new QAction(tr("&Save As VCD..."), this);
    saveAction_->setObjectName(QStringLiteral("actionSave"));
    saveAction_->setShortcut(QKeySequence::Save);
    connect(saveAction_, &QAction::triggered, this, &ScopeWindow::askSave);

    exportAction_ = new QAction(tr("&Export PNG..."), this);
    exportAction_->setObjectName(QStringLiteral("actionExportPng"));
    connect(exportAction_, &QAction::triggered, this, &ScopeWindow::askExport);

    quitAction_ = new QAction(tr("&Quit"), this);
    quitAction_->setObjectName(QStringLiteral("actionQuit"));
    quitAction_->setShortcut(QKeySequence::Quit);
    // Quitting goes through close, so closeEvent gets to end a capture and ask about unsaved
    // samples, just as with the window's own close button.
    connect(quitAction_, &QAction::triggered, this, &QWidget::close);

    startAction_ = new QAction(tr("&Start Capture"), this);
    startAction_->setObjectName(QStringLiteral("actionStart"));
    startAction_->setShortcut(Qt::Key_F5);
    connect(startAction_, &QAction::triggered, this, &ScopeWindow::startCapture);

    stopAction_ = new QAction(tr("S&top Capture"), this);
    stopAction_->setObjectName(QStringLiteral("actionStop"));
    stopAction_->setShortcut(Qt::Key_Escape);
    connect(stopAction_, &QAction::triggered, this, &ScopeWindow::stopCapture);

    selfTestAction_ = new QAction(tr("Self-&test..."), this);
    selfTestAction_->setObjectName(QStringLiteral("actionSelfTest"));
    selfTestAction_->setToolTip(tr("Checks the port's lines through a loopback plug"));
    connect(selfTestAction_, &QAction::triggered, this, &ScopeWindow::openSelfTest);

    // Esc stops a capture or a reading; never both run, so only one of the two is enabled.
    cancelReadAction_ = new QAction(tr("&Cancel Reading"), this);
    cancelReadAction_->setObjectName(QStringLiteral("actionCancelRead"));
    cancelReadAction_->setShortcut(Qt::Key_Escape);
    connect(cancelReadAction_, &QAction::triggered, this, &ScopeWindow::cancelReading);
    // A shortcut works only while its action belongs to a widget. createMenus and createToolBar
    // leave this one out, so it is added to the window itself.
    addAction(cancelReadAction_);

    decodeAction_ = new QAction(tr("Decode as &Printer Port..."), this);
    decodeAction_->setObjectName(QStringLiteral("actionDecodeAs"));
    decodeAction_->setToolTip(
        tr("Choose which signals are nStrobe, D0-D7, Busy and nAck, for the bytes and the "
           "handshake check"));
    connect(decodeAction_, &QAction::triggered, this, &ScopeWindow::decodeAsPrinter);
}

void ScopeWindow::createMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("menuFile"));
    file->addAction(openAction_);
    file->addAction(saveAction_);
    file->addAction(exportAction_);
    file->addSeparator();
    file->addAction(quitAction_);

    QMenu* decode = menuBar()->addMenu(tr("&Decode"));
    decode->setObjectName(QStringLiteral("menuDecode"));
    decode->addAction(decodeAction_);

    // Kept in a member because portMenu() hands it out for further commands. The other menus built
    // here are reached only through the menu bar.
    portMenu_ = menuBar()->addMenu(tr("&Port"));
    portMenu_->setObjectName(QStringLiteral("menuPort"));
    portMenu_->addAction(startAction_);
    portMenu_->addAction(stopAction_);
    portMenu_->addSeparator();
    portMenu_->addAction(selfTestAction_);
}

void ScopeWindow::createToolBar() {
    QToolBar* bar = addToolBar(tr("Capture"));
    bar->setObjectName(QStringLiteral("captureBar"));
    bar->setMovable(false);
    // These are the same action objects as in the Port menu, so one setEnabled in updateActions
    // changes both places.
    bar->addAction(startAction_);
    bar->addAction(stopAction_);
    bar->addSeparator();

    bar->addWidget(new QLabel(tr(" Port base "), bar));
    base_ = new QSpinBox(bar);
    base_->setObjectName(QStringLiteral("portBase"));
    // The data register; status and control follow it, so the last base is 65533.
    base_->setRange(1, 65533);
    base_->setValue(888);
    base_->setToolTip(tr("The port's base address in decimal (888 is LPT1 at 0x378)"));
    bar->addWidget(base_);

    bar->addWidget(new QLabel(tr(" Trigger "), bar));
    // The text is not checked while it is typed. startCapture trims it and has the capturer check
    // it, so a half-written trigger causes no message.
    trigger_ = new QLineEdit(bar);
    trigger_->setObjectName(QStringLiteral("triggerField"));
    trigger_->setPlaceholderText(tr("none, or e.g. nStrobe=fall"));
    trigger_->setToolTip(
        tr("Start recording when a line has a level or makes an edge: LINE=0, LINE=1, LINE=rise "
           "or LINE=fall, LINE a line name or a pin number 1 to 17; empty records at once"));
    trigger_->setMaximumWidth(220);
    bar->addWidget(trigger_);

    bar->addWidget(new QLabel(tr(" Pre "), bar));
    pre_ = new QDoubleSpinBox(bar);
    pre_->setObjectName(QStringLiteral("preField"));
    // Milliseconds, to the microsecond: the span a pre-trigger usually covers.
    pre_->setDecimals(3);
    pre_->setRange(0, 60'000);
    pre_->setSuffix(tr(" ms"));
    // The special text replaces the number at the minimum, so 0 reads as "none". startCapture
    // likewise takes 0 as no time before the trigger.
    pre_->setSpecialValueText(tr("none"));
    pre_->setToolTip(
        tr("With a trigger, keep this long before it too, so the recording shows what led up to "
           "it (as portio capture --pre); none starts at the sample before the trigger"));
    bar->addWidget(pre_);

    dataIn_ = new QCheckBox(tr("Data in"), bar);
    dataIn_->setObjectName(QStringLiteral("dataInChoice"));
    dataIn_->setToolTip(
        tr("Read the data lines as inputs: the port is set to input mode while recording and "
           "put back afterwards, so D0 to D7 show what a device drives instead of echoing what "
           "this computer wrote. Needs a port with the TRISTATE mode."));
    bar->addWidget(dataIn_);
}

// The spin box clamps to its range, so 70000 becomes 65533. That also keeps the casts to uint16_t
// in startCapture and openSelfTest from losing anything.
void ScopeWindow::setPortBase(int base) {
    base_->setValue(base);
}

// The constructor ran updateActions while there was no runner, so the command is disabled until
// this call looks at it again.
void ScopeWindow::setSelfTestRunner(SelfTestDialog::Runner runner) {
    selfTestRunner_ = std::move(runner);
    updateActions();
}

void ScopeWindow::openSelfTest() {
    // The action is disabled in these cases too, but this is a public slot that can be called
    // without it.
    if (capturing_ || !selfTestRunner_) {
        return;
    }
    // The pointer is a QPointer and the dialog deletes itself on closing, so it is null again
    // afterwards and the next call builds a new dialog with the port base of that moment. While a
    // dialog is open, a second call only brings it to the front.
    if (selfTest_ == nullptr) {
        selfTest_ =
            new SelfTestDialog(selfTestRunner_, static_cast<uint16_t>(base_->value()), this);
        selfTest_->setAttribute(Qt::WA_DeleteOnClose);
        // The port stays the test's until the window is closed again.
        selfTest_->setModal(true);
    }
    selfTest_->show();
    selfTest_->raise();
}

// Derives every enabled state from the flags in one place. It has to run after each change to
// capturing_, hasTrace_, foreign_, the runner or a reading's state, or the commands show the
// previous state.
void ScopeWindow::updateActions() {
    const bool reading = isReading();
    selfTestAction_->setEnabled(!capturing_ && !reading && selfTestRunner_ != nullptr);
    startAction_->setEnabled(!capturing_ && !reading);
    stopAction_->setEnabled(capturing_);
    openAction_->setEnabled(!capturing_ && !reading);
    cancelReadAction_->setEnabled(reading);
    decodeAction_->setEnabled(!capturing_ && !reading && hasTrace_);
    // A reading does not block saving or exporting, since the shown recording stays in place until
    // the reading ends. A trace needs at least one sample to be saved, while a foreign recording
    // is not tested for that.
    saveAction_->setEnabled(!capturing_ && hasTrace_ && (foreign_ || !trace_.samples.empty()));
    exportAction_->setEnabled(hasTrace_);
    // The fields are passed on once, when the capture starts. The port base is read again for the
    // title when it ends, so a change in between would name the wrong port.
    base_->setEnabled(!capturing_);
    trigger_->setEnabled(!capturing_);
    pre_->setEnabled(!capturing_);
    dataIn_->setEnabled(!capturing_);
}

void ScopeWindow::updateReadout() {
    const auto a = view_->cursor();
    const auto b = view_->cursorB();
    // Without a cursor there is nothing to measure: a recording gets the hint on how to set one,
    // and an empty window gets blank fields.
    if (!hasTrace_ || (!a && !b)) {
        readout_->setText(hasTrace_ ? tr("Click: cursor A; right-click: cursor B") : QString());
        readout_->setToolTip({});
        delta_->clear();
        return;
    }
    const TickScale scale = view_->tickScale();
    readout_->setText(QString::fromStdString(CursorTimesText(a, b, scale)));
    // The levels are those at cursor A, so with only B set the tool tip is cleared and the times
    // still show.
    readout_->setToolTip(a ? QString::fromStdString(CursorReadout(view_->changes(), view_->rows(),
                                                                  *a, view_->radixes()))
                           : QString());
    delta_->setText(QString::fromStdString(DeltaText(a, b, scale)));
}

// Replaces the whole list from what the view has decoded, so the view must already hold the new
// recording. During a capture, poll appends to the list instead of rebuilding it.
void ScopeWindow::updateByteList() {
    bytes_->setBytes(view_->bytes(), view_->marks(), view_->notJudged(), view_->tickScale());
    straddled_->setText(QString::fromStdString(StraddleSummary(view_->bytes())));
    // Only a recording the printer's bytes are decoded from has them to list.
    byteDock_->setVisible(view_->decodesPrinter());
    const QString summary = QString::fromStdString(NotJudgedSummary(view_->notJudged()));
    judged_->setText(summary);
    judged_->setToolTip(summary.isEmpty()
                            ? QString()
                            : tr("The handshake check could not see these rules: a rule not "
                                 "judged here is neither kept nor broken. Record with a finer "
                                 "tick or sampling interval, or look at the bytes marked ? in "
                                 "the list."));
}

// The caller fills trace_ or recording_ and sets foreign_ beforehand. hasTrace_ comes first
// because updateGap, updateActions and updateReadout all test it.
void ScopeWindow::showTrace() {
    hasTrace_ = true;
    if (foreign_) {
        view_->setRecording(&recording_);
    } else {
        view_->setTrace(&trace_);
    }
    updateByteList();
    updateGap();
    updateActions();
    updateReadout();
}

// Shares its label with poll, which writes the live sampling figures there during a capture. The
// call at the end of the capture replaces them with the recording's own gap, or clears the label
// if there is none.
void ScopeWindow::updateGap() {
    const std::optional<uint64_t> gap = hasTrace_ ? LongestGapNs(trace_) : std::nullopt;
    gap_->setText(gap ? tr("longest gap %1")
                            .arg(QString::fromStdString(FormatTime(static_cast<double>(*gap))))
                      : QString());
    gap_->setToolTip(gap ? tr("The capture saw nothing of the port for this long at its worst: a "
                              "pulse shorter than this may be missing from the recording.")
                         : QString());
}

bool ScopeWindow::openFile(const QString& path) {
    LoadedFile loaded = LoadFile(path);
    return showLoaded(loaded);
}

// Everything that can refuse the start comes before the first change of state: the trigger, the
// time before it, then the question about unsaved samples. A mistyped trigger therefore costs
// neither the shown recording nor a prompt.
void ScopeWindow::startCapture() {
    if (capturing_ || isReading()) {
        return;
    }
    const std::string trigger = trigger_->text().trimmed().toStdString();
    const std::string problem = capturer_.CheckTrigger(trigger);
    if (!problem.empty()) {
        report_(tr("Cannot use the trigger"),
                QString::fromStdString(problem) +
                    tr("\n\nWrite LINE=0, LINE=1, LINE=rise or LINE=fall (for example "
                       "nStrobe=fall or 11=1), or leave the field empty."));
        return;
    }
    // The field is in milliseconds and the capturer takes seconds: 2.5 ms becomes 0.0025.
    const double preSeconds = pre_->value() / 1e3;
    if (preSeconds > 0 && trigger.empty()) {
        report_(tr("Cannot keep time before the trigger"),
                tr("A pre-trigger time keeps what came before a trigger, and no trigger is "
                   "set.\n\nWrite a trigger such as nStrobe=fall, or set Pre to none."));
        return;
    }
    if (!keepOrDiscardUnsaved(Replacing::NewCapture)) {
        return;
    }
    capturing_ = true;
    // The earlier capture was saved or given up in the prompt above, so its data can be cleared
    // here.
    unsaved_ = false;
    trace_ = capture::Trace{};
    recording_ = capture::Recording{};
    foreign_ = false;
    assignment_.reset();
    // Set although no sample has arrived yet, so the view and the readout treat the empty trace as
    // the shown recording. poll decides again at the end whether anything was recorded.
    hasTrace_ = true;
    view_->setTrace(&trace_);
    updateByteList();
    updateGap();
    view_->timeView().SetFollowing(true);
    setWindowTitle(tr("Capturing port %1 - pinscope").arg(base_->value()));
    updateActions();
    updateReadout();
    // Emptied before the capture starts to fill it, so no samples or error of the previous run
    // reach the new trace.
    live_.Reset();
    capturer_.Start(
        {static_cast<uint16_t>(base_->value()), trigger, preSeconds, dataIn_->isChecked()}, live_);
    pollTimer_.start();
}

// Polling once by hand takes the last samples and finishes the capture at once, instead of waiting
// up to 50 ms for the timer. When no capture runs, poll returns without doing anything.
void ScopeWindow::stopCapture() {
    capturer_.Stop();
    poll();
}

void ScopeWindow::poll() {
    if (!capturing_) {
        return;
    }
    // Remembered before the copy, to notice the moment the signals first appear: startCapture left
    // the trace with none.
    const std::size_t hadSignals = trace_.signals.size();
    if (live_.CopyNewInto(trace_)) {
        view_->recordingGrew(kLiveSpanNs);
        // The bytes decoded so far join the list as they come.
        const std::vector<StrobedByte>& decoded = view_->bytes();
        // Only the new tail is passed on: with 120 bytes in the list and 125 decoded, the last 5
        // are appended. The rows already there stay as they are.
        if (decoded.size() > bytes_->bytes().size()) {
            bytes_->appendBytes(std::span(decoded).subspan(bytes_->bytes().size()));
            straddled_->setText(QString::fromStdString(StraddleSummary(decoded)));
        }
        if (trace_.signals.size() != hadSignals) {
            // The first samples: a fixed span that the recording fills from the left, then
            // scrolls through.
            view_->setTrace(&trace_);
            byteDock_->setVisible(view_->decodesPrinter());
            view_->recordingGrew(kLiveSpanNs);
            view_->timeView().ShowSpan(kLiveSpanNs);
            view_->timeView().SetFollowing(true);
        }
        updateReadout();
    }
    // Asked after the copy above, so samples that came in just before the end are still shown
    // while the capture counts as running.
    if (capturer_.Running()) {
        // While it records, the status bar says how fast and how blind the sampling is.
        const LiveTrace::Figures figures = live_.Current();
        if (figures.samplesPerSecond > 0) {
            gap_->setText(QString::fromStdString(
                LiveFiguresText(figures.samplesPerSecond, figures.maxGapNs)));
            gap_->setToolTip(
                tr("Samples per second so far, and the longest time between two "
                   "samples: a pulse shorter than that may be missing."));
        }
        return;
    }
    // The capture ended (stopped, or the port failed): the recording is complete.
    pollTimer_.stop();
    capturing_ = false;
    // Samples may have arrived between the first copy and the moment the capture was found to have
    // ended. This second copy takes them before the trace is judged and shown as complete.
    live_.CopyNewInto(trace_);
    hasTrace_ = !trace_.signals.empty();
    // A capture stopped before its first sample may have signals but nothing to save, so it raises
    // no prompt later.
    unsaved_ = hasTrace_ && !trace_.samples.empty();
    // With nothing recorded the view is given no trace at all, and the window goes back to its
    // state without a recording.
    view_->setTrace(hasTrace_ ? &trace_ : nullptr);
    updateByteList();
    updateGap();
    setWindowTitle(tr("Capture of port %1 - pinscope").arg(base_->value()));
    updateActions();
    // Reported last because a message box runs its own event loop: by then the timer is stopped,
    // and the flags, title and actions already describe the ended capture.
    const std::string error = live_.Error();
    if (!error.empty()) {
        report_(tr("The capture stopped"), QString::fromStdString(error));
    }
}

void ScopeWindow::closeEvent(QCloseEvent* event) {
    // A running capture ends first, so what it recorded can be saved; a reading is dropped.
    capturer_.Stop();
    // poll sets unsaved_ when it finishes the capture, so it has to run before the prompt below
    // tests for unsaved samples.
    poll();
    if (keepOrDiscardUnsaved(Replacing::Quit)) {
        // Dropped only once closing is certain. If the user cancels the prompt, the window stays
        // open and a reading goes on, though a capture that was running has ended.
        cancelReading();
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace scope
