#include "selftestrunner.h"

#include "portio/portio.h"
#include "settings.h"

namespace scope {

selftest::Report RunPortSelfTest(uint16_t base, selftest::Wiring wiring) {
    const std::unique_ptr<portio::PortAccess> port = portio::Open(vesko::ConfiguredChoice());
    return selftest::Run(*port, base, wiring);
}

}  // namespace scope
