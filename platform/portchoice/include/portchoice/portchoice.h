// Which port backend the user chose: the registry values under kRegistryKey (PortAccess, SimFile,
// AnyPort, SimPlug, SimStuck, SimShort), with the environment winning where portio::Resolve says it
// does. The component opens this choice for its hosts; the programs that reach the registers
// without the component (a capture, a loopback test) open the same choice, so all of them always
// see one port. A library of its own because it joins two layers: the object layer's registry and
// the port layer.
#pragma once

#include "portio/portio.h"

namespace portchoice {

// The per-user registry key of the choice. It is also the component's published settings key
// (vesko::kSettingsKey), which users and the register tool already write.
inline constexpr const char* kRegistryKey = "HKEY_CURRENT_USER\\Software\\VESKO";

// Reads the values under kRegistryKey and resolves them (portio::Resolve). An absent value counts
// as not set; nothing here throws or opens the port (portio::Open does, and reports a bad choice).
portio::Choice Configured();

}  // namespace portchoice
