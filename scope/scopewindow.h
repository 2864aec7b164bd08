// pinscope's main window: a timing diagram of a port capture or of a VCD file.
//
//   File > Open --ReadRecording--+--(levels)--> trace_ -----> WaveformView (TimeView, lanes)
//                                +--(other)---> recording_ --^        | click
//   Port > Start --Capturer--> LiveTrace --poll--> trace_             v
//                                     cursors A, B: times, Δt (measure.h), values
//
// A file that holds only levels on whole nanoseconds (every capture of the port) is shown through
// its Trace, so a printer's bytes are decoded; any other (picosecond ticks, vectors, reals, more
// than 64 wires) through its Recording, on its own ticks.
//
// The View and Markers menus (viewmenu.cpp) go to a typed time, zoom to the cursors, drop and
// list markers and hide the handshake marks; under the diagram an overview strip and a scroll bar
// run through time.
//
// The capture runs on the Capturer's thread and fills a LiveTrace; a timer copies what is new
// into the window's own recording, so drawing never waits for the capture. Errors are reported
// through a callback (a message box in the program, a recorder in the tests).
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/recording.h"
#include "capture/trace.h"
#include "capturer.h"
#include "livetrace.h"
#include "printerassign.h"
#include "selftestdialog.h"

class QAction;
class QCheckBox;
class QDockWidget;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QProgressBar;
class QSpinBox;

namespace scope {

class WaveformView;
class ByteListModel;
class FileLoader;
struct LoadedFile;
class DecodeAsDialog;

class ScopeWindow : public QMainWindow {
    Q_OBJECT
public:
    // The span a live capture shows until the user zooms.
    static constexpr double kLiveSpanNs = 1e9;
    // How often the window takes the capture's new samples.
    static constexpr int kPollMs = 50;
    // How long a notice in the status bar stands.
    static constexpr int kNoticeMs = 8000;

    // title, text: a failure the user must read, with what to do.
    using Reporter = std::function<void(const QString& title, const QString& text)>;

    explicit ScopeWindow(Capturer& capturer, QWidget* parent = nullptr);
    ~ScopeWindow() override;

    void setReporter(Reporter reporter) { report_ = std::move(reporter); }

    // What a file dialog asks: a file to open or a name to save under, starting in dir. Returns
    // the path, or empty when the user cancelled. The program shows QFileDialog; tests answer.
    struct FileQuestion {
        bool save = false;
        QString caption;
        QString dir;
        QString filter;
    };
    using FileChooser = std::function<QString(const FileQuestion&)>;
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    // What View > Go to Time asks: the text typed, or empty when the user cancelled. The program
    // shows a small input dialog; tests answer.
    using TimeAsker = std::function<QString()>;
    void setTimeAsker(TimeAsker asker) { askTime_ = std::move(asker); }

    // A live capture that ended and was not saved since.
    bool hasUnsavedCapture() const { return unsaved_; }
    // The file last opened or saved; empty for none.
    QString currentFile() const { return currentFile_; }
    // Port > Self-test runs this; without one the command stays disabled.
    void setSelfTestRunner(SelfTestDialog::Runner runner);
    void setPortBase(int base);

    // Each returns false after reporting why it failed. openFile reads on the window's thread
    // and shows the file before it returns.
    // Brings a typed time ("1.5 ms", "200ns", a number of ticks) into the middle of the view
    // and puts cursor A on it.
    bool goToTime(const QString& text);
    bool openFile(const QString& path);
    // Reads a file beside the window's thread, the progress in the status bar; Esc
    // (cancelReading) stops it. A cancelled or refused reading leaves what was shown. False
    // when another reading still runs.
    bool beginOpen(const QString& path);
    bool isReading() const;
    // The status bar's bar of the reading's progress, shown while a file is read.
    QProgressBar* readProgress() const { return readProgress_; }
    bool saveFile(const QString& path);
    bool exportPng(const QString& path);

    const capture::Trace& trace() const { return trace_; }
    // The file shown when it is no recording of levels (see above); empty otherwise.
    const capture::Recording& recording() const { return recording_; }
    bool showsRecording() const { return foreign_; }
    WaveformView* waveform() const { return view_; }
    // The side list of the printer port's bytes; a click on one shows it.
    QListView* byteList() const { return byteList_; }
    // The menu that holds Start and Stop; other port commands go here too.
    QMenu* portMenu() const { return portMenu_; }
    // The markers the user dropped, each a command that shows it, and Clear Markers.
    QMenu* markerMenu() const { return markerMenu_; }
    // The open self-test window, if any.
    SelfTestDialog* selfTestDialog() const { return selfTest_; }

    // Reads the shown recording's signals as the printer port's lines: the bytes lane, the list
    // of bytes and the handshake's marks follow, and Save As keeps the assignment in a comment
    // (printerassign.h) that opening the file reads again. False after reporting why it cannot.
    bool applyPrinterAssignment(const PrinterAssignment& assignment);
    // The assignment in force; none when the file was given none (a capture of the port decodes
    // without one).
    const std::optional<PrinterAssignment>& printerAssignment() const { return assignment_; }
    // The open "Decode as printer port" dialog, if any.
    DecodeAsDialog* decodeAsDialog() const;

public Q_SLOTS:
    void startCapture();
    void stopCapture();
    // Shows the self-test window for the port base in the tool bar (not while capturing: both
    // would drive the same port).
    void openSelfTest();
    // Takes the capture's new samples; called by the timer while capturing.
    void poll();
    // Stops the reading that beginOpen started, if one runs.
    void cancelReading();
    // Opens the dialog that assigns the signals to the printer port's lines.
    void decodeAsPrinter();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createActions();
    void createMenus();
    void createToolBar();
    // View: go to time, zoom to A-B, drop a marker, the handshake marks, and the markers' list
    // (viewmenu.cpp).
    void createViewMenu();
    void updateMarkerMenu();
    void askGoToTime();
    void showTrace();
    void updateActions();
    void updateReadout();
    // The bytes, their faults and the rules not judged: the list and the status bar.
    void updateByteList();
    // The longest gap between samples, when the recording's header gives it.
    void updateGap();
    void askOpen();
    // Shows what a reading gave; false after reporting why there is nothing to show.
    bool showLoaded(LoadedFile& loaded);
    void readingEnded(const std::shared_ptr<LoadedFile>& loaded);
    // The shown recording as its signals (a Trace's as wires on 1 ns ticks, its own times).
    const capture::Recording& decodingSource(capture::Recording& converted) const;
    std::vector<std::string>& shownComments() {
        return foreign_ ? recording_.comments : trace_.comments;
    }
    // Decodes at once when the file's header holds an assignment.
    void applySavedAssignment();
    // Each returns true when the file was written.
    bool askSave();
    bool askExport();
    // What is about to take the unsaved capture's place, so the prompt says what happens to it.
    enum class Replacing { Quit, Open, NewCapture };
    // Before an unsaved capture is replaced or dropped: Save, Discard or Cancel. True when the
    // command may go on (saved or discarded).
    bool keepOrDiscardUnsaved(Replacing by);
    // Where the file dialogs start: the current file's folder.
    QString dialogFolder() const;

    Capturer& capturer_;
    Reporter report_;
    LiveTrace live_;
    capture::Trace trace_;
    capture::Recording recording_;
    bool foreign_ = false;  // recording_ is shown, not trace_
    bool hasTrace_ = false;
    bool unsaved_ = false;
    QString currentFile_;
    FileChooser chooseFile_;
    TimeAsker askTime_;
    bool capturing_ = false;
    QTimer pollTimer_;

    WaveformView* view_ = nullptr;
    QLabel* readout_ = nullptr;
    QLabel* delta_ = nullptr;
    QListView* byteList_ = nullptr;
    ByteListModel* bytes_ = nullptr;
    QLabel* gap_ = nullptr;
    QLabel* judged_ = nullptr;
    QLabel* straddled_ = nullptr;  // how many bytes straddled a strobe's edge
    QLineEdit* trigger_ = nullptr;
    QDoubleSpinBox* pre_ = nullptr;
    QCheckBox* dataIn_ = nullptr;
    QSpinBox* base_ = nullptr;
    QMenu* portMenu_ = nullptr;
    QMenu* markerMenu_ = nullptr;
    QDockWidget* byteDock_ = nullptr;
    QAction* openAction_ = nullptr;
    QAction* saveAction_ = nullptr;
    QAction* exportAction_ = nullptr;
    QAction* quitAction_ = nullptr;
    QAction* startAction_ = nullptr;
    QAction* stopAction_ = nullptr;
    QAction* selfTestAction_ = nullptr;
    QAction* cancelReadAction_ = nullptr;
    QAction* decodeAction_ = nullptr;
    std::optional<PrinterAssignment> assignment_;
    QPointer<DecodeAsDialog> decodeAs_;
    FileLoader* loader_ = nullptr;
    QProgressBar* readProgress_ = nullptr;
    SelfTestDialog::Runner selfTestRunner_;
    QPointer<SelfTestDialog> selfTest_;
};

}  // namespace scope
