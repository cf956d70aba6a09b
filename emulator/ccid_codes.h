// Codes of the reader's serial protocol: CCID messages carried over the
// serial line with one XOR checksum byte appended, plus the maker's
// set-speed message and the card-change notification envelope.
#pragma once

#include <cstddef>
#include <cstdint>

namespace emulator::ccid {

// Request message types (host to reader).
enum class Request : std::uint8_t {
  kSetParameters = 0x61,
  kIccPowerOn = 0x62,
  kIccPowerOff = 0x63,
  kGetSlotStatus = 0x65,
  kSetSpeed = 0x66,  // the maker's message: speed code in byte 7
  kEscape = 0x6B,
  kGetParameters = 0x6C,
  kXfrBlock = 0x6F,
};

// Answer message types (reader to host).
enum class Answer : std::uint8_t {
  kDataBlock = 0x80,
  kSlotStatus = 0x81,
  kParameters = 0x82,
  kEscape = 0x83,
  kNotification = 0x85,  // envelope of RDR_to_PC_NotifySlotChange
  kSpeedChanged = 0x86,  // answer to the set-speed message
};

// Header layout, the same for requests and answers.
inline constexpr std::size_t kHeaderSize = 10;
inline constexpr std::size_t kChecksumSize = 1;
inline constexpr std::size_t kFrameOverhead = kHeaderSize + kChecksumSize;
inline constexpr std::size_t kOffsetType = 0;
inline constexpr std::size_t kOffsetLength = 1;  // 32-bit little-endian
inline constexpr std::size_t kOffsetSlot = 5;
inline constexpr std::size_t kOffsetSeq = 6;
inline constexpr std::size_t kOffsetSpecific = 7;  // three message-specific bytes
inline constexpr std::size_t kOffsetStatus = 7;    // answers
inline constexpr std::size_t kOffsetError = 8;     // answers
inline constexpr std::size_t kOffsetParam = 9;     // answers: chain parameter, clock status, protocol number
inline constexpr std::size_t kOffsetLevel = 8;     // XfrBlock requests: wLevelParameter, 16-bit
inline constexpr std::size_t kOffsetData = 10;

// bStatus: bits 0-1 card status, bits 6-7 command status.
enum class CardStatus : std::uint8_t { kActive = 0x00, kInactive = 0x01, kAbsent = 0x02 };
enum class CommandStatus : std::uint8_t { kProcessed = 0x00, kFailed = 0x40, kTimeExtension = 0x80 };

// bError values. 1..127 name the offset of the bad parameter in the request.
inline constexpr std::uint8_t kErrorNone = 0x00;
inline constexpr std::uint8_t kErrorCommandNotSupported = 0x00;
inline constexpr std::uint8_t kErrorIccMute = 0xFE;  // card absent or mute
inline constexpr std::uint8_t kErrorBadLength = static_cast<std::uint8_t>(kOffsetLength);
inline constexpr std::uint8_t kErrorBadSlot = static_cast<std::uint8_t>(kOffsetSlot);
inline constexpr std::uint8_t kErrorBadSpecific = static_cast<std::uint8_t>(kOffsetSpecific);
inline constexpr std::uint8_t kErrorBadLevel = static_cast<std::uint8_t>(kOffsetLevel);
// Time-extension answers carry the waiting-time multiplier in bError.
inline constexpr std::uint8_t kTimeExtensionMultiplier = 0x01;

// Extended-APDU level exchange: wLevelParameter of a transfer request and the
// chain parameter (byte 9) of its answer.
enum class Level : std::uint16_t {
  kBeginsAndEnds = 0x0000,
  kBegins = 0x0001,
  kEnds = 0x0002,
  kContinues = 0x0003,
  kContinueAnswer = 0x0010,  // empty block asking for the next part of the answer
};
enum class Chain : std::uint8_t {
  kBeginsAndEnds = 0x00,
  kBegins = 0x01,
  kEnds = 0x02,
  kContinues = 0x03,
  kExpectMore = 0x10,  // the reader waits for the next command block
};

// Notification envelope: 13 bytes, data 0x50 then the slot state.
inline constexpr std::uint8_t kNotifySlotChange = 0x50;
inline constexpr std::uint8_t kSlotInserted = 0x03;  // present, changed
inline constexpr std::uint8_t kSlotRemoved = 0x02;   // absent, changed
inline constexpr std::size_t kNotificationDataSize = 2;
inline constexpr std::size_t kNotificationSize = kFrameOverhead + kNotificationDataSize;

// Power select byte of the power-on request: 0 automatic, 1 5 V, 2 3 V, 3 1.8 V.
inline constexpr std::uint8_t kPowerSelectLast = 0x03;

// Protocol numbers and the size of their protocol data.
inline constexpr std::uint8_t kProtocolT0 = 0;
inline constexpr std::uint8_t kProtocolT1 = 1;
inline constexpr std::size_t kProtocolDataSizeT0 = 5;
inline constexpr std::size_t kProtocolDataSizeT1 = 7;

// Clock status byte of the slot-status answer: running.
inline constexpr std::uint8_t kClockRunning = 0x00;

}  // namespace emulator::ccid
