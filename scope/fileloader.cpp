/*
 * Runs LoadFile on a std::thread and brings the result back to the thread the FileLoader lives on.
 * The reader polls cancel_ through its progress callback, stores result_ and emits readerDone; the
 * queued connection then runs deliver(), which joins, clears busy_ and emits finished. busy_ is a
 * plain bool, so start() and busy() belong on the object's own thread.
 */
#include "fileloader.h"

namespace scope {

LoadedFile LoadFile(const QString& path, const capture::ReadProgress& progress) {
    LoadedFile loaded;
    loaded.path = path;
    try {
        loaded.recording = capture::ReadRecording(path.toStdString(), progress);
        if (capture::HoldsAsLevels(loaded.recording)) {
            loaded.trace = capture::TraceOf(loaded.recording, path.toStdString());
            loaded.recording = {};
            loaded.asTrace = true;
        }
    } catch (const capture::VcdCancelled&) {
        // Drops whatever was filled in before the throw.
        loaded = {};
        loaded.path = path;
        loaded.cancelled = true;
    } catch (const capture::VcdError& e) {
        loaded = {};
        loaded.path = path;
        loaded.error = QString::fromStdString(e.what());
    }
    return loaded;
}

FileLoader::~FileLoader() {
    // Asked to stop first, else join() would wait for the whole file.
    cancel();
    join();
}

void FileLoader::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

FileLoader::FileLoader(QObject* parent) : QObject(parent) {
    // Sent by the reader's thread, taken on this object's: the result is whole by then.
    connect(this, &FileLoader::readerDone, this, &FileLoader::deliver, Qt::QueuedConnection);
}

void FileLoader::deliver() {
    join();
    busy_ = false;
    // Taken out, with busy_ already false, before the signal goes out, so a receiver may call
    // start() from its handler.
    std::shared_ptr<LoadedFile> loaded = std::move(result_);
    Q_EMIT finished(loaded);
}

bool FileLoader::start(const QString& path) {
    if (busy_) {
        return false;
    }
    join();
    busy_ = true;
    cancel_ = false;
    percent_ = -1;
    thread_ = std::thread([this, path] {
        const auto progress = [this](uint64_t done, uint64_t total) {
            // An empty total counts as done, which also avoids dividing by zero; 1 of 3 gives 33.
            const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
            // Only a changed figure crosses to the window's thread (queued, as the receivers live
            // there): a hundred a file.
            if (percent_.exchange(percent) != percent) {
                Q_EMIT progressed(percent);
            }
            return !cancel_;
        };
        result_ = std::make_shared<LoadedFile>(LoadFile(path, progress));
        Q_EMIT readerDone();
    });
    return true;
}

void FileLoader::cancel() {
    cancel_ = true;
}

}  // namespace scope
