// Turns the end-of-session signals (SIGTERM, SIGHUP, SIGINT) into a Qt signal on the
// user-interface thread, so that ending the program from outside runs the same save-and-exit
// sequence as the menu. The handler only writes one byte into a socket pair (the self-pipe);
// everything else happens in the event loop.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace pinlark {

class TerminationWatcher : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one watcher per process. Throws std::runtime_error when the socket
    // pair or a handler cannot be set up.
    explicit TerminationWatcher(QObject* parent = nullptr);
    ~TerminationWatcher() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void drain();
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace pinlark
