/*
 * Collects the six registry values as they are read and hands them to portio::Resolve in one
 * Settings, so trimming, defaults and the precedence of the environment are all decided there.
 */
#include "portchoice/portchoice.h"

#include "ole/registry.h"

namespace portchoice {

portio::Choice Configured() {
    portio::Settings settings;
    settings.portAccess = ole::registry::GetValue(kRegistryKey, "PortAccess");
    settings.simFile = ole::registry::GetValue(kRegistryKey, "SimFile");
    settings.anyPort = ole::registry::GetValue(kRegistryKey, "AnyPort");
    settings.simPlug = ole::registry::GetValue(kRegistryKey, "SimPlug");
    settings.simStuck = ole::registry::GetValue(kRegistryKey, "SimStuck");
    settings.simShort = ole::registry::GetValue(kRegistryKey, "SimShort");
    return portio::Resolve(settings);
}

}  // namespace portchoice
