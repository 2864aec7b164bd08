/*
 * Reads the six settings from the registry afresh on each call and hands them to portio::Resolve,
 * which makes the actual choice; no value is checked or remembered here between calls.
 */
#include "settings.h"

#include "ole/registry.h"
#include "vesko.h"

namespace vesko {

portio::Choice ConfiguredChoice() {
    portio::Settings settings;
    settings.portAccess = ole::registry::GetValue(kSettingsKey, "PortAccess");
    settings.simFile = ole::registry::GetValue(kSettingsKey, "SimFile");
    settings.anyPort = ole::registry::GetValue(kSettingsKey, "AnyPort");
    settings.simPlug = ole::registry::GetValue(kSettingsKey, "SimPlug");
    settings.simStuck = ole::registry::GetValue(kSettingsKey, "SimStuck");
    settings.simShort = ole::registry::GetValue(kSettingsKey, "SimShort");
    return portio::Resolve(settings);
}

}  // namespace vesko
