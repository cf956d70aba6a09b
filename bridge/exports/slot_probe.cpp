#include "bridge/exports/slot_probe.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "bridge/core/bridge_state.h"
#include "bridge/core/port_setup.h"
#include "bridge/core/reader_commands.h"
#include "bridge/core/settings.h"

namespace bridge::exports {
namespace {

constexpr std::uint8_t kNotificationsOn = 1;
constexpr std::uint8_t kNotificationsOff = 0;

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

std::uint32_t ProbeAnswerWait(const BridgeSettings& settings) {
  return std::min(settings.TimeOut, kProbeAnswerWaitMs);
}

bool HandshakeSucceeds(int port, const BridgeSettings& settings) {
  if (ConfigureReaderPort(port) != kSuccess) return false;
  if (ReaderSetSpeed(port, kStartSpeedCode) != kSuccess) return false;
  if (SetLineSpeed(port, kStartLineSpeed) != kSuccess) return false;
  ReaderSetSpeed(port, settings.bBaudSel);
  return SetLineSpeed(port, settings.BaudRate) == kSuccess;
}

// Powers the card to read its ATR.
SlotObservation PowerOnObservation(int descriptor) {
  std::array<std::uint8_t, kMaxAtrLength> atr{};
  std::uint8_t atrLength = 0;
  std::uint8_t status = 0;
  const Result powered = ReaderPowerOn(descriptor, kPowerSelectAutomatic, atr, atrLength, status);
  return powered == kSuccess
             ? Observe(SlotPresence::Present, std::span(atr).first(std::min<std::size_t>(atrLength, atr.size())))
             : Observe(PresenceAfterPowerOnFailure(powered), {});
}

// What a wait line was opened for: the device and the speeds of the
// settings then in force. A line lingering after its waits (status_change.h)
// is opened anew when the settings name another device or speed.
struct LineSetting {
  std::string device;
  std::uint32_t baudRate = 0;
  std::uint8_t speedCode = 0;
  bool operator==(const LineSetting&) const = default;
};

LineSetting SettingOf(const BridgeSettings& settings) {
  return {PortDevicePath(settings.ComNumber), settings.BaudRate, settings.bBaudSel};
}

// The wait line and the answer wait in force on it. Guarded by the port gate.
struct WaitLine {
  platform::SerialPort port;
  std::uint32_t answerWaitMs = kProbeAnswerWaitMs;
  LineSetting setting;
};

// Never destroyed, like the bridge's state: a wait may still run at exit.
WaitLine& Line() {
  static auto* line = new WaitLine;
  return *line;
}

bool OpenWaitLine(WaitLine& line, const BridgeSettings& settings) {
  line.answerWaitMs = ProbeAnswerWait(settings);
  line.setting = SettingOf(settings);
  PollLimitScope pollLimit(line.answerWaitMs);
  if (OpenReaderPort(settings.ComNumber, line.port) != kSuccess) return false;
  const int descriptor = line.port.descriptor();
  if (!HandshakeSucceeds(descriptor, settings) || ReaderSetMonitor(descriptor, kNotificationsOn) != kSuccess) {
    ReaderSetSpeed(descriptor, kStartSpeedCode);
    line.port.Close();
    return false;
  }
  return true;
}

}  // namespace

SlotObservation ProbeSlot() {
  BridgeSettings settings;
  LoadBridgeSettings(settings);
  PollLimitScope pollLimit(ProbeAnswerWait(settings));

  platform::SerialPort port;
  if (OpenReaderPort(settings.ComNumber, port) != kSuccess) return Observe(SlotPresence::Unavailable, {});
  const int descriptor = port.descriptor();
  if (!HandshakeSucceeds(descriptor, settings)) return Observe(SlotPresence::Unavailable, {});
  const SlotObservation observation = PowerOnObservation(descriptor);
  // The next connect expects the reader at its starting speed.
  ReaderSetSpeed(descriptor, kStartSpeedCode);
  return observation;  // the port closes as it goes
}

SlotObservation ProbeOverWaitLine() {
  WaitLine& line = Line();
  BridgeSettings settings;
  LoadBridgeSettings(settings);
  if (line.port.IsOpen() && !(line.setting == SettingOf(settings))) CloseWaitLine();
  // A line kept open from earlier waits may have gone meanwhile (the reader
  // unplugged, its device made anew): it gets one more chance, opened afresh.
  for (bool reused = line.port.IsOpen();; reused = false) {
    if (!line.port.IsOpen() && !OpenWaitLine(line, settings)) return Observe(SlotPresence::Unavailable, {});
    PollLimitScope pollLimit(line.answerWaitMs);
    const SlotObservation observation = PowerOnObservation(line.port.descriptor());
    if (observation.presence != SlotPresence::Unavailable) return observation;
    // A line that stopped answering is given up; the next look opens it anew.
    CloseWaitLine();
    if (!reused) return observation;
  }
}

bool ProbeOverOpenWaitLine(SlotObservation& observation) {
  WaitLine& line = Line();
  if (!line.port.IsOpen()) return false;
  BridgeSettings settings;
  LoadBridgeSettings(settings);
  if (!(line.setting == SettingOf(settings))) {
    CloseWaitLine();
    return false;
  }
  PollLimitScope pollLimit(line.answerWaitMs);
  observation = PowerOnObservation(line.port.descriptor());
  if (observation.presence != SlotPresence::Unavailable) return true;
  CloseWaitLine();
  return false;
}

bool WaitLineOpen() {
  return Line().port.IsOpen();
}

SlotEvent WaitOnWaitLine(int waitMs, const std::atomic<bool>& stop) {
  WaitLine& line = Line();
  if (!line.port.IsOpen()) return SlotEvent::kLineDown;
  return WaitForSlotChange(State(), line.port.descriptor(), waitMs, stop);
}

void CloseWaitLine() {
  WaitLine& line = Line();
  if (!line.port.IsOpen()) return;
  PollLimitScope pollLimit(line.answerWaitMs);
  const int descriptor = line.port.descriptor();
  ReaderSetMonitor(descriptor, kNotificationsOff);
  // The next connect expects the reader at its starting speed.
  ReaderSetSpeed(descriptor, kStartSpeedCode);
  line.port.Close();
}

}  // namespace bridge::exports
