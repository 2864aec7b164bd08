// Runs a piece of a test in a child process whose address space may grow by only a little, so a
// reader that ignores its stated bound runs out of memory there (and aborts) instead of passing.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace kittest {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressLimitApplies = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressLimitApplies = false;
#else
inline constexpr bool kAddressLimitApplies = true;
#endif
#else
inline constexpr bool kAddressLimitApplies = true;
#endif

// The process's address space now, in bytes (0 if unknown).
inline size_t AddressSpaceBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) {
        return 0;
    }
    char text[64] = {};
    const bool got = std::fgets(text, sizeof text, f) != nullptr;
    std::fclose(f);
    char* end = nullptr;
    const unsigned long pages = got ? std::strtoul(text, &end, 10) : 0;
    return end != text ? pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

// Forks; the child limits its address space to what it has plus `headroom` (unless a sanitizer
// that reserves huge address ranges is built in) and exits with body()'s value. Returns the
// child's wait status; a child that could not set the limit exits with 125.
inline int RunWithAddressHeadroom(size_t headroom, const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (kAddressLimitApplies) {
            const size_t now = AddressSpaceBytes();
            const rlimit limit{now + headroom, now + headroom};
            if (now == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) {
                ::_exit(125);
            }
        }
        ::_exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return status;
}

}  // namespace kittest
