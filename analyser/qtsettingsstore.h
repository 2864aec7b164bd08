// The settings store of pinlark on QSettings: an INI file per user, application "Pinlark v1.0",
// section "Main" ($XDG_CONFIG_HOME/pinlark/Pinlark v1.0.ini). read() gives a value as its text in
// the file, also where a hand edit left unquoted commas in it, which the INI reader would split
// into a list.
//
// QSettings never opens the settings file itself: it would follow any link on the way, wait on a
// FIFO and take in whatever size it finds, and root may run pinlark with a caller's config folder
// (sudo -E), where another user can plant all of these. The store reads the file once by the rules
// of trust/read_file.h: reached folder by folder without following links, opened without waiting,
// checked on that descriptor to be a regular file within kMaxSettingsFileBytes (64 KiB), and read;
// QSettings then parses a copy of those bytes in a private folder of the store's own, so the file
// keeps the INI layout QSettings gives it. write() keeps the value until commit(), which lets
// QSettings lay out the whole file in such a private folder and then replaces the settings file
// by the rules of trust/safe_file.h: the folder is reached without following links (missing
// folders are made), another user's file in a sticky folder is not replaced, and the new file goes
// in through a temporary name and a rename, so a failed write leaves the old file as it was.
//
// A settings file that is refused (a link, a FIFO, a device or a folder at its name, a link on the
// way, one over the bound, one that cannot be read) is treated like an unreadable one: reads give
// the defaults, refusal() says why, and commit() refuses with the same words, leaving it as it is.
#pragma once

#include <QSettings>
#include <map>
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
    // Why the settings file was not read, with what to do; empty when it was read or is missing.
    const std::string& refusal() const { return refusal_; }

private:
    // The whole file as QSettings writes it: what it read, with the written values over it.
    base::Result<QByteArray> layOut() const;

    QString path_;
    // Why the file is not read (empty when it is); commit() refuses with it.
    std::string refusal_;
    // The file's bytes as read (empty when it is missing or refused), and what QSettings made of
    // them.
    QByteArray bytes_;
    QSettings::SettingsMap values_;
    // Written values by key, not yet in settings_ (which is only read).
    std::map<std::string, std::string, std::less<>> written_;
};

}  // namespace pinlark
