// One environment variable set or removed for a test, and put back afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace kittest {

// Sets (or, with std::nullopt, removes) the variable for the life of the object; the old value,
// or its absence, comes back when the object goes, so no test leaks its setting into the next.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        Set(value);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() { Set(old_); }

    // A new value for the rest of the object's life; the one to restore stays the first old one.
    void Set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// No display of any kind for the life of the object, as on a server or in a build job.
struct NoDisplay {
    ScopedEnv x11{"DISPLAY", std::nullopt};
    ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
    ScopedEnv platform{"QT_QPA_PLATFORM", std::nullopt};
};

}  // namespace kittest
