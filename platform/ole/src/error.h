// Per-thread failure detail behind ole::LastErrorDetail(), set by the loader, the registry file
// and the type library loaders next to the HRESULT they return.
#pragma once

#include <string>

#include "ole/ole.h"

namespace ole {

void SetErrorDetail(std::string text);
void ClearErrorDetail();

}  // namespace ole
