// Who may have placed a file, for processes that run with more rights than their caller.
//
// A privileged process (effective uid 0, real and effective ids that differ, or AT_SECURE set by
// the kernel, as for a program given a file capability) must run only code, and read only settings,
// that root placed: its environment and the caller's own files may come from a less trusted user.
// This library answers the two questions that rule needs and nothing more; the callers decide what
// to ignore or refuse.
//
// Nothing here caches: ownership can change between calls. Thread-safe.
#pragma once

#include <filesystem>
#include <string>

namespace trust {

// True when this process must not trust its caller: effective uid 0, real and effective user or
// group ids that differ, or AT_SECURE in the auxiliary vector.
bool ProcessIsPrivileged();

// Empty when only root can have placed `path` as it is, else a sentence that names what is wrong
// ("/tmp/x/VESKO.OCX is owned by uid 1000, not root"). Trusted means: the file and every folder
// above it are owned by root and not writable by group or others. A root-owned folder with the
// sticky bit (such as /tmp) may be writable by others, because they cannot replace or rename what
// root put there. Symbolic links along the way count as their own entries (root's, in such a
// folder; a link's own mode bits mean nothing and are not looked at) and the place they lead to is
// checked the same way. `path` must be absolute; a missing file is reported.
std::string UntrustedReason(const std::filesystem::path& path);

}  // namespace trust
