/*
 * Encodes answer and notification frames as a header with a little-endian 32-bit length, then the
 * data, then a trailing XOR checksum. It also reads the length field and the checksum back for the
 * assembler.
 */
#include "emulator/frame_codec.h"

#include "emulator/ccid_codes.h"

namespace emulator {

namespace {

// Writes the length least significant byte first: 0x00000105 becomes 05 01 00 00.
void PutLength(std::vector<std::uint8_t>& frame, std::uint32_t length) {
  for (std::size_t i = 0; i < 4; ++i) {
    frame[ccid::kOffsetLength + i] = static_cast<std::uint8_t>(length >> (8 * i));
  }
}

}  // namespace

std::uint8_t XorChecksum(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = 0;
  for (std::uint8_t b : bytes) sum ^= b;
  return sum;
}

// The inverse of PutLength: bytes 05 01 00 00 read back as 261.
std::uint32_t ReadLengthField(std::span<const std::uint8_t> header) {
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    length |= static_cast<std::uint32_t>(header[ccid::kOffsetLength + i]) << (8 * i);
  }
  return length;
}

std::vector<std::uint8_t> BuildAnswer(const AnswerFields& fields, std::span<const std::uint8_t> data) {
  // The header starts zeroed, so any header byte not set below stays 0.
  std::vector<std::uint8_t> frame(ccid::kHeaderSize, 0);
  frame.reserve(ccid::kFrameOverhead + data.size());
  frame[ccid::kOffsetType] = fields.type;
  PutLength(frame, static_cast<std::uint32_t>(data.size()));
  frame[ccid::kOffsetSlot] = fields.slot;
  frame[ccid::kOffsetSeq] = fields.seq;
  frame[ccid::kOffsetStatus] = fields.status;
  frame[ccid::kOffsetError] = fields.error;
  frame[ccid::kOffsetParam] = fields.param;
  frame.insert(frame.end(), data.begin(), data.end());
  // Appended last and computed over header and data, this byte makes the XOR of the whole frame 0,
  // which is what the assembler checks.
  frame.push_back(XorChecksum(frame));
  return frame;
}

std::vector<std::uint8_t> BuildNotification(std::uint8_t slotState) {
  std::vector<std::uint8_t> frame(ccid::kHeaderSize, 0);
  frame[ccid::kOffsetType] = static_cast<std::uint8_t>(ccid::Answer::kNotification);
  PutLength(frame, static_cast<std::uint32_t>(ccid::kNotificationDataSize));
  frame.push_back(ccid::kNotifySlotChange);
  frame.push_back(slotState);
  frame.push_back(XorChecksum(frame));
  return frame;
}

void RefreshChecksum(std::vector<std::uint8_t>& frame) {
  // An empty frame has no checksum byte to rewrite.
  if (frame.empty()) return;
  frame.back() = XorChecksum(std::span<const std::uint8_t>(frame).first(frame.size() - 1));
}

}  // namespace emulator
