// Reader escape requests as the reader splits them: the 8-byte vendor request
// header (wire/orvex_requests.h) and the data after it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace emulator {

struct EscapeRequest {
  std::uint8_t code = 0;
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  std::uint16_t length = 0;
  std::span<const std::uint8_t> data;  // bytes after the header
};

// Splits escape data. Empty when shorter than the header or not a vendor request.
std::optional<EscapeRequest> ParseEscapeRequest(std::span<const std::uint8_t> escapeData);

// What the reader answers to an escape request: either the command fails
// (CCID bError) or the escape answer carries `data`.
struct EscapeOutcome {
  bool failed = false;
  std::uint8_t error = 0;
  std::vector<std::uint8_t> data;
  std::optional<std::uint8_t> speedCodeAfter;  // switch the line after answering
};

}  // namespace emulator
