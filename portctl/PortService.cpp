#include "PortService.h"

#include <atomic>
#include <mutex>
#include <string_view>

#include "portchoice/portchoice.h"
#include "vesko/vesko.h"

namespace vesko {

// The component publishes the key its backend is read from; it must be the one the choice reads.
static_assert(std::string_view(kSettingsKey) == portchoice::kRegistryKey);

namespace {

std::mutex g_lock;
PortOpener g_opener = &OpenConfiguredPort;
std::unique_ptr<portio::PortAccess> g_port;
// Read without the lock on every access once the backend is open; the accesses themselves are
// the host's single thread's.
std::atomic<portio::PortAccess*> g_current{nullptr};

}  // namespace

std::unique_ptr<portio::PortAccess> OpenConfiguredPort() {
    return portio::Open(portchoice::Configured());
}

portio::PortAccess& VeskoPort() {
    if (portio::PortAccess* p = g_current.load(std::memory_order_acquire)) {
        return *p;
    }
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_port) {
        g_port = g_opener();
        if (!g_port) {
            throw portio::PortError("VESKO could not open a port backend.");
        }
        g_current.store(g_port.get(), std::memory_order_release);
    }
    return *g_port;
}

portio::PortAccess* OpenedVeskoPort() {
    return g_current.load(std::memory_order_acquire);
}

PortOpener SetPortOpener(PortOpener opener) {
    std::lock_guard<std::mutex> lock(g_lock);
    PortOpener prev = g_opener;
    g_opener = opener;
    g_current.store(nullptr, std::memory_order_release);
    g_port.reset();
    return prev;
}

}  // namespace vesko
