/*
 * Keeps the serial ports the bridge opened in one registry, a vector behind a mutex, looked up by
 * descriptor, which is also the card handle. A port enters with an empty connection record, which
 * NoteConnection then fills with the slot's current removal count. Every lookup and change takes
 * the registry's mutex. Closing stops a slot monitor that polls the port before the descriptor is
 * released.
 */
#include "bridge/exports/bridge_ports.h"

#include <algorithm>
#include <vector>

#include "bridge/core/bridge_state.h"
#include "bridge/core/slot_monitor.h"

namespace bridge::exports {
namespace {

// The record stays at holdsCard false, removalsSeen 0 until NoteConnection fills it in.
struct HeldPort {
  platform::SerialPort port;
  ConnectionRecord connection;
};

struct PortRegistry {
  std::mutex mutex;
  std::vector<HeldPort> ports;  // guarded by mutex
};

// Caller holds the registry's mutex.
std::vector<HeldPort>::iterator Find(PortRegistry& registry, SCARDHANDLE handle) {
  return std::find_if(registry.ports.begin(), registry.ports.end(),
                      [handle](const HeldPort& held) { return held.port.descriptor() == handle; });
}

// Never destroyed: a caller may still disconnect while the process exits.
PortRegistry& Registry() {
  static auto* registry = new PortRegistry;
  return *registry;
}

}  // namespace

void AdoptPort(platform::SerialPort port) {
  PortRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  // Ports are appended, so the vector's order is the order of adoption.
  registry.ports.push_back(HeldPort{std::move(port), {}});
}

void NoteConnection(SCARDHANDLE handle, bool holdsCard) {
  // Read before the registry's mutex is taken.
  const std::uint32_t removals = State().slot.Snapshot().removals;
  PortRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  auto held = Find(registry, handle);
  // A handle the bridge does not hold is ignored silently.
  if (held != registry.ports.end()) held->connection = ConnectionRecord{holdsCard, removals};
}

std::optional<ConnectionRecord> ConnectionOf(SCARDHANDLE handle) {
  PortRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  auto held = Find(registry, handle);
  if (held == registry.ports.end()) return std::nullopt;
  return held->connection;
}

bool IsBridgePort(SCARDHANDLE handle) {
  PortRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  return Find(registry, handle) != registry.ports.end();
}

bool HoldsAnyPort() {
  PortRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  return !registry.ports.empty();
}

int NewestBridgePort() {
  PortRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  // Thanks to the append order, the last element is the newest port still held.
  return registry.ports.empty() ? platform::kInvalidDescriptor : registry.ports.back().port.descriptor();
}

bool CloseBridgePort(SCARDHANDLE handle) {
  if (!IsBridgePort(handle)) return false;
  // A monitor polling this port must end before the descriptor is released
  // and its number can be handed out again.
  if (State().monitorPort.load() == handle) StopSlotMonitor();
  // The first check and this lookup take the lock separately, so the port may have gone in
  // between; the second lookup is checked again.
  PortRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  auto held = Find(registry, handle);
  if (held == registry.ports.end()) return false;
  held->port.Close();
  registry.ports.erase(held);
  return true;
}

std::mutex& PortGate() {
  // Like the registry, allocated once and never destroyed.
  static auto* gate = new std::mutex;
  return *gate;
}

}  // namespace bridge::exports
