// Building and reading the frames of the serial protocol. Pure functions over
// byte spans; the caller owns every buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace emulator {

// XOR of every byte.
std::uint8_t XorChecksum(std::span<const std::uint8_t> bytes);

// 32-bit little-endian length field of a header (bytes 1..4); the caller has
// checked that at least 5 bytes are there.
std::uint32_t ReadLengthField(std::span<const std::uint8_t> header);

struct AnswerFields {
  std::uint8_t type = 0;
  std::uint8_t seq = 0;
  std::uint8_t status = 0;
  std::uint8_t error = 0;
  std::uint8_t param = 0;  // chain parameter, clock status or protocol number
  std::uint8_t slot = 0;   // the request's bSlot, echoed
};

// A whole answer frame: header (32-bit length), data, checksum.
std::vector<std::uint8_t> BuildAnswer(const AnswerFields& fields, std::span<const std::uint8_t> data);

// The 13-byte card-change notification envelope for a slot state
// (ccid::kSlotInserted or ccid::kSlotRemoved).
std::vector<std::uint8_t> BuildNotification(std::uint8_t slotState);

// Recomputes the checksum byte of a whole frame after a change of its bytes.
void RefreshChecksum(std::vector<std::uint8_t>& frame);

}  // namespace emulator
