// The reader's command logic, free of I/O and threads: one checked request
// frame in, the frames to send back out. The serving thread owns the line,
// the pacing and the faults; this class owns what the reader knows (slot,
// parameters, line speed code, monitor flag, firmware RAM, chained
// commands and answers). Not thread-safe: the emulator's lock guards it.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "emulator/escape_request.h"
#include "emulator/reader_emulator.h"
#include "emulator/slot.h"
#include "wire/orvex_requests.h"

namespace emulator {

// Pause before each time-extension answer and before the answer after them:
// the card is "working".
inline constexpr std::chrono::milliseconds kTimeExtensionInterval{20};
// Longest command the reader gathers from chained blocks (an extended APDU).
inline constexpr std::size_t kMaxChainedCommand = 65544;
// Firmware RAM: blocks of the size the card command library writes.
inline constexpr std::size_t kFirmwareRamBlocks = orvex::wire::kFirmwareBlockCount;
inline constexpr std::size_t kFirmwareRamBlockSize = orvex::wire::kFirmwareBlockSize;

struct Outgoing {
  std::vector<std::uint8_t> bytes;
  std::chrono::milliseconds delayBefore{0};
  bool isAnswer = false;  // the command's own answer (not a time extension)
};

struct CoreReply {
  std::vector<Outgoing> frames;
  std::optional<std::uint8_t> speedCodeAfter;  // the reader switches its line after sending
};

// Line speed of a speed code (0 = 4800 .. 3 = 38400); 0 for another code.
std::uint32_t SpeedOfCode(std::uint8_t code);

class ReaderCore {
 public:
  explicit ReaderCore(const Options& options);

  // A request frame whose length and checksum are right.
  CoreReply Handle(std::span<const std::uint8_t> frame);

  Slot& slot() { return slot_; }
  const Slot& slot() const { return slot_; }
  void AddTimeExtensions(int count) { extraTimeExtensions_ += count; }
  // After a change of the slot a resent frame is run again, not answered
  // from memory: the old answer may no longer be true.
  void ForgetLastAnswer() { lastAnswer_.clear(); }
  void SetBlockSizes(std::size_t command, std::size_t answer);

  std::uint8_t SpeedCode() const { return speedCode_; }
  void SetSpeedCode(std::uint8_t code) { speedCode_ = code; }
  bool MonitorOn() const { return monitor_; }
  void SetMonitor(bool on) { monitor_ = on; }
  std::uint16_t CertificationMode() const { return certificationMode_; }
  std::uint8_t ProtocolNumber() const { return protocolNumber_; }
  const std::vector<std::uint8_t>& ProtocolData() const { return protocolData_; }
  std::vector<std::uint8_t> FirmwareRamBlock(std::size_t index) const;
  // Firmware RAM blocks written since power-up (each accepted write counts,
  // a block written twice counts twice).
  std::uint64_t FirmwareBlocksWritten() const { return firmwareBlocksWritten_; }
  // The next write of block `index` is refused (kCardRefused) and changes
  // nothing; used up by that write.
  void RefuseFirmwareBlock(std::size_t index) { refusedFirmwareBlock_ = index; }
  // While on, every get-parameters request is refused (kErrorIccMute with the
  // slot's status), as a reader that cannot tell the card's protocol.
  void RefuseParameters(bool on) { refuseParameters_ = on; }

 private:
  using Handler = EscapeOutcome (ReaderCore::*)(const EscapeRequest&);

  CoreReply Dispatch(std::span<const std::uint8_t> frame);
  Outgoing Answer(std::uint8_t type, std::uint8_t seq, std::uint8_t param, std::span<const std::uint8_t> data) const;
  Outgoing Failed(std::uint8_t type, std::uint8_t seq, std::uint8_t error) const;
  Outgoing NoSuchSlot(std::span<const std::uint8_t> frame) const;
  CoreReply One(Outgoing answer) const;

  CoreReply PowerOn(std::span<const std::uint8_t> frame);
  CoreReply PowerOff(std::span<const std::uint8_t> frame);
  CoreReply SlotStatus(std::span<const std::uint8_t> frame);
  CoreReply Transfer(std::span<const std::uint8_t> frame);
  CoreReply GetParameters(std::span<const std::uint8_t> frame);
  CoreReply SetParameters(std::span<const std::uint8_t> frame);
  CoreReply Escape(std::span<const std::uint8_t> frame);
  CoreReply SetSpeed(std::span<const std::uint8_t> frame);

  // The transfer level: runs a whole command, then sends its answer in blocks.
  CoreReply RunCommand(std::uint8_t seq, CardModel& card, std::span<const std::uint8_t> command);
  CoreReply NextAnswerBlock(std::uint8_t seq);
  void LoadDefaultParameters(const CardModel& card);

  // Escape requests, by request code.
  EscapeOutcome Monitor(const EscapeRequest& request);
  EscapeOutcome DescriptorMemoryRead(const EscapeRequest& request);
  EscapeOutcome GetFirmwareVersion(const EscapeRequest& request);
  EscapeOutcome SwitchCardMode(const EscapeRequest& request);
  EscapeOutcome SwitchCertificationMode(const EscapeRequest& request);
  EscapeOutcome FirmwareWrite(const EscapeRequest& request);
  EscapeOutcome FirmwareRead(const EscapeRequest& request);
  EscapeOutcome LibraryPowerOn(const EscapeRequest& request);
  EscapeOutcome LibraryPowerOff(const EscapeRequest& request);
  EscapeOutcome GetReaderDescriptor(const EscapeRequest& request);
  EscapeOutcome SetBaudRate(const EscapeRequest& request);
  // Requests of the card families: handed to the slot's card when it is of
  // the family that registered the code.
  EscapeOutcome FamilyRequestFor(std::uint8_t cardType, const EscapeRequest& request);

  Slot slot_;
  std::size_t commandBlockSize_;
  std::size_t answerBlockSize_;
  std::uint8_t speedCode_;
  bool monitor_;
  std::uint16_t certificationMode_ = 0;
  std::uint8_t protocolNumber_ = 0;
  std::vector<std::uint8_t> protocolData_;
  std::vector<std::uint8_t> descriptorMemory_;
  std::array<std::uint8_t, 8> firmwareVersion_{};
  std::vector<std::uint8_t> firmwareRam_;
  std::uint64_t firmwareBlocksWritten_ = 0;
  std::optional<std::size_t> refusedFirmwareBlock_;
  bool refuseParameters_ = false;
  int extraTimeExtensions_ = 0;

  std::map<std::uint8_t, Handler> readerRequests_;       // answer: payload only, or the command fails
  std::map<std::uint8_t, Handler> libraryRequests_;      // answer: status byte, then payload
  std::map<std::uint8_t, std::uint8_t> familyRequests_;  // request code -> card type serving it

  // Command chaining (host to reader) and answer chaining (reader to host).
  bool commandChainOpen_ = false;
  std::vector<std::uint8_t> chainedCommand_;
  std::vector<std::uint8_t> pendingAnswer_;
  std::size_t pendingAnswerSent_ = 0;

  // The last request and its answer: a host that lost an answer sends the
  // same frame again and gets the same answer, the command not run twice.
  std::vector<std::uint8_t> lastFrame_;
  std::vector<std::uint8_t> lastAnswer_;
};

}  // namespace emulator
