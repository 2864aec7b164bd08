/*
 * Turns the stored text into start-up values and back into text at exit. Conversions run through
 * one wrapper, which rethrows an AutomationError as a SettingsError carrying the key and its text,
 * so the first bad value ends the read.
 */
#include "settings.h"

#include "convert.h"

namespace pinlark {

namespace {

template <class Convert>
auto convertSetting(std::string_view key, const std::string& text, Convert convert) {
    try {
        return convert(text);
    } catch (const AutomationError& e) {
        throw SettingsError(std::string(key), text, e.what());
    }
}

}  // namespace

std::string SettingsError::describe(const std::string& location) const {
    return "The setting \"" + key_ + "\" holds \"" + text_ + "\", which cannot be used (" + what() +
           ").\n\nSettings file: " + location +
           "\n\nCorrect or remove this value in the file, then start Pinlark again.";
}

StartupSettings readStartupSettings(SettingsStore& store) {
    StartupSettings s{};
    const std::string save = store.read(kKeySaveSettings, "0");
    s.saveChecked = convertSetting(kKeySaveSettings, save, textToDouble) == 1.0;
    // The same text is converted twice: "2" leaves the mark off but gives flag 2.
    s.saveFlag = convertSetting(kKeySaveSettings, save, textToInt16);
    s.left = convertSetting(kKeyLeft, store.read(kKeyLeft, "1357"), textToSingle);
    s.top = convertSetting(kKeyTop, store.read(kKeyTop, "1155"), textToSingle);
    // Not converted, so bad port text raises no SettingsError here.
    s.port = store.read(kKeyPort, "888");
    return s;
}

base::Status writeExitSettings(SettingsStore& store, int16_t saveFlag, float left, float top,
                               const std::string& port) {
    // With any other flag, the position and port stored earlier stay as they were.
    if (saveFlag == 1) {
        store.write(kKeyLeft, singleToText(left));
        store.write(kKeyTop, singleToText(top));
        store.write(kKeyPort, port);
    }
    store.write(kKeySaveSettings, std::to_string(saveFlag));
    return store.commit();
}

}  // namespace pinlark
