// Shared by the two implementations of gdi.h (window layer and none).
#pragma once

#include <string>

void AfxSetGdiError(std::string text);
