// The loopback self-test of the program: the port the user chose (portchoice::Configured),
// opened for the run alone, so a port shared through ppdev is held only while the test runs.
#pragma once

#include <cstdint>

#include "selftest/selftest.h"

namespace scope {

// Throws portio::PortError when the port cannot be opened or refuses an access.
selftest::Report RunPortSelfTest(uint16_t base, selftest::Wiring wiring);

}  // namespace scope
