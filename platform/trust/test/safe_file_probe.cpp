// safe_file_probe ACTION PATH [TEXT]: one change of a file through the safe-file rules, nothing
// else, so the tests can run it as any account against files another account planted.
// ACTION is "output" (create or empty in place, then write TEXT), "replace" (write TEXT to a new
// file renamed over PATH), "remove", "hold" (begin a replacement of PATH, write TEXT, say "ready"
// on stderr and wait to be killed before it is committed) or "flip" (the attacker's side of a
// race: make the file TEXT of its own and, until SIGTERM, link it as PATH and unlink it again as
// fast as it can; then report on stderr how often and how often the name no longer held its
// link when it came to unlink it, which only a rename over it can do). Exit status: 0 done,
// 1 refused (the reason on stderr), 2 usage.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"
#include "trust/safe_file.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void Stop(int /*signal*/) {
    g_stop = 1;
}

int Flip(const std::string& path, const std::string& mine) {
    const int fd = ::open(mine.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, "theirs", 6) != 6 || ::close(fd) != 0) {
        std::perror(mine.c_str());
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = Stop;
    ::sigaction(SIGTERM, &action, nullptr);
    long links = 0;
    long lost = 0;
    while (g_stop == 0) {
        if (::link(mine.c_str(), path.c_str()) != 0) {
            continue;
        }
        if (++links == 1) {
            std::fprintf(stderr, "ready\n");
        }
        if (::unlink(path.c_str()) != 0) {
            ++lost;
        }
    }
    std::fprintf(stderr, "links=%ld lost=%ld\n", links, lost);
    return 0;
}

base::Status Hold(const std::string& path, const std::string& text) {
    base::Result<std::unique_ptr<trust::Replacement>> replacement =
        trust::Replacement::Begin(path, 0644);
    if (!replacement.IsOk()) {
        return replacement.GetStatus();
    }
    if (base::Status written = replacement.Value()->Write(text); !written.IsOk()) {
        return written;
    }
    std::fprintf(stderr, "ready\n");
    for (;;) {
        ::pause();
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr,
                     "usage: safe_file_probe output|replace|remove|hold|flip PATH [TEXT]\n");
        return 2;
    }
    const std::string_view action = argv[1];
    const std::string path = argv[2];
    const std::string text = argc == 4 ? argv[3] : "";
    base::Status done = base::Status::Ok();
    if (action == "output") {
        const base::Result<trust::UniqueFd> fd = trust::OpenOutput(path, 0644);
        if (!fd.IsOk()) {
            done = fd.GetStatus();
        } else if (::write(fd.Value().Get(), text.data(), text.size()) !=
                   static_cast<ssize_t>(text.size())) {
            done = base::Status::Error("the text cannot be written");
        }
    } else if (action == "replace") {
        done = trust::ReplaceFile(path, text, 0644);
    } else if (action == "remove") {
        done = trust::RemoveEntry(path);
    } else if (action == "hold") {
        done = Hold(path, text);
    } else if (action == "flip") {
        return Flip(path, text);
    } else {
        std::fprintf(stderr, "safe_file_probe: unknown action %s\n", argv[1]);
        return 2;
    }
    if (!done.IsOk()) {
        std::fprintf(stderr, "Cannot change %s: %s.\n", path.c_str(), done.Message().c_str());
        return 1;
    }
    return 0;
}
