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
    cancel();
    join();
}

void FileLoader::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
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
            const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
            // Only a changed figure crosses to the window's thread: a hundred calls a file.
            if (percent_.exchange(percent) != percent) {
                QMetaObject::invokeMethod(
                    this, [this, percent] { Q_EMIT progressed(percent); }, Qt::QueuedConnection);
            }
            return !cancel_;
        };
        auto loaded = std::make_shared<LoadedFile>(LoadFile(path, progress));
        // Delivered on the window's thread; dropped with this object if it is gone by then (the
        // destructor waits for the thread, so `this` outlives the call that posts it).
        QMetaObject::invokeMethod(
            this,
            [this, loaded] {
                join();
                busy_ = false;
                Q_EMIT finished(loaded);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void FileLoader::cancel() {
    cancel_ = true;
}

}  // namespace scope
