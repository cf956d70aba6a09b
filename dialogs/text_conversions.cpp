#include "dialogs/text_conversions.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <limits>

namespace dialogs {
namespace {

constexpr char kBlank = ' ';
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
constexpr std::string_view kDumpLineBreak = "\r\n";
constexpr std::size_t kDumpBytesPerLine = 16;
constexpr std::size_t kDigitBits = 4;
constexpr std::size_t kNumberBits = 32;

// Digit values as typed text is converted, without validation: the letter
// rule applies to every code from 'A' up, read as a signed 8-bit value, so a
// byte above 0x7F counts as a low code.
constexpr int kLetterBias = 'A' - 10;  // 55
constexpr int kDigitBias = '0';        // 48

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

int UncheckedDigitValue(char c) {
  const auto code = static_cast<std::int8_t>(c);
  return code >= 'A' ? code - kLetterBias : code - kDigitBias;
}

// The value of a hexadecimal digit, or nothing for any other character.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

void AppendHexByte(std::string& text, std::uint8_t byte) {
  text.push_back(kHexDigits[byte >> kDigitBits]);
  text.push_back(kHexDigits[byte & 0x0F]);
}

void AppendDumpLabel(std::string& text, std::size_t offset) {
  char label[32];
  const int length = std::snprintf(label, sizeof label, "%04zX:  ", offset);
  text.append(label, static_cast<std::size_t>(length));
}

}  // namespace

std::int32_t HexTextToBytes(std::span<std::uint8_t> output, std::string_view text) {
  std::string digits;
  digits.reserve(text.size() + 1);
  for (const char c : text) {
    if (c != kBlank && c != kCarriageReturn && c != kLineFeed) digits.push_back(UpperAscii(c));
  }
  if (digits.empty()) return 0;
  // An odd count: the first byte takes the first digit alone.
  if (digits.size() % 2 != 0) digits.insert(digits.begin(), '0');

  const std::size_t count = digits.size() / 2;
  const std::size_t written = std::min(count, output.size());
  for (std::size_t i = 0; i < written; ++i) {
    const int value = UncheckedDigitValue(digits[2 * i]) * 16 + UncheckedDigitValue(digits[2 * i + 1]);
    output[i] = static_cast<std::uint8_t>(value);  // the low 8 bits
  }
  constexpr auto kMaxCount = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(std::min(count, kMaxCount));
}

std::uint32_t HexTextToNumber(std::string_view characters) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const std::size_t shift = (characters.size() - 1 - i) * kDigitBits;
    if (shift >= kNumberBits) continue;  // a position above the 32-bit value
    value |= static_cast<std::uint32_t>(HexDigitValue(characters[i])) << shift;
  }
  return value;
}

std::string BytesToHexText(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 3);
  for (const std::uint8_t byte : bytes) {
    if (!text.empty()) text.push_back(kBlank);
    AppendHexByte(text, byte);
  }
  return text;
}

std::string FormatHexDump(std::span<const std::uint8_t> bytes) {
  std::string text;
  const std::size_t lines = bytes.size() / kDumpBytesPerLine + 1;
  text.reserve(lines * (8 + kDumpBytesPerLine * 3 + kDumpLineBreak.size()));
  for (std::size_t offset = 0;; offset += kDumpBytesPerLine) {
    AppendDumpLabel(text, offset);
    const std::size_t end = std::min(offset + kDumpBytesPerLine, bytes.size());
    for (std::size_t i = offset; i < end; ++i) {
      AppendHexByte(text, bytes[i]);
      text.push_back(kBlank);
    }
    // A full line always gets a line break and a further line, even when no
    // byte is left for it.
    if (end - offset < kDumpBytesPerLine) break;
    text.append(kDumpLineBreak);
  }
  return text;
}

std::string BytesToCharText(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (const std::uint8_t byte : bytes) {
    if (byte != 0) text.push_back(static_cast<char>(byte));
  }
  const std::size_t last = text.find_last_not_of(kBlank);
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

}  // namespace dialogs
