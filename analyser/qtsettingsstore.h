// The settings store of pinlark on QSettings: an INI file per user, application "Pinlark v1.0",
// section "Main" ($XDG_CONFIG_HOME/pinlark/Pinlark v1.0.ini). read() gives a value as its text in
// the file, also where a hand edit left unquoted commas in it, which the INI reader would split
// into a list.
//
// QSettings reads the file, but never writes it: it would follow any link on the way, and root
// may run pinlark with a caller's config folder (sudo -E), where another user can plant one.
// write() keeps the value until commit(), which lets QSettings lay out the whole file in a
// private folder of its own and then replaces the settings file by the rules of
// trust/safe_file.h: the folder is reached without following links (missing folders are made),
// another user's file in a sticky folder is not replaced, and the new file goes in through a
// temporary name and a rename, so a failed write leaves the old file as it was.
//
// The file holds four short keys; one larger than kMaxSettingsFileBytes (64 KiB) is not handed to
// QSettings, which would take it in whole. It is treated like an unreadable settings file: reads
// give the defaults and commit() refuses with its size and what to do, leaving it as it is.
#pragma once

#include <QSettings>
#include <map>
#include <optional>
#include <string>

#include "base/status.h"
#include "settings.h"

namespace pinlark {

inline constexpr qint64 kMaxSettingsFileBytes = qint64{64} << 10;

class QtSettingsStore : public SettingsStore {
public:
    QtSettingsStore();
    std::string read(std::string_view key, std::string_view defaultText) override;
    void write(std::string_view key, const std::string& text) override;
    base::Status commit() override;
    std::string location() const override;

private:
    // The whole file as QSettings writes it: what it read, with the written values over it.
    base::Result<QByteArray> layOut() const;

    QString path_;
    // Why the file is not read (empty when it is); commit() refuses with it.
    std::string refusal_;
    // Absent when the file is refused.
    std::optional<QSettings> settings_;
    // Written values by key, not yet in settings_ (which is only read).
    std::map<std::string, std::string, std::less<>> written_;
};

}  // namespace pinlark
