// Files the kit reads whole from places another user may reach (a settings file, a saved control
// state), read so that nobody can make the reader wait, take in more than it means to, or read a
// file through a link of theirs.
//
// The folder is reached as in trust/safe_file.h (component by component, no link followed). The
// entry is looked at without following it and must be a regular file within the bound; it is
// then opened without following a link, without waiting (O_NONBLOCK: a FIFO put there between the
// look and the open does not block) and without becoming a controlling terminal, and checked once
// more on the descriptor, where it must be the entry looked at. At most the bound and one byte
// are read, so a file that grew since it was looked at is refused too.
//
// A refusal is a clause that names the entry at fault, says why and what to do ("/x/a.ini is a
// FIFO, not a settings file; remove it"), for the caller to put after its own words; errno is set
// as well, ENOENT when there is no file. Nothing is cached; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/status.h"

namespace trust {

// The bytes of the regular file `path`, at most `bound` of them. `kind` names what the file
// should be in the refusals ("a settings file"). The refusal, with errno set, on failure.
base::Result<std::string> ReadBoundedFile(const std::string& path, std::size_t bound,
                                          std::string_view kind);

}  // namespace trust
