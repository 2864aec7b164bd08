// The four settings of pinlark and what the main window does with them at start and at exit.
//
// All values are text in the store under the section "Main": "SaveSettings" (the save flag),
// "Left" and "Top" (window position in twips) and "Port" (the base address text). They are read
// in that order at start, whatever the flag says; at exit "Left", "Top" and "Port" are written
// only when the flag is 1, and "SaveSettings" always, last.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "base/status.h"

namespace pinlark {

inline constexpr std::string_view kKeySaveSettings = "SaveSettings";
inline constexpr std::string_view kKeyLeft = "Left";
inline constexpr std::string_view kKeyTop = "Top";
inline constexpr std::string_view kKeyPort = "Port";

// The per-user settings store, already addressed to the application and section. Not thread-safe;
// used from the user-interface thread only.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The stored text of the key, or defaultText when it has none.
    virtual std::string read(std::string_view key, std::string_view defaultText) = 0;
    // Creates or replaces the value (made durable by commit).
    virtual void write(std::string_view key, const std::string& text) = 0;
    // Makes every write so far durable, the whole store at once; the reason when the store
    // cannot be written.
    virtual base::Status commit() = 0;
    // Where the values live (the settings file), for messages.
    virtual std::string location() const = 0;
};

// A start-up setting whose text cannot be converted. what() is the conversion's standard message.
class SettingsError : public std::runtime_error {
public:
    SettingsError(std::string key, std::string text, const std::string& reason)
        : std::runtime_error(reason), key_(std::move(key)), text_(std::move(text)) {}
    const std::string& key() const { return key_; }
    const std::string& text() const { return text_; }
    // A message for the user naming the key, its text, the settings file and what to do.
    std::string describe(const std::string& location) const;

private:
    std::string key_;
    std::string text_;
};

struct StartupSettings {
    bool saveChecked;  // check mark of "&Save Settings On Exit"
    int16_t saveFlag;  // RegSaveSetting
    float left;        // twips
    float top;         // twips
    std::string port;  // caption of lblPort, unchanged
};

// Reads and converts the four keys in their order; throws SettingsError for a "SaveSettings" that
// is no number or lies outside the 16-bit range, or a "Left"/"Top" that is no number.
StartupSettings readStartupSettings(SettingsStore& store);

// The writes of the save-and-exit sequence followed by a commit; the commit's reason when the
// store could not be written.
base::Status writeExitSettings(SettingsStore& store, int16_t saveFlag, float left, float top,
                               const std::string& port);

// "&Save Settings On Exit": the mark decides the direction, the flag follows it.
struct SaveOption {
    bool checked = false;
    int16_t flag = 0;
    void toggle() {
        flag = checked ? 0 : 1;
        checked = !checked;
    }
};

}  // namespace pinlark
