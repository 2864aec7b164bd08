// Whether a program has a screen to open its window on, judged before the toolkit starts: without
// one, the toolkit ends the process with an abort and a page of plugin messages. Every program of
// the kit with a window asks it first. Plain C++, so the judgement is tested without a toolkit.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qtkit {

// What the judgement reads: the environment variables (nullopt when unset) and the program's
// arguments, where the toolkit also takes a "-platform" choice.
struct DisplayEnvironment {
    std::optional<std::string> display;         // DISPLAY, the X11 server
    std::optional<std::string> waylandDisplay;  // WAYLAND_DISPLAY
    std::optional<std::string> platform;        // QT_QPA_PLATFORM, the toolkit's platform choice
    std::vector<std::string> arguments;         // argv[1..]
    // XDG_RUNTIME_DIR, where a Wayland client without WAYLAND_DISPLAY looks for the compositor's
    // socket "wayland-0".
    std::optional<std::string> runtimeDir = std::nullopt;
};

// The environment of this process.
DisplayEnvironment currentDisplayEnvironment(int argc, char** argv);

// Nothing when some platform of the choice can open a window: X11 with DISPLAY set, Wayland with
// WAYLAND_DISPLAY set or, chosen by name, with a socket "wayland-0" in XDG_RUNTIME_DIR (where the
// Wayland client looks without WAYLAND_DISPLAY; whether a compositor answers there is left to the
// toolkit), or a platform that needs no display server (offscreen, vnc, linuxfb, ...).
// Otherwise one line for the user (without the program's name in front): what is missing and how
// to get a display, with the advice naming `program`, the command the user started.
std::optional<std::string> missingDisplay(const DisplayEnvironment& env, std::string_view program);

}  // namespace qtkit
