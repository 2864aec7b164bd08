// Which port backend the user chose: the registry values under kSettingsKey (PortAccess, SimFile,
// AnyPort, SimPlug, SimStuck, SimShort), with the environment winning where portio::Resolve says it
// does. The component opens this choice for its hosts; the command-line tools that must reach the
// registers without the component (a capture, a loopback test) open the same choice, so both always
// see one port.
#pragma once

#include "portio/portio.h"

namespace vesko {

portio::Choice ConfiguredChoice();

}  // namespace vesko
