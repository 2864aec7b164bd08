// What another account would plant in a plugin folder it names with QT_PLUGIN_PATH or
// QT_QPA_PLATFORM_PLUGIN_PATH: a library that carries a platform plugin's description, so the
// toolkit picks it and loads it, and whose own code runs the moment it is loaded. That code notes
// the ids it ran with in the file PLANTED_PLUGIN_MARKER names and ends the process with status 42,
// so a test sees at once whether the toolkit reached it.
#include <fcntl.h>
#include <unistd.h>

#include <QObject>
#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void RanOnLoad() {
    if (const char* marker = std::getenv("PLANTED_PLUGIN_MARKER"); marker != nullptr) {
        const int fd = ::open(marker, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::dprintf(fd, "ran uid=%u euid=%u gid=%u egid=%u\n", ::getuid(), ::geteuid(),
                      ::getgid(), ::getegid());
            ::close(fd);
        }
    }
    ::_exit(42);
}

}  // namespace

class PlantedPlugin : public QObject {
    Q_OBJECT
    // On one line, where the build's scan for the description file's name finds it.
    // clang-format off
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE "planted_plugin.json")
    // clang-format on
};

#include "planted_plugin.moc"
