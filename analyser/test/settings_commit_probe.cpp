// settings_commit_probe: saves pinlark's exit settings once (save flag 1, port "632") through the
// real settings store, in $XDG_CONFIG_HOME, and reports a failure as pinlark's main window does.
// The tests run it as root and as plain accounts against folders another account prepared.
// Exit status: 0 saved, 1 not saved (the message on stderr).
#include <cstdio>
#include <string>

#include "base/status.h"
#include "qtsettingsstore.h"
#include "settings.h"

int main() {
    pinlark::QtSettingsStore store;
    const base::Status saved = pinlark::writeExitSettings(store, 1, 1357.0F, 1155.0F, "632");
    if (!saved.IsOk()) {
        std::fprintf(stderr, "The settings could not be saved to %s: %s.\n",
                     store.location().c_str(), saved.Message().c_str());
        return 1;
    }
    return 0;
}
