// A file read beside the window's thread, so the window stays responsive and shows how far the
// reading has come. The reading itself is the reader's (capture/vcd.h); what it gives back is
// handed to the window's thread through a queued call once it is whole.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>

#include "capture/recording.h"
#include "capture/trace.h"
#include "capture/vcd.h"

namespace scope {

// What reading a file gave: the file as a Trace when it holds only levels on whole nanoseconds
// (every capture of the port, see capture::HoldsAsLevels), else as its Recording; or why not.
struct LoadedFile {
    QString path;
    capture::Trace trace;
    capture::Recording recording;
    bool asTrace = false;
    // The reader's refusal, a sentence for the user; empty when the file was read.
    QString error;
    bool cancelled = false;  // the user stopped the reading; error is empty then
};

// Reads path on the calling thread; progress, when given, is told how far it came and may stop
// it.
LoadedFile LoadFile(const QString& path, const capture::ReadProgress& progress = {});

class FileLoader : public QObject {
    Q_OBJECT
public:
    explicit FileLoader(QObject* parent = nullptr);
    // Stops a reading still running and waits for its thread.
    ~FileLoader() override;
    FileLoader(const FileLoader&) = delete;
    FileLoader& operator=(const FileLoader&) = delete;

    // Starts reading path on a thread of its own; false (and nothing started) while another
    // reading runs.
    bool start(const QString& path);
    // Asks the running reading to stop at its next piece; it then ends as cancelled.
    void cancel();
    bool busy() const { return busy_; }

Q_SIGNALS:
    // How much of the file is read, 0 to 100; sent when the figure changes.
    void progressed(int percent);
    // The reading ended, read, refused or cancelled; busy() is false again. The receiver may
    // take the recording out of it.
    void finished(const std::shared_ptr<scope::LoadedFile>& file);
    // From the reader's thread: result_ is set.
    void readerDone();

private:
    void join();
    void deliver();

    std::thread thread_;
    std::atomic<bool> cancel_{false};
    std::atomic<int> percent_{-1};
    std::shared_ptr<LoadedFile> result_;  // written by the reader's thread before readerDone
    bool busy_ = false;
};

}  // namespace scope
