/*
 * Builds request frames and checks answer frames for the serial line. BuildRequest writes the
 * header, data and XOR checksum. ValidateAnswer checks a received answer against the request's
 * type and sequence number. FindNotification scans the bytes left between exchanges for a
 * card-change envelope, and ParseNotification reads the slot state from it. Because the checksum
 * is an XOR, every well-formed frame XORs to zero as a whole.
 */
#include "bridge/core/frame.h"

#include <algorithm>
#include <limits>

namespace bridge::frame {

std::uint8_t Checksum(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = 0;
  for (const std::uint8_t byte : bytes) sum ^= byte;
  return sum;
}

std::size_t BuildRequest(std::span<std::uint8_t> out, MessageType type, std::uint8_t seq, Specific specific,
                         std::span<const std::uint8_t> data) {
  const std::size_t total = data.size() + kFrameOverhead;
  // Example: 5 data bytes make a 16-byte frame, so `out` must hold at least 16 bytes.
  if (data.size() > std::numeric_limits<std::uint16_t>::max() || total > out.size()) return 0;
  out[kOffsetType] = static_cast<std::uint8_t>(type);
  // The length is little-endian: 300 data bytes give 0x2C, 0x01.
  out[kOffsetLength] = static_cast<std::uint8_t>(data.size() & 0xFF);
  out[kOffsetLength + 1] = static_cast<std::uint8_t>(data.size() >> 8);
  out[kOffsetLength + 2] = 0;
  out[kOffsetLength + 3] = 0;
  out[kOffsetSlot] = kSlotNumber;
  out[kOffsetSeq] = seq;
  std::copy(specific.begin(), specific.end(), out.begin() + kOffsetSpecific);
  std::copy(data.begin(), data.end(), out.begin() + kOffsetData);
  // The checksum covers every byte before it, so the whole frame XORs to 0.
  out[total - 1] = Checksum(out.first(total - 1));
  return total;
}

std::uint16_t AnswerDataLength(std::span<const std::uint8_t> header) {
  // At least 3 bytes are needed to hold both length bytes.
  if (header.size() < kOffsetLength + 2) return 0;
  return static_cast<std::uint16_t>(header[kOffsetLength] | (header[kOffsetLength + 1] << 8));
}

bool IsNotification(std::span<const std::uint8_t> header) {
  return !header.empty() && header[kOffsetType] == static_cast<std::uint8_t>(MessageType::kNotification);
}

bool IsTimeExtension(std::span<const std::uint8_t> header) {
  // The size check keeps a short header from being read at byte 7.
  return header.size() > kOffsetStatus && (header[kOffsetStatus] & kStatusTimeExtension) != 0;
}

Result ValidateAnswer(std::span<const std::uint8_t> answer, MessageType expected, std::uint8_t requestSeq) {
  if (answer.empty()) return kAnswerEmpty;
  if (answer[kOffsetType] != static_cast<std::uint8_t>(expected)) return kAnswerWrongType;
  // Too short to hold a header cannot carry a length that matches.
  if (answer.size() < kFrameOverhead || AnswerDataLength(answer) != answer.size() - kFrameOverhead) {
    return kAnswerWrongLength;
  }
  // The XOR includes the received checksum byte, so the result is 0 only when that byte matches.
  if (Checksum(answer) != 0) return kAnswerBadChecksum;
  if (answer[kOffsetSlot] != kSlotNumber || answer[kOffsetSeq] != requestSeq) return kAnswerWrongSlotOrSeq;
  const std::uint8_t status = answer[kOffsetStatus];
  // The reader's failure result carries both bStatus and bError.
  if ((status & kStatusFailureBits) != 0) return ReaderFailure(status, answer[kOffsetError]);
  return kSuccess;
}

SlotChange ParseNotification(std::span<const std::uint8_t> envelope) {
  if (envelope.size() < kNotificationSize || envelope[kOffsetNotifyType] != kNotifySlotChange) {
    return SlotChange::kNone;
  }
  switch (envelope[kOffsetSlotIccState]) {
    case kSlotCardInserted:
      return SlotChange::kCardInserted;
    case kSlotCardRemoved:
      return SlotChange::kCardRemoved;
    default:
      return SlotChange::kNone;
  }
}

std::size_t FindNotification(std::span<const std::uint8_t> bytes) {
  // The bound is written as an addition, so input shorter than 13 bytes skips the loop without
  // underflow. The window moves one byte at a time.
  for (std::size_t at = 0; at + kNotificationSize <= bytes.size(); ++at) {
    const std::span<const std::uint8_t> candidate = bytes.subspan(at, kNotificationSize);
    // All three tests must pass, which keeps the remains of ordinary answers from being taken for
    // an envelope.
    if (IsNotification(candidate) && AnswerDataLength(candidate) == kNotificationMaxLength &&
        ParseNotification(candidate) != SlotChange::kNone) {
      return at;
    }
  }
  return kNoEnvelope;
}

}  // namespace bridge::frame
