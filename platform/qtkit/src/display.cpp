#include "qtkit/display.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace qtkit {

namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

bool isSet(const std::optional<std::string>& value) {
    return value && !value->empty();
}

// The toolkit's platform choice: "-platform name" (also with two dashes) wins over the variable.
std::optional<std::string> platformChoice(const DisplayEnvironment& env) {
    for (size_t i = 0; i + 1 < env.arguments.size(); ++i) {
        if (env.arguments[i] == "-platform" || env.arguments[i] == "--platform") {
            return env.arguments[i + 1];
        }
    }
    if (isSet(env.platform)) {
        return env.platform;
    }
    return std::nullopt;
}

// The names in a choice: platforms are tried in turn ("wayland;xcb"), each with options after a
// colon ("offscreen:size=640x480").
std::vector<std::string> platformNames(const std::string& choice) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= choice.size()) {
        size_t end = choice.find(';', start);
        if (end == std::string::npos) {
            end = choice.size();
        }
        const std::string entry = choice.substr(start, end - start);
        const std::string name = entry.substr(0, entry.find(':'));
        if (!name.empty()) {
            names.push_back(name);
        }
        start = end + 1;
    }
    return names;
}

bool isWayland(std::string_view name) {
    return name.substr(0, 7) == "wayland";
}

// The socket a Wayland client connects to when WAYLAND_DISPLAY is not set. Only a socket counts:
// a file or folder of that name is no compositor.
bool hasDefaultWaylandSocket(const std::optional<std::string>& runtimeDir) {
    if (!isSet(runtimeDir)) {
        return false;
    }
    struct stat st {};
    const std::string path = *runtimeDir + "/wayland-0";
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

DisplayEnvironment currentDisplayEnvironment(int argc, char** argv) {
    DisplayEnvironment env{variable("DISPLAY"),
                           variable("WAYLAND_DISPLAY"),
                           variable("QT_QPA_PLATFORM"),
                           {},
                           variable("XDG_RUNTIME_DIR")};
    for (int i = 1; i < argc; ++i) {
        env.arguments.emplace_back(argv[i]);
    }
    return env;
}

std::optional<std::string> missingDisplay(const DisplayEnvironment& env, std::string_view program) {
    const bool x11 = isSet(env.display);
    const bool wayland = isSet(env.waylandDisplay);
    std::string reason;
    if (const std::optional<std::string> choice = platformChoice(env)) {
        const std::vector<std::string> names = platformNames(*choice);
        // The default socket counts only where Wayland is chosen by name; without a choice the
        // check stays with the two variables.
        const bool waylandChosen = std::any_of(names.begin(), names.end(),
                                               [](const std::string& n) { return isWayland(n); });
        const bool waylandReachable =
            wayland || (waylandChosen && hasDefaultWaylandSocket(env.runtimeDir));
        for (const std::string& name : names) {
            if (name == "xcb" ? x11 : isWayland(name) ? waylandReachable : true) {
                return std::nullopt;
            }
        }
        if (names.empty()) {
            return std::nullopt;  // the toolkit reports a choice it cannot read itself
        }
        reason = "the platform \"" + *choice + "\" needs " +
                 (isWayland(names.front())
                      ? "WAYLAND_DISPLAY, which is not set, or a socket wayland-0 in "
                        "XDG_RUNTIME_DIR, which " +
                            std::string(isSet(env.runtimeDir) ? "holds none" : "is not set")
                      : "DISPLAY, which is not set");
    } else {
        if (x11 || wayland) {
            return std::nullopt;
        }
        reason = "DISPLAY and WAYLAND_DISPLAY are not set";
    }
    const std::string name(program);
    return "no display to show the window on (" + reason + "); start " + name +
           " in a desktop session, or on a virtual display with \"xvfb-run " + name +
           "\" (Debian package xvfb)";
}

}  // namespace qtkit
