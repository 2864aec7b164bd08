// Who may have placed a file, and when the environment may be believed.
//
// A process is privileged when the kernel says so: AT_SECURE in the auxiliary vector (a
// set-user-ID or set-group-ID program, or one given file capabilities) or real and effective user
// or group ids that differ. Its environment then comes from a less trusted caller, so no variable
// that names a file or folder is honoured at all; there is no check of the place named, and so no
// gap between a check and the use for the caller to race. Root with its own environment (a login,
// sudo with its default env_reset) is not privileged in this sense: it is trusted with its
// variables like every other Unix tool, and `sudo -E` hands the caller's variables to root.
//
// Nothing here caches: ids and ownership can change between calls. Thread-safe.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/status.h"

namespace trust {

// True when this process must not trust its caller: AT_SECURE in the auxiliary vector, or real
// and effective user or group ids that differ. Root alone is not privileged.
bool ProcessIsPrivileged();

// Whether the window program `program` (the command's name, for the message) may start: Ok, or
// under raised rights (ProcessIsPrivileged) the refusal, saying why and what to do instead. A
// window toolkit loads plugins and reads files that its environment names before the program
// can look at them, so a window never runs privileged at all; every window program asks this
// first thing in main, before the toolkit exists. Plain C++, no toolkit.
base::Status WindowMayStart(std::string_view program);

// The value of an environment variable that names a file or folder (VESKO_SIM_FILE, XDG_*,
// TMPDIR, ...): getenv's answer, or nullptr in a privileged process, as if the variable were unset.
const char* PathVariable(const char* name);

// Empty when only root can have placed `path` as it is, else a sentence that names what is wrong
// ("/tmp/x/VESKO.OCX is owned by uid 1000, not root"). Trusted means: the file and every folder
// above it are owned by root and not writable by group or others. A root-owned folder with the
// sticky bit (such as /tmp) may be writable by others, because they cannot replace or rename what
// root put there. Symbolic links along the way count as their own entries (root's, in such a
// folder; a link's own mode bits mean nothing and are not looked at) and the place they lead to is
// checked the same way. `path` must be absolute; a missing file is reported.
std::string UntrustedReason(const std::filesystem::path& path);

}  // namespace trust
