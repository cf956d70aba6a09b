#include "bridge/exports/slot_probe.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "bridge/core/bridge_state.h"
#include "bridge/core/port_setup.h"
#include "bridge/core/reader_commands.h"
#include "bridge/core/settings.h"

namespace bridge::exports {
namespace {

// Restores the poll limit of the last connect once the probe is over.
class PollLimitScope {
 public:
  explicit PollLimitScope(std::uint32_t limit) : saved_(State().pollLimit.exchange(limit)) {}
  ~PollLimitScope() { State().pollLimit.store(saved_); }
  PollLimitScope(const PollLimitScope&) = delete;
  PollLimitScope& operator=(const PollLimitScope&) = delete;

 private:
  std::uint32_t saved_;
};

bool HandshakeSucceeds(int port, const BridgeSettings& settings) {
  if (ConfigureReaderPort(port) != kSuccess) return false;
  if (ReaderSetSpeed(port, kStartSpeedCode) != kSuccess) return false;
  if (SetLineSpeed(port, kStartLineSpeed) != kSuccess) return false;
  ReaderSetSpeed(port, settings.bBaudSel);
  return SetLineSpeed(port, settings.BaudRate) == kSuccess;
}

}  // namespace

SlotObservation ProbeSlot() {
  BridgeSettings settings;
  LoadBridgeSettings(settings);
  PollLimitScope pollLimit(std::min(settings.TimeOut, kProbeAnswerWaitMs));

  platform::SerialPort port;
  if (OpenReaderPort(settings.ComNumber, port) != kSuccess) return Observe(SlotPresence::Unavailable, {});
  const int descriptor = port.descriptor();
  if (!HandshakeSucceeds(descriptor, settings)) return Observe(SlotPresence::Unavailable, {});
  std::array<std::uint8_t, kMaxAtrLength> atr{};
  std::uint8_t atrLength = 0;
  std::uint8_t status = 0;
  const Result powered = ReaderPowerOn(descriptor, kPowerSelectAutomatic, atr, atrLength, status);
  const SlotObservation observation =
      powered == kSuccess
          ? Observe(SlotPresence::Present, std::span(atr).first(std::min<std::size_t>(atrLength, atr.size())))
          : Observe(PresenceAfterPowerOnFailure(powered), {});
  // The next connect expects the reader at its starting speed.
  ReaderSetSpeed(descriptor, kStartSpeedCode);
  return observation;  // the port closes as it goes
}

}  // namespace bridge::exports
