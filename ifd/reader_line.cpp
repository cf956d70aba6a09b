/*
 * Opens, reopens and closes a reader's serial line, and turns the reader's answers into slot
 * presence. OpenReaderLine configures the port, returns the reader to its starting speed and turns
 * notifications on, then records a first presence and event count. NoteLineFailure marks the line
 * down on certain results. After that, ReopenReaderLine opens the device again, at most once per
 * interval, and puts it under the same descriptor number. CloseReaderLine raises its closing and
 * stop flags before it takes lineMutex, so a running wait ends.
 */
#include "ifd/reader_line.h"

#include <unistd.h>

#include <array>

#include "bridge/core/port_setup.h"
#include "bridge/core/reader_commands.h"

namespace ifd {
namespace {

// The reader's failure code is (bStatus << 16) + bError; bStatus carries the
// failure in bits 4 to 7 and the slot in bits 0 and 1.
constexpr int kStatusShift = 16;
constexpr bridge::Result kStatusByteMask = 0xFF;
constexpr bridge::Result kErrorByteMask = 0xFF;
constexpr std::uint8_t kStatusFailureBits = 0xF0;
constexpr std::uint8_t kSlotBits = 0x03;
constexpr std::uint8_t kSlotNoCard = 0x02;
constexpr std::uint8_t kNotificationsOn = 1;
constexpr std::uint8_t kNotificationsOff = 0;

// Only a positive result whose bits 8 to 15 are zero and whose status fits in one byte counts, and
// it is a reader failure only when bits 4 to 7 of the status are set.
bool IsReaderFailure(bridge::Result result, std::uint8_t& status) {
  if (result <= 0) return false;
  const bridge::Result high = result >> kStatusShift;
  const bridge::Result between = result & ~((kStatusByteMask << kStatusShift) | kErrorByteMask);
  if (high > kStatusByteMask || between != 0) return false;
  status = static_cast<std::uint8_t>(high);
  return (status & kStatusFailureBits) != 0;
}

// Sets the line on `port` up: its terminal settings, the reader kept at its
// starting speed, notifications on.
bridge::Result SetLineUp(ReaderLine& line, int port) {
  // Any port setup failure becomes SCARD_F_INTERNAL_ERROR, which OpenChannel reports as
  // IFD_NO_SUCH_DEVICE.
  if (bridge::ConfigureReaderPort(port) != bridge::kSuccess) return SCARD_F_INTERNAL_ERROR;
  if (const bridge::Result speed = bridge::ReaderSetSpeed(line.channel, port, bridge::kStartSpeedCode);
      speed != bridge::kSuccess) {
    return speed;
  }
  return bridge::ReaderSetMonitor(line.channel, port, kNotificationsOn);
}

}  // namespace

bridge::Result OpenReaderLine(const std::string& device, ReaderLine& line) {
  line.device = device;
  // The answer-wait limit must be in place before SetLineUp's first exchange.
  line.channel.pollLimit.store(kAnswerWaitMs);
  if (platform::SerialPort::Open(device, line.port) != 0) return SCARD_F_INTERNAL_ERROR;
  if (const bridge::Result setUp = SetLineUp(line, line.descriptor()); setUp != bridge::kSuccess) return setUp;
  // These are the baselines WaitForPresenceChange compares against, so the exchanges made during
  // setup are not taken for a slot change.
  line.reported.store(ProbePresence(line));
  line.reportedEvents.store(line.channel.slot.Snapshot().events);
  return bridge::kSuccess;
}

bool ReopenReaderLine(ReaderLine& line) {
  std::lock_guard guard(line.lineMutex);
  // Another thread may already have reopened the line, and that counts as success.
  if (!line.lineDown.load()) return true;
  if (line.closing.load() || line.removed.load() || !line.port.IsOpen()) return false;
  const auto now = std::chrono::steady_clock::now();
  // Calls before nextReopen fail without touching the device, which limits open attempts to one
  // per kReopenIntervalMs.
  if (now < line.nextReopen) return false;
  line.nextReopen = now + std::chrono::milliseconds(kReopenIntervalMs);
  platform::SerialPort fresh;
  if (platform::SerialPort::Open(line.device, fresh) != 0) return false;
  {
    // What the dead line left unsettled is no business of the new one.
    bridge::RequestLockGuard lock(line.channel);
    line.channel.lineUnsettled = false;
  }
  // The new port is set up before it replaces the old one, so a failure here leaves the line down
  // on its old descriptor.
  if (SetLineUp(line, fresh.descriptor()) != bridge::kSuccess) return false;
  {
    bridge::RequestLockGuard lock(line.channel);
    // dup2 puts the new file under the existing descriptor number, so every user of descriptor()
    // keeps the same number, and the request lock keeps an exchange from running across the swap.
    if (::dup2(fresh.descriptor(), line.descriptor()) < 0) return false;
    line.channel.lineUnsettled = false;
  }
  // A card in the slot now was never powered on this line.
  line.channel.atr.Clear();
  line.channel.cardState.exchange(bridge::kCardAbsent);
  line.channel.slot.PoweredOff();
  line.notified.store(false);
  line.lineDown.store(false);
  return true;  // `fresh` closes its own number; the line keeps the file
}

void CloseReaderLine(ReaderLine& line) {
  line.closing.store(true);
  line.stopWaiting.store(true);
  std::lock_guard guard(line.lineMutex);
  // A line that is down or not open gets no closing requests. Otherwise notifications go off and
  // the speed returns to the start code, and both results are ignored.
  if (line.lineDown.load() || !line.port.IsOpen()) return;
  bridge::ReaderSetMonitor(line.channel, line.descriptor(), kNotificationsOff);
  bridge::ReaderSetSpeed(line.channel, line.descriptor(), bridge::kStartSpeedCode);
}

Presence NotifiedPresence(const ReaderLine& line) {
  return line.channel.cardState.load() == bridge::kCardPresent ? Presence::kPresent : Presence::kEmpty;
}

Presence PresenceFromResult(bridge::Result result) {
  if (result == bridge::kSuccess) return Presence::kPresent;
  std::uint8_t status = 0;
  if (!IsReaderFailure(result, status)) return Presence::kUnreachable;
  // Example: result 0x4200FE gives status 0x42, which has failure bit 0x40 set and slot bits 2, so
  // the slot is empty.
  return (status & kSlotBits) == kSlotNoCard ? Presence::kEmpty : Presence::kPresent;
}

bridge::Result NoteLineFailure(ReaderLine& line, bridge::Result result) {
  // Only these two results mark the line down; a reader's own failure code leaves it up.
  if (result == bridge::kErrorGenFailure || result == bridge::kErrorInvalidHandle) line.lineDown.store(true);
  return result;
}

Presence ProbePresence(ReaderLine& line) {
  if (line.lineDown.load()) return Presence::kUnreachable;
  std::unique_lock chain(line.channel.chainLock, std::try_to_lock);
  // While another thread holds the chain lock, the probe does not interleave with that exchange
  // and reports the card present.
  if (!chain.owns_lock()) return Presence::kPresent;
  std::array<std::uint8_t, bridge::kMaxAnswerData> parameters{};
  std::uint32_t parametersLength = 0;
  std::uint8_t protocolNumber = 0;
  const bridge::Result result =
      bridge::ReaderGetParameters(line.channel, line.descriptor(), parameters, parametersLength, protocolNumber);
  NoteLineFailure(line, result);
  const Presence presence = PresenceFromResult(result);
  if (presence == Presence::kEmpty) {
    // A removal the reader did not announce (notifications off, or a reader
    // that sends none).
    line.channel.atr.Clear();
    line.channel.cardState.exchange(bridge::kCardAbsent);
  }
  return presence;
}

}  // namespace ifd
