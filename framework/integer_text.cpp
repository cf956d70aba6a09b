/*
 * Parses and formats decimal integers. ParseDecimalInt walks the text once: it skips blanks, reads
 * an optional sign and then the digits, and rejects anything left after the trailing blanks.
 */
#include "framework/integer_text.h"

#include <cstdint>
#include <limits>

namespace framework {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::optional<int> ParseDecimalInt(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  const std::size_t firstDigit = pos;
  // Accumulate in 64 bits and stop growing once past the 32-bit range, so long
  // texts saturate instead of overflowing.
  constexpr std::int64_t kCap = static_cast<std::int64_t>(std::numeric_limits<int>::max()) + 1;
  std::int64_t magnitude = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    // Once magnitude passes kCap it stops growing, so at most one extra digit is appended and the
    // value stays far below the 64-bit limit.
    if (magnitude <= kCap) magnitude = magnitude * 10 + (text[pos] - '0');
    ++pos;
  }
  if (pos == firstDigit) return std::nullopt;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  if (pos != text.size()) return std::nullopt;

  if (negative) {
    // kCap is 2^31, exactly the magnitude of INT_MIN, so "-2147483648" lands here instead of being
    // negated.
    if (magnitude >= kCap) return std::numeric_limits<int>::min();
    return static_cast<int>(-magnitude);
  }
  if (magnitude >= kCap) return std::numeric_limits<int>::max();
  return static_cast<int>(magnitude);
}

std::string FormatDecimalInt(int value) {
  return std::to_string(value);
}

}  // namespace framework
