// The hex text conversions of the card dialogs over any typed text and any
// bytes, with the properties their callers rely on: nothing written past the
// output, the count reported, the formats' lengths, and bytes shown as text
// read back as the same bytes.
//
// Input layout (fuzz::Input fields):
//   U16 output capacity for HexTextToBytes (modulo kMaxCapacity + 1), then
//   the rest is both the typed text and the bytes to show.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/text_conversions.h"
#include "fuzz/fuzz_input.h"

namespace {

using fuzz::Require;

constexpr std::size_t kMaxCapacity = 1024;
constexpr std::uint8_t kUntouched = 0xA5;
constexpr std::size_t kBytesPerDumpLine = 16;
constexpr std::size_t kDumpLabelSize = 7;      // "%04X:  " below 0x10000
constexpr std::size_t kDumpLineBreakSize = 2;  // CR LF
constexpr std::size_t kMaxOffsetWithShortLabel = 0xFFFF;

bool IsTypedBlank(char c) {
  return c == ' ' || c == '\r' || c == '\n';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(std::span(data, size));
  const std::size_t capacity = input.U16() % (kMaxCapacity + 1);
  const std::span<const std::uint8_t> bytes = input.Rest();
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());

  // Typed text to bytes: the count is that of the digits, halved up; nothing
  // past it is written, and a short buffer keeps its tail.
  std::vector<std::uint8_t> output(capacity, kUntouched);
  const std::int32_t count = dialogs::HexTextToBytes(output, text);
  const auto digits =
      static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !IsTypedBlank(c); }));
  Require(count >= 0 && static_cast<std::size_t>(count) == (digits + 1) / 2);
  for (std::size_t i = static_cast<std::size_t>(count); i < output.size(); ++i) Require(output[i] == kUntouched);

  // Numbers: only the last eight characters count.
  if (text.size() > 8) {
    Require(dialogs::HexTextToNumber(text) == dialogs::HexTextToNumber(text.substr(text.size() - 8)));
  }

  // Bytes to one line and back.
  const std::string line = dialogs::BytesToHexText(bytes);
  Require(line.size() == (bytes.empty() ? 0 : bytes.size() * 3 - 1));
  std::vector<std::uint8_t> back(bytes.size());
  Require(dialogs::HexTextToBytes(back, line) == static_cast<std::int32_t>(bytes.size()));
  Require(std::equal(back.begin(), back.end(), bytes.begin(), bytes.end()));

  // The dump: a label per line, three characters a byte, CR LF after every
  // full line.
  const std::string dump = dialogs::FormatHexDump(bytes);
  if (bytes.size() <= kMaxOffsetWithShortLabel) {
    const std::size_t lines = bytes.size() / kBytesPerDumpLine + 1;
    Require(dump.size() == lines * kDumpLabelSize + bytes.size() * 3 + (lines - 1) * kDumpLineBreakSize);
  }

  const std::string chars = dialogs::BytesToCharText(bytes);
  Require(chars.size() <= bytes.size());
  Require(chars.find('\0') == std::string::npos);
  Require(chars.empty() || chars.back() != ' ');
  return 0;
}
