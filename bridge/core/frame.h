// Frames on the serial line: CCID messages (a 10-byte header, then data) with
// one XOR checksum byte appended. Pure functions over caller-owned bytes.
//
// Request (host to reader), n data bytes, n + 11 bytes:
//   0 bMessageType, 1-4 dwLength (n; bytes 3 and 4 always 0), 5 bSlot (0),
//   6 bSeq, 7-9 message-specific, 10.. data, 10 + n checksum.
// Answer (reader to host), len data bytes, len + 11 bytes:
//   0 bMessageType, 1-2 length (bytes 3 and 4 ignored), 5 bSlot, 6 bSeq,
//   7 bStatus, 8 bError, 9 message-specific (chain parameter, clock status,
//   protocol number), 10.. data, 10 + len checksum.
// Notification envelope (sent unasked), 13 bytes:
//   0 0x85, 1-4 dwLength = 2, 10 0x50, 11 bmSlotICCState, 12 checksum.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "bridge/core/result_codes.h"

namespace bridge::frame {

enum class MessageType : std::uint8_t {
  // Host to reader.
  kSetParameters = 0x61,  // PC_to_RDR_SetParameters
  kIccPowerOn = 0x62,     // PC_to_RDR_IccPowerOn
  kIccPowerOff = 0x63,    // PC_to_RDR_IccPowerOff
  kSetSpeed = 0x66,       // the maker's set-speed message
  kEscape = 0x6B,         // PC_to_RDR_Escape
  kGetParameters = 0x6C,  // PC_to_RDR_GetParameters
  kXfrBlock = 0x6F,       // PC_to_RDR_XfrBlock
  // Reader to host.
  kDataBlock = 0x80,     // RDR_to_PC_DataBlock
  kSlotStatus = 0x81,    // RDR_to_PC_SlotStatus
  kParameters = 0x82,    // RDR_to_PC_Parameters
  kEscapeAnswer = 0x83,  // RDR_to_PC_Escape
  kNotification = 0x85,  // envelope of an unasked card-change notification
  kSpeedAnswer = 0x86,   // answer to kSetSpeed
};

inline constexpr std::size_t kOffsetType = 0;
inline constexpr std::size_t kOffsetLength = 1;  // bytes 1 and 2 carry the length
inline constexpr std::size_t kOffsetSlot = 5;
inline constexpr std::size_t kOffsetSeq = 6;
inline constexpr std::size_t kOffsetSpecific = 7;  // three message-specific bytes of a request
inline constexpr std::size_t kOffsetStatus = 7;
inline constexpr std::size_t kOffsetError = 8;
inline constexpr std::size_t kOffsetAnswerSpecific = 9;
inline constexpr std::size_t kOffsetData = 10;

inline constexpr std::size_t kHeaderSize = 10;
// Header plus checksum: a frame without data, and the first read of every answer.
inline constexpr std::size_t kFrameOverhead = 11;
inline constexpr std::size_t kAnswerHeaderRead = kFrameOverhead;

inline constexpr std::uint8_t kSlotNumber = 0;
// Bits 4 to 7 of bStatus: any set is a failure.
inline constexpr std::uint8_t kStatusFailureBits = 0xF0;
// Bit 7 of bStatus in a transfer answer: the reader asks for more time.
inline constexpr std::uint8_t kStatusTimeExtension = 0x80;

// Notification envelope.
inline constexpr std::size_t kNotificationSize = 13;
inline constexpr std::size_t kNotificationTail = kNotificationSize - kAnswerHeaderRead;
inline constexpr std::uint16_t kNotificationMaxLength = 2;
inline constexpr std::size_t kOffsetNotifyType = 10;
inline constexpr std::size_t kOffsetSlotIccState = 11;
inline constexpr std::uint8_t kNotifySlotChange = 0x50;  // RDR_to_PC_NotifySlotChange
inline constexpr std::uint8_t kSlotCardInserted = 0x03;  // present and changed
inline constexpr std::uint8_t kSlotCardRemoved = 0x02;   // absent and changed

using Specific = std::array<std::uint8_t, 3>;

// XOR of all bytes.
std::uint8_t Checksum(std::span<const std::uint8_t> bytes);

// Builds a request frame into `out`: header, `data`, checksum. Returns the
// frame's length, or 0 when it does not fit `out` or the data exceed 65535
// bytes.
std::size_t BuildRequest(std::span<std::uint8_t> out, MessageType type, std::uint8_t seq, Specific specific,
                         std::span<const std::uint8_t> data);

// The 16-bit little-endian length of bytes 1 and 2; 0 for fewer than 3 bytes.
std::uint16_t AnswerDataLength(std::span<const std::uint8_t> header);

// True when the answer header starts a notification envelope.
bool IsNotification(std::span<const std::uint8_t> header);

// True when the answer header carries a time extension.
bool IsTimeExtension(std::span<const std::uint8_t> header);

// Checks an answer of answer.size() bytes, in this order: empty (0x00040001),
// type (0x00040002), length field against size - 11 (0x00040003), checksum
// (0x00040004), slot and sequence number (0x00040005), status bits 4 to 7
// (ReaderFailure). Returns 0 when all fit.
Result ValidateAnswer(std::span<const std::uint8_t> answer, MessageType expected, std::uint8_t requestSeq);

enum class SlotChange { kNone, kCardInserted, kCardRemoved };

// What a 13-byte notification envelope reports: only bytes 10 and 11 are
// looked at. Fewer bytes report nothing.
SlotChange ParseNotification(std::span<const std::uint8_t> envelope);

// The offset of the first whole notification envelope in `bytes` (type 0x85,
// length 2, 0x50 and a slot state of "inserted" or "removed"), or
// kNoEnvelope. Used on bytes taken off the line between exchanges, where an
// envelope may sit among the remains of answers.
inline constexpr std::size_t kNoEnvelope = static_cast<std::size_t>(-1);
std::size_t FindNotification(std::span<const std::uint8_t> bytes);

}  // namespace bridge::frame
