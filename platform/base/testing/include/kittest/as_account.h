// What a test run as root needs to act as another account: a scratch folder that account can
// reach, a sticky folder every account may write, and a program run under that account's ids
// with what it wrote to stderr. Security tests use them to play the attacker (kOtherAccount)
// planting entries and the victim acting on them, each in a process of its own.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kittest {

// The account that plays the other user of the machine (nobody on Debian).
constexpr uid_t kOtherAccount = 65534;

// What a program run as another account ended with: its exit status (-1 when it could not be
// started or did not end normally; 127 when setpriv could not start it) and its stderr.
struct Outcome {
    int status = -1;
    std::string errors;
};

// Whether every account may pass `folder` and each folder above it (execute right for others).
inline bool EveryoneMayPass(std::filesystem::path folder) {
    for (folder = std::filesystem::absolute(folder); !folder.empty();
         folder = folder.parent_path()) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
            return false;
        }
        if (folder == folder.root_path()) {
            return true;
        }
    }
    return true;
}

// Makes a new folder, mode 0755, that every account may reach: below KIT_TEST_HOME, else
// TMPDIR, whichever every account may pass, else /tmp. Returns its path; the caller removes it
// with everything in it. Throws std::runtime_error when it cannot be made.
inline std::filesystem::path MakePassableScratchFolder(const std::string& prefix) {
    std::string base = "/tmp";
    for (const char* variable : {"KIT_TEST_HOME", "TMPDIR"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0' && EveryoneMayPass(value)) {
            base = value;
            break;
        }
    }
    std::string pattern = base + "/" + prefix + ".XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a scratch folder under " + base + ": " +
                                 std::strerror(errno));
    }
    if (::chmod(pattern.c_str(), 0755) != 0) {
        const std::string reason = std::strerror(errno);
        ::rmdir(pattern.c_str());
        throw std::runtime_error("cannot open the scratch folder " + pattern +
                                 " to every account: " + reason);
    }
    return pattern;
}

// Makes `folder` as a sticky folder every account may write (mode 1777), as /tmp is. Throws
// std::filesystem::filesystem_error or std::runtime_error when it cannot.
inline void MakeStickySharedFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directory(folder);
    if (::chmod(folder.c_str(), 01777) != 0) {
        throw std::runtime_error("cannot make " + folder.string() +
                                 " sticky and writable by all: " + std::strerror(errno));
    }
}

// A program run through `setpriv --reuid=uid --regid=uid --clear-groups`, so it holds that
// account's ids and no group of the caller's, with `env` added to the environment, beside the
// caller: which reads its stderr as it comes, may signal it, and at last waits for it. Its stdout
// is the caller's. Destroying it kills what still runs.
class RunningAs {
public:
    RunningAs(uid_t uid, std::vector<std::string> args,
              const std::vector<std::pair<std::string, std::string>>& env = {}) {
        int errPipe[2];
        if (::pipe2(errPipe, O_CLOEXEC) != 0) {
            errors_ = std::string("cannot make a pipe: ") + std::strerror(errno);
            return;
        }
        args.insert(args.begin(), {"setpriv", "--reuid=" + std::to_string(uid),
                                   "--regid=" + std::to_string(uid), "--clear-groups"});
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        child_ = ::fork();
        if (child_ == 0) {
            ::dup2(errPipe[1], STDERR_FILENO);
            for (const auto& [name, value] : env) {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
            ::execvp("setpriv", argv.data());
            ::_exit(127);
        }
        ::close(errPipe[1]);
        if (child_ < 0) {
            errors_ = std::string("cannot start a process: ") + std::strerror(errno);
            ::close(errPipe[0]);
            return;
        }
        errorsFd_ = errPipe[0];
    }
    RunningAs(const RunningAs&) = delete;
    RunningAs& operator=(const RunningAs&) = delete;
    ~RunningAs() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            static_cast<void>(Finish());
        }
    }

    // The next line the program writes to stderr, without its newline; what is left when the
    // program closes stderr first (empty at its end). What it wrote is kept for Finish too.
    std::string ReadLine() {
        std::string line;
        char c = 0;
        while (errorsFd_ >= 0) {
            const ssize_t got = ::read(errorsFd_, &c, 1);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            errors_.push_back(c);
            if (c == '\n') {
                break;
            }
            line.push_back(c);
        }
        return line;
    }

    void Signal(int signal) const {
        if (child_ > 0) {
            ::kill(child_, signal);
        }
    }

    // Gathers the rest of stderr and waits for the program; what it ended with.
    Outcome Finish() {
        Outcome out;
        if (errorsFd_ >= 0) {
            char buffer[512];
            for (;;) {
                const ssize_t got = ::read(errorsFd_, buffer, sizeof buffer);
                if (got > 0) {
                    errors_.append(buffer, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    break;
                }
            }
            ::close(errorsFd_);
            errorsFd_ = -1;
        }
        int status = 0;
        if (child_ > 0 && ::waitpid(child_, &status, 0) == child_) {
            if (WIFEXITED(status)) {
                out.status = WEXITSTATUS(status);
            }
            killedBy_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        }
        child_ = -1;
        out.errors = errors_;
        return out;
    }

    // The signal that ended the program, 0 when none did; known after Finish.
    int KilledBy() const { return killedBy_; }

private:
    pid_t child_ = -1;
    int errorsFd_ = -1;
    int killedBy_ = 0;
    std::string errors_;
};

// Runs `args` as `uid` (as RunningAs does) and waits for it, gathering what it writes to stderr.
inline Outcome RunAs(uid_t uid, std::vector<std::string> args,
                     const std::vector<std::pair<std::string, std::string>>& env = {}) {
    return RunningAs(uid, std::move(args), env).Finish();
}

// Runs the shell commands `shell` as `uid` in `folder`, as that account would type them there.
inline Outcome RunShellAs(uid_t uid, const std::filesystem::path& folder,
                          const std::string& shell) {
    // The folder goes to the shell as an argument of its own, so no character of its name can
    // change the commands.
    return RunAs(uid, {"sh", "-c", "cd \"$0\" && " + shell, folder.string()});
}

}  // namespace kittest
