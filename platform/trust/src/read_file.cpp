// Reading a whole file of bounded size from a place another user may reach.
#include "trust/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "safe_file_internal.h"
#include "trust/safe_file.h"

namespace trust {

using internal::ErrnoText;
using internal::Refuse;
using internal::SameFile;

namespace {

// "64 KiB", "1 MiB" or "100 bytes", as a person would say the bound.
std::string SizeText(std::size_t bytes) {
    constexpr std::size_t kKiB = 1024;
    // Only an exact multiple moves up a unit, so the text states the bound without rounding: 65536
    // fails the MiB test and gives "64 KiB", while 1536 stays "1536 bytes".
    if (bytes >= kKiB * kKiB && bytes % (kKiB * kKiB) == 0) {
        return std::to_string(bytes / (kKiB * kKiB)) + " MiB";
    }
    if (bytes >= kKiB && bytes % kKiB == 0) {
        return std::to_string(bytes / kKiB) + " KiB";
    }
    return std::to_string(bytes) + " bytes";
}

// Serves both the size check on a stat and the count after reading. In the second case `size` is
// the number of bytes read, which stops at one over the bound, not the file's full length.
base::Status TooLarge(const std::string& path, unsigned long long size, std::size_t bound,
                      std::string_view kind) {
    return Refuse(EFBIG, path + " is " + std::to_string(size) + " bytes, larger than the " +
                             SizeText(bound) + " " + std::string(kind) +
                             " may hold; move it away or give another file");
}

// The refusal of the entry `st` describes, or Ok when it may be read.
base::Status EntryRefusal(const std::string& path, const struct stat& st, std::size_t bound,
                          std::string_view kind) {
    if (S_ISLNK(st.st_mode)) {
        return Refuse(
            ELOOP, path +
                       " is a symbolic link, which is not followed, since another "
                       "user may have placed it; put the file itself there, or give its real name");
    }
    if (!S_ISREG(st.st_mode)) {
        const char* what = S_ISFIFO(st.st_mode)                         ? "a FIFO"
                           : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                           : S_ISDIR(st.st_mode)                        ? "a folder"
                           : S_ISSOCK(st.st_mode)                       ? "a socket"
                                                                        : "no regular file";
        return Refuse(EINVAL, path + " is " + what + ", not " + std::string(kind) +
                                  "; remove it or give another file");
    }
    // A file of exactly the bound passes: with a bound of 100, 100 bytes are accepted and 101
    // refused. The size is signed, so its sign is tested before the cast.
    if (st.st_size > 0 && static_cast<unsigned long long>(st.st_size) > bound) {
        return TooLarge(path, static_cast<unsigned long long>(st.st_size), bound, kind);
    }
    return base::Status::Ok();
}

}  // namespace

base::Result<std::string> ReadBoundedFile(const std::string& path, std::size_t bound,
                                          std::string_view kind) {
    Place place;
    if (base::Status reached = OpenPlace(path, &place); !reached.IsOk()) {
        return reached;
    }
    struct stat seen {};
    if (!StatEntry(place, &seen)) {
        return Refuse(errno, errno == ENOENT
                                 ? path + " does not exist; give an existing file"
                                 : path + " cannot be examined (" + ErrnoText(errno) + ")");
    }
    // Kind and size are settled before the open, so a device or FIFO found by this look is refused
    // without being opened.
    if (base::Status refused = EntryRefusal(path, seen, bound, kind); !refused.IsOk()) {
        return refused;
    }
    // The name is opened relative to the folder descriptor, so the folders above are not walked a
    // second time.
    const UniqueFd fd(::openat(place.folder.Get(), place.name.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid()) {
        const int error = errno;
        // A link or nothing at the name now: it was changed after the look.
        if (error == ELOOP || error == ENOENT) {
            return Refuse(EAGAIN, path + " was replaced while it was opened; try again");
        }
        return Refuse(error, path + " cannot be read (" + ErrnoText(error) +
                                 "); make it readable or give another file");
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        return Refuse(errno, path + " cannot be examined (" + ErrnoText(errno) + ")");
    }
    // The same checks run on the descriptor, which can no longer be swapped. They come before the
    // identity check, so a FIFO put there meanwhile is reported as a FIFO.
    if (base::Status refused = EntryRefusal(path, st, bound, kind); !refused.IsOk()) {
        return refused;
    }
    if (!SameFile(st, seen)) {
        return Refuse(EAGAIN, path + " was replaced while it was opened; try again");
    }
    // Room for what the file holds and one byte more, which shows a file that grew since it was
    // looked at; more room up to one byte over the bound while it keeps growing.
    std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        // With a bound of 100 and a 10-byte file the buffer starts at 11, and a read that returns
        // 0 after 10 bytes ends the loop. If the file keeps growing, the buffer goes 11, 22, 44,
        // 88, 101, and once 101 bytes are in, the file is known to be too large.
        if (got == bytes.size()) {
            if (bytes.size() > bound) {
                break;
            }
            bytes.resize(std::min(bound + 1, 2 * bytes.size()));
        }
        // A read may return fewer bytes than asked, so the next one continues at `got`.
        const ssize_t n = ::read(fd.Get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return Refuse(errno, path + " cannot be read (" + ErrnoText(errno) + ")");
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got > bound) {
        return TooLarge(path, got, bound, kind);
    }
    // Cuts off the unused zero bytes, so the result has the length that was read, even if the file
    // shrank after the fstat.
    bytes.resize(got);
    return bytes;
}

}  // namespace trust
