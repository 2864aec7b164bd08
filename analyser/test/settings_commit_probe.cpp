// settings_commit_probe: pinlark's settings through the real settings store, in
// $XDG_CONFIG_HOME, as pinlark's main window uses them. The tests run it as root and as plain
// accounts against folders another account prepared.
//   settings_commit_probe        saves the exit settings once (save flag 1, port "632") and
//                                reports a failure as the main window does
//   settings_commit_probe read   reads the settings file as pinlark starts: "Port=<text>" on
//                                stderr, after the refusal when the file was not read
// Exit status: 0 saved (or read), 1 not saved (or refused), with the message on stderr.
#include <cstdio>
#include <string>

#include "base/status.h"
#include "qtsettingsstore.h"
#include "settings.h"

int main(int argc, char** argv) {
    pinlark::QtSettingsStore store;
    if (argc == 2 && std::string(argv[1]) == "read") {
        if (!store.refusal().empty()) {
            std::fprintf(stderr, "refused: %s\n", store.refusal().c_str());
        }
        std::fprintf(stderr, "Port=%s\n", store.read(pinlark::kKeyPort, "888").c_str());
        return store.refusal().empty() ? 0 : 1;
    }
    const base::Status saved = pinlark::writeExitSettings(store, 1, 1357.0F, 1155.0F, "632");
    if (!saved.IsOk()) {
        std::fprintf(stderr, "The settings could not be saved to %s: %s.\n",
                     store.location().c_str(), saved.Message().c_str());
        return 1;
    }
    return 0;
}
