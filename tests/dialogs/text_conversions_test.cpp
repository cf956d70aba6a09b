/*
 * These tests cover the hex-text conversions. HexTextToBytes parses typed hex into a caller's
 * buffer and HexTextToNumber packs text into 32 bits. BytesToHexText and FormatHexDump render
 * bytes as hex, and BytesToCharText turns bytes back into text. The byte-parser tests first fill
 * every buffer with a marker, which proves exactly which bytes were written and that nothing past
 * the count or capacity changed. Several cases pin down how characters that are not hex digits are
 * handled: they are mapped by arithmetic, not rejected.
 */
#include "dialogs/text_conversions.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace dialogs {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Marks buffer bytes that a conversion must not touch.
constexpr std::uint8_t kUntouched = 0xEE;

// Blanks and line ends are skipped, and an odd digit count gets a leading zero, so "123" gives 01
// 23. The return value is the byte count, and every buffer byte after it must still hold the
// marker.
TEST(HexTextToBytesTest, ConvertsTypedText) {
  const struct {
    std::string text;
    Bytes bytes;
  } cases[] = {
      {"A0 A4 00 00 02 3F 00", {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00}},
      {"a0a4", {0xA0, 0xA4}},
      {"A0\r\nA4", {0xA0, 0xA4}},
      {"123", {0x01, 0x23}},
      {"ABC", {0x0A, 0xBC}},
      {" 0 0 8 4 ", {0x00, 0x84}},
      {"A0\tA4", {0x0A, 0xD9, 0xA4}},  // a tab is a digit: '0' and tab give 0 * 16 + (9 - 48)
      {"GG", {0x10}},                  // 'G' is worth 16: 16 * 16 + 16 = 272 keeps its low 8 bits
      {"gz", {0x23}},                  // upper-cased first: 'G' 16, 'Z' 35 -> 291
      {"0,", {0xFC}},                  // ',' is 44 - 48 = -4
      {"\xC3\xA9", {0xA9}},            // bytes above 0x7F count as low codes: -109 * 16 - 135
      {"[", {0x24}},                   // '[' is at or above 'A': 91 - 55 = 36, after a leading '0'
      {"ff FF 0f", {0xFF, 0xFF, 0x0F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::array<std::uint8_t, 16> buffer;
    buffer.fill(kUntouched);
    ASSERT_EQ(HexTextToBytes(buffer, c.text), static_cast<std::int32_t>(c.bytes.size()));
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(c.bytes.size())), c.bytes);
    for (std::size_t i = c.bytes.size(); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], kUntouched) << i;
  }
}

// Text made only of blanks and line ends returns 0 and writes nothing.
TEST(HexTextToBytesTest, TextWithoutDigitsLeavesTheBufferAlone) {
  for (const std::string text : {"", "   ", "\r\n", " \r\n \n"}) {
    std::array<std::uint8_t, 4> buffer;
    buffer.fill(kUntouched);
    EXPECT_EQ(HexTextToBytes(buffer, text), 0);
    for (const std::uint8_t byte : buffer) EXPECT_EQ(byte, kUntouched);
  }
}

// The return value is the count the whole text needs, even when the buffer is smaller. Only the
// first capacity bytes are written. "11 22 33 44 55" into three bytes returns 5 but writes only 11
// 22 33.
TEST(HexTextToBytesTest, NeverWritesPastTheCapacityAndReportsTheFullCount) {
  const struct {
    std::string text;
    std::size_t capacity;
    std::int32_t count;
    Bytes written;
  } cases[] = {
      {"11 22 33 44 55", 3, 5, {0x11, 0x22, 0x33}},
      {"11 22 33", 3, 3, {0x11, 0x22, 0x33}},
      {"123 45", 1, 3, {0x01}},  // the odd padding still applies to the first byte
      {"11", 0, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " into " + std::to_string(c.capacity));
    // The storage is two bytes longer than the span passed in, so any write past the capacity
    // would land on a checked marker.
    std::vector<std::uint8_t> storage(c.capacity + 2, kUntouched);
    std::span<std::uint8_t> buffer(storage.data(), c.capacity);
    EXPECT_EQ(HexTextToBytes(buffer, c.text), c.count);
    EXPECT_EQ(Bytes(storage.begin(), storage.begin() + static_cast<std::ptrdiff_t>(c.capacity)), c.written);
    EXPECT_EQ(storage[c.capacity], kUntouched);
    EXPECT_EQ(storage[c.capacity + 1], kUntouched);
  }
}

// Lower case is parsed as if upper case, but the caller's string must come back unchanged.
TEST(HexTextToBytesTest, LeavesTheCallersTextUnchanged) {
  const std::string text = "a0 a4";
  std::array<std::uint8_t, 2> buffer{};
  HexTextToBytes(buffer, text);
  EXPECT_EQ(text, "a0 a4");
}

// Every character takes one hex position, and characters that are not hex digits count as zero.
// That is why "1 F" is 0x10F and "0x1F" is 0x1F. Only the last eight characters survive, so
// "123456789" keeps 0x23456789.
TEST(HexTextToNumberTest, EveryCharacterTakesOneDigitPosition) {
  const struct {
    std::string text;
    std::uint32_t value;
  } cases[] = {
      {"", 0},
      {"0", 0},
      {"8", 8},
      {"FF", 255},
      {"ff", 255},
      {"fF", 255},
      {"1F", 0x1F},
      {"0x1F", 0x1F},
      {"1 F", 0x10F},
      {"00008000", 0x8000},
      {"12345678", 0x12345678},
      {"FFFFFFFF", 0xFFFFFFFF},
      {"G", 0},
      {"1G", 0x10},
      {"g1", 0x01},
      {"-1", 0x01},
      {"\xC3\xA9", 0},
      {"123456789", 0x23456789},  // the ninth position from the right lies above 32 bits
      {"ABCDEF0123456789", 0x23456789},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HexTextToNumber(c.text), c.value);
  }
}

// Each byte becomes two upper-case digits, bytes are separated by one blank, there is no trailing
// blank, and empty input gives empty text.
TEST(BytesToHexTextTest, OneLineWithoutTrailingBlank) {
  const struct {
    Bytes bytes;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{0x0A}, "0A"},
      {{0x3B, 0x02, 0x14}, "3B 02 14"},
      {{0x00, 0xFF, 0x20}, "00 FF 20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BytesToHexText(c.bytes), c.text);
  }
}

// Builds the bytes 00, 01, 02 and so on, so the expected dump lines can be written out literally.
Bytes Counting(std::size_t count) {
  Bytes bytes(count);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  return bytes;
}

// Each line is a four-digit offset, a colon, two blanks, then "XX " for each byte. After every
// sixteenth byte comes "\r\n" and the next offset, so 16 bytes end with an empty "0010:  " line.
TEST(FormatHexDumpTest, SixteenBytesALineAndAlwaysOneMoreLine) {
  const std::string firstLine = "0000:  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \r\n";
  const std::string secondLine = "0010:  10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F \r\n";
  const struct {
    Bytes bytes;
    std::string dump;
  } cases[] = {
      {{}, "0000:  "},
      {{0x01, 0x02, 0x03, 0x04, 0x05}, "0000:  01 02 03 04 05 "},
      {Counting(15), "0000:  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E "},
      {Counting(16), firstLine + "0010:  "},
      {Counting(17), firstLine + "0010:  10 "},
      {Counting(32), firstLine + secondLine + "0020:  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(FormatHexDump(c.bytes), c.dump);
  }
}

// 0x10004 bytes push the last offset to 0x10000, which takes five digits, and that line holds the
// four leftover bytes.
TEST(FormatHexDumpTest, OffsetsGrowPastFourDigits) {
  const std::string dump = FormatHexDump(Bytes(0x10004, 0xAB));
  EXPECT_NE(dump.find("\r\nFFF0:  AB "), std::string::npos);
  const std::string lastLine = "\r\n10000:  AB AB AB AB ";
  ASSERT_GT(dump.size(), lastLine.size());
  EXPECT_EQ(dump.substr(dump.size() - lastLine.size()), lastLine);
}

// Zero bytes are dropped wherever they appear, then trailing 0x20 bytes are trimmed. For example,
// 'A', blank, zero, blank, zero becomes "A". Leading blanks and bytes above 0x7F are kept.
TEST(BytesToCharTextTest, DropsZeroBytesAndTrailingBlanks) {
  const struct {
    Bytes bytes;
    std::string text;
  } cases[] = {
      {{'A', 0x00, 'B', 0x20, 0x20}, "AB"},
      {{}, ""},
      {{0x20, 0x20}, ""},
      {{0x00, 0x00}, ""},
      {{0x20, 'A', 0x20, 'B'}, " A B"},
      {{'A', 0x20, 0x00, 0x20, 0x00}, "A"},
      {{'A', '\t', 0x20}, "A\t"},  // only blanks are trimmed
      {{'x', 0xFF}, "x\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BytesToCharText(c.bytes), c.text);
  }
}

}  // namespace
}  // namespace dialogs
