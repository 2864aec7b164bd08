// The module's one port backend.
//
// It is opened on the first port access of the process from portio::Resolve, with the registry
// values HKEY_CURRENT_USER\Software\VESKO\PortAccess, ...\SimFile and ...\AnyPort (environment
// variables win for the first two, see portio.h), and then kept until the module is unloaded:
// every control of the process shares it, and with it the bursts of IPortBurst. A failed open is
// not kept: the next access tries again, so a user who fixes the cause (a group, a driver, a
// setting) need not restart the host.
//
// Threading: opening is serialised; after that, the backend is used by one thread at a time (the
// host's user-interface thread), as portio requires.
#pragma once

#include <memory>

#include "portio/portio.h"

namespace vesko {

// The backend; throws portio::PortError when it cannot be opened.
portio::PortAccess& VeskoPort();
// The backend if it is open, else nullptr; never opens it.
portio::PortAccess* OpenedVeskoPort();

// Makes the backend that VeskoPort opens. The default opens portchoice::Configured().
using PortOpener = std::unique_ptr<portio::PortAccess> (*)();
std::unique_ptr<portio::PortAccess> OpenConfiguredPort();

// Replaces the opener and drops the backend opened so far (tests use it to put a recording
// backend under a control); returns the previous opener.
PortOpener SetPortOpener(PortOpener opener);

}  // namespace vesko
