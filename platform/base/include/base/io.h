#pragma once
// The loop every whole read or write of a descriptor needs: system calls may move fewer bytes
// than asked or be interrupted by a signal, and neither is a failure.
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace base {

// Calls step(done) until len bytes have gone through; step moves bytes from offset done on and
// returns what its system call returned. An interrupted call is repeated; an error or a call
// that moves nothing (end of file, full device) ends it with false.
template <class Step>
bool TransferAll(size_t len, Step step) {
    size_t done = 0;
    while (done < len) {
        const ssize_t n = step(done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace base
