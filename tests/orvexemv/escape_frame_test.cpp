/*
 * Checks the framing helpers without a reader. BuildRequest lays an eight-byte header and then the
 * data into the caller's buffer, and returns the size or 0. CheckAnswer splits a reader answer
 * into a status and a payload held within bounds. A last test checks that the library's result
 * codes stay distinct from each other and from PC/SC.
 */
#include "orvexemv/escape_frame.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using orvex::BuildRequest;
using orvex::CheckAnswer;
using orvex::RequestHeader;
using orvex::wire::RequestCode;
using Bytes = std::vector<std::uint8_t>;

// The header is 0x40, the request code, then three 16-bit fields, each low byte first: 0x1234 goes
// out as 0x34 0x12, and 0x0100 as 0x00 0x01.
TEST(BuildRequest, LaysOutTheHeaderLittleEndianThenTheData) {
  struct Case {
    RequestHeader header;
    Bytes data;
    Bytes expected;
  };
  const Case cases[] = {
      {{RequestCode::kGetFirmwareVersion, 0, 0, 8}, {}, {0x40, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00}},
      {{RequestCode::kSwitchCardMode, 6, 0, 0}, {}, {0x40, 0xA1, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {{RequestCode::kGetReaderDescriptor, 0x1234, 0xABCD, 0x0100},
       {},
       {0x40, 0xA7, 0x34, 0x12, 0xCD, 0xAB, 0x00, 0x01}},
      {{RequestCode::kFirmwareWrite, 7, 0, 3},
       {0xDE, 0xAD, 0x01},
       {0x40, 0xA3, 0x07, 0, 0, 0, 0x03, 0, 0xDE, 0xAD, 0x01}},
  };
  for (const auto& c : cases) {
    std::array<std::uint8_t, 64> out{};
    const std::size_t size = BuildRequest(out, c.header, c.data);
    ASSERT_EQ(size, c.expected.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size)), c.expected);
  }
}

// Eight header bytes plus three data bytes need 11. A 10-byte buffer returns 0 and stays all zero,
// while 11 fits exactly.
TEST(BuildRequest, RefusesABufferTooSmallAndWritesNothing) {
  std::array<std::uint8_t, 10> out{};
  const Bytes data = {1, 2, 3};
  EXPECT_EQ(BuildRequest(out, {RequestCode::kFirmwareWrite, 0, 0, 3}, data), 0u);
  EXPECT_EQ(out, (std::array<std::uint8_t, 10>{}));
  std::array<std::uint8_t, 11> exact{};
  EXPECT_EQ(BuildRequest(exact, {RequestCode::kFirmwareWrite, 0, 0, 3}, data), 11u);
}

// The first byte is the status. A nonzero status becomes kOrvexRefusedBase | status whatever the
// length, with an empty payload. With status 0, the bytes after it must number from minPayload to
// maxPayload, or the answer is short or long; an empty answer counts as short.
TEST(CheckAnswer, TakesTheStatusByteThenBoundsThePayload) {
  struct Case {
    Bytes answer;
    std::size_t minPayload;
    std::size_t maxPayload;
    OrvexStatus status;
    Bytes payload;
  };
  const Case cases[] = {
      {{}, 0, 0, kOrvexShortAnswer, {}},
      {{0x00}, 0, 0, kOrvexOk, {}},
      {{0x00, 1, 2, 3}, 3, 3, kOrvexOk, {1, 2, 3}},
      {{0x00, 1, 2}, 3, 3, kOrvexShortAnswer, {}},
      {{0x00, 1, 2, 3, 4}, 3, 3, kOrvexLongAnswer, {}},
      {{0x00, 1}, 0, 4, kOrvexOk, {1}},
      {{0x00}, 1, 4, kOrvexShortAnswer, {}},
      {{0x00, 9}, 0, 0, kOrvexLongAnswer, {}},
      // A refusal wins over the length and carries the reader's status byte.
      {{0x05}, 8, 8, kOrvexRefusedBase | 0x05, {}},
      {{0x02, 1, 2, 3}, 3, 3, 0xE0000102, {}},
      {{0xFF}, 0, 0, 0xE00001FF, {}},
  };
  for (const auto& c : cases) {
    const auto checked = CheckAnswer(c.answer, c.minPayload, c.maxPayload);
    EXPECT_EQ(checked.status, c.status) << "answer size " << c.answer.size();
    EXPECT_EQ(Bytes(checked.payload.begin(), checked.payload.end()), c.payload);
  }
}

// Each library code must differ from kOrvexOk and from the others, and must lie outside
// 0x8010xxxx, so a caller can tell a library failure from a PC/SC one.
TEST(ResultCodes, StayApartFromEachOtherAndFromPcsc) {
  const OrvexStatus own[] = {kOrvexBadArgument, kOrvexShortAnswer, kOrvexLongAnswer, kOrvexEntryPointMissing,
                             kOrvexRefusedBase};
  for (std::size_t i = 0; i < std::size(own); ++i) {
    EXPECT_NE(own[i], kOrvexOk);
    EXPECT_NE(own[i] & 0xFFFF0000u, 0x80100000u);  // the PC/SC range
    for (std::size_t j = i + 1; j < std::size(own); ++j) EXPECT_NE(own[i], own[j]);
  }
  // Every refusal lies above the library's other codes.
  EXPECT_GT(kOrvexRefusedBase | 0x00, kOrvexEntryPointMissing);
}

}  // namespace
