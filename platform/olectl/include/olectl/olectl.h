// The control framework that component modules are built on.
//
//   afx.h           module state, runtime classes, the module object (COleControlModule),
//                   reference-counted objects (CCmdTarget)
//   factory.h       class factories (COleObjectFactory) and the entry points built on them
//                   (AfxDllGetClassObject, AfxDllCanUnloadNow)
//   control.h       COleControl: late-bound calls through a dispatch table, saved state
//   propexchange.h  CPropExchange and PX_Long / PX_Short: one routine for load, save and reset
//   proppage.h      COlePropertyPage
//   dialog.h        CDialog on a module's dialog template, shown by the window layer
//   registration.h  class and type library registration, the type library cache, strings
//
// A module's four exports make its state current (AFX_MANAGE_STATE(AfxGetStaticModuleState()))
// and then call into these pieces; hosts only ever see the interfaces of ole/ole.h.
#pragma once

#include "olectl/afx.h"
#include "olectl/control.h"
#include "olectl/dialog.h"
#include "olectl/factory.h"
#include "olectl/propexchange.h"
#include "olectl/proppage.h"
#include "olectl/registration.h"
