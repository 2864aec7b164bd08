// Shared by the two implementations of gdi.h (window layer and none).
#pragma once

#include <string>

// Keeps the text (cut to a few hundred bytes) as what AfxGetGdiError returns on this thread.
void AfxSetGdiError(const std::string& text);
