/*
 * Carries a signal from the handler to the event loop through a process-wide socket pair: the
 * handler writes the signal number at g_fds[0], the notifier watches g_fds[1], and drain() empties
 * it and emits. The pair must exist before a handler is installed and outlast the last one. Both
 * ends are non-blocking, so the handler never waits and the loop in drain() ends when nothing is
 * left.
 */
#include "termination.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

namespace pinlark {

namespace {

int g_fds[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

extern "C" void onTerminationSignal(int sig) {
    // write() may change errno, which the interrupted code could be about to test.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    // A full pipe already holds a pending request; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &byte, 1);
    errno = saved;
}

}  // namespace

TerminationWatcher::TerminationWatcher(QObject* parent) : QObject(parent) {
    if (g_fds[0] != -1) {
        throw std::runtime_error("termination watcher installed twice");
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) != 0) {
        throw std::runtime_error(std::string("cannot create the signal pipe: ") +
                                 std::strerror(errno));
    }
    notifier_ = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationWatcher::drain);
    for (int sig : kSignals) {
        struct sigaction sa {};
        sa.sa_handler = onTerminationSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        if (::sigaction(sig, &sa, nullptr) != 0) {
            // Taken before the cleanup calls, which may change errno. The destructor does not run
            // after a throwing constructor, so everything is undone here.
            const std::string reason = std::strerror(errno);
            for (int installed : kSignals) {
                ::signal(installed, SIG_DFL);
            }
            delete notifier_;
            notifier_ = nullptr;
            ::close(g_fds[0]);
            ::close(g_fds[1]);
            g_fds[0] = g_fds[1] = -1;
            throw std::runtime_error("cannot install a signal handler: " + reason);
        }
    }
}

TerminationWatcher::~TerminationWatcher() {
    for (int sig : kSignals) {
        ::signal(sig, SIG_DFL);
    }
    delete notifier_;
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}

void TerminationWatcher::drain() {
    unsigned char byte = 0;
    int last = 0;
    // Signals that arrive together give one emission with the last number: bytes 1 and 15 emit 15.
    while (::read(g_fds[1], &byte, 1) == 1) {
        last = byte;
    }
    if (last != 0) {
        emit terminationRequested(last);
    }
}

}  // namespace pinlark
