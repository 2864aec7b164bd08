#include "capturer.h"

namespace scope {

Capturer::~Capturer() = default;

}  // namespace scope
