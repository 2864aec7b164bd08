#include "portio/portio.h"

namespace portio {

PortAccess::~PortAccess() = default;

}  // namespace portio
