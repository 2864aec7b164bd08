// Runs a piece of a test in a child process that holds other user and group ids, so a test run as
// root can be a privileged process (real and effective ids that differ) or another account without
// changing its own ids. The body's return value is the result; -1 when the ids could not be taken
// or the child did not end normally.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace kittest {

struct Ids {
    uid_t realUid, effectiveUid;
    gid_t realGid, effectiveGid;
};

inline int RunWithIds(const Ids& ids, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 ||
            ::setresgid(ids.realGid, ids.effectiveGid, ids.realGid) != 0 ||
            ::setresuid(ids.realUid, ids.effectiveUid, ids.realUid) != 0) {
            ::_exit(255);
        }
        int result = 254;
        try {
            result = body();
        } catch (...) {
        }
        ::_exit(result);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 255) {
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace kittest
