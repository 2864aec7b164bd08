/*
 * Runs the loopback test on a port this call owns, so return and exception alike release it.
 */
#include "selftestrunner.h"

#include "portchoice/portchoice.h"
#include "portio/portio.h"

namespace scope {

selftest::Report RunPortSelfTest(uint16_t base, selftest::Wiring wiring) {
    const std::unique_ptr<portio::PortAccess> port = portio::Open(portchoice::Configured());
    return selftest::Run(*port, base, wiring);
}

}  // namespace scope
