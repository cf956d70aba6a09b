/*
 * Buffers line bytes and cuts whole, checksum-correct request frames off the front. Push fills the
 * buffer up to its fixed capacity, then Next is called repeatedly; each call either yields a
 * frame, skips one byte or asks for more bytes.
 */
#include "emulator/frame_assembler.h"

#include <algorithm>

#include "emulator/ccid_codes.h"
#include "emulator/frame_codec.h"

namespace emulator {

namespace {
// The length field is known once bytes 1..4 are there.
constexpr std::size_t kLengthKnownAt = ccid::kOffsetLength + 4;
}  // namespace

FrameAssembler::FrameAssembler(std::size_t maxData) : maxData_(maxData) {
  buffer_.reserve(Capacity());
}

std::size_t FrameAssembler::Push(std::span<const std::uint8_t> bytes) {
  const std::size_t taken = std::min(bytes.size(), Room());
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
  return taken;
}

AssembleResult FrameAssembler::Next(std::vector<std::uint8_t>& frame) {
  // Until the length field has arrived, nothing about the front can be judged.
  if (buffer_.size() < kLengthKnownAt) return AssembleResult::kNeedMore;
  const std::uint32_t length = ReadLengthField(buffer_);
  // A length the reader would refuse can never complete within the buffer, so the front byte is
  // treated as garbage rather than waited on.
  if (length > maxData_) {
    DropFront();
    return AssembleResult::kDroppedByte;
  }
  const std::size_t total = ccid::kFrameOverhead + length;
  if (buffer_.size() < total) return AssembleResult::kNeedMore;
  const auto candidate = std::span<const std::uint8_t>(buffer_).first(total);
  // The checksum byte is the XOR of all bytes before it, so a correct frame XORs to zero as a
  // whole.
  if (XorChecksum(candidate) != 0) {
    DropFront();
    return AssembleResult::kDroppedByte;
  }
  frame.assign(candidate.begin(), candidate.end());
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
  return AssembleResult::kFrame;
}

void FrameAssembler::DropFront() {
  if (!buffer_.empty()) buffer_.erase(buffer_.begin());
}

}  // namespace emulator
