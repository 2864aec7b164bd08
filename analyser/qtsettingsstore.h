// The settings store of pinlark on QSettings: an INI file per user, application "Pinlark v1.0",
// section "Main" ($XDG_CONFIG_HOME/pinlark/Pinlark v1.0.ini). commit() syncs, and QSettings
// writes the file whole through a temporary file and a rename, so a failed write leaves the old
// file as it was. read() gives a value as its text in the file, also where a hand edit left
// unquoted commas in it, which the INI reader would split into a list.
#pragma once

#include <QSettings>

#include "settings.h"

namespace pinlark {

class QtSettingsStore : public SettingsStore {
public:
    QtSettingsStore();
    std::string read(std::string_view key, std::string_view defaultText) override;
    void write(std::string_view key, const std::string& text) override;
    bool commit(std::string* error) override;
    std::string location() const override;

private:
    QSettings settings_;
};

}  // namespace pinlark
