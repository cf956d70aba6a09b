#include "bridge/exports/bridge_ports.h"

#include <algorithm>
#include <vector>

#include "bridge/core/bridge_state.h"
#include "bridge/core/slot_monitor.h"

namespace bridge::exports {
namespace {

struct PortRegistry {
  std::mutex mutex;
  std::vector<platform::SerialPort> ports;  // guarded by mutex
};

// Never destroyed: a caller may still disconnect while the process exits.
PortRegistry& Registry() {
  static auto* registry = new PortRegistry;
  return *registry;
}

}  // namespace

void AdoptPort(platform::SerialPort port) {
  PortRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  registry.ports.push_back(std::move(port));
}

bool IsBridgePort(SCARDHANDLE handle) {
  PortRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  return std::any_of(registry.ports.begin(), registry.ports.end(),
                     [handle](const platform::SerialPort& port) { return port.descriptor() == handle; });
}

bool HoldsAnyPort() {
  PortRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  return !registry.ports.empty();
}

int NewestBridgePort() {
  PortRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  return registry.ports.empty() ? platform::kInvalidDescriptor : registry.ports.back().descriptor();
}

bool CloseBridgePort(SCARDHANDLE handle) {
  if (!IsBridgePort(handle)) return false;
  // A monitor polling this port must end before the descriptor is released
  // and its number can be handed out again.
  if (State().monitorPort.load() == handle) StopSlotMonitor();
  PortRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  auto held = std::find_if(registry.ports.begin(), registry.ports.end(),
                           [handle](const platform::SerialPort& port) { return port.descriptor() == handle; });
  if (held == registry.ports.end()) return false;
  held->Close();
  registry.ports.erase(held);
  return true;
}

std::mutex& PortGate() {
  static auto* gate = new std::mutex;
  return *gate;
}

}  // namespace bridge::exports
