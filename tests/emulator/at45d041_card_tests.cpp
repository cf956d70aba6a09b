// AT45D041 card rules: the opcodes on pages and buffers, the status register,
// the ranges.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "emulator/at45d041_card.h"
#include "emulator/card_catalog.h"

namespace {

using emulator::CardKind;
using emulator::FamilyAnswer;
using emulator::FamilyRequest;
using emulator::at45d041::At45d041Card;
using orvex::wire::AnswerStatus;
using orvex::wire::RequestCode;
using Bytes = std::vector<std::uint8_t>;

// Tests the emulated AT45D041 card through its family request. Op packs an opcode and its data
// into one kAt45d041Command request that also carries page, address and read length. The tests
// check the answer's status and payload, and sometimes the chip's pages and buffers directly
// through Chip(). Status reads the status register with opcode 0x57. The cases cover the catalogue
// entry, the all-0xFF fresh card, buffer writes and buffer/page transfers, the compare flag,
// programming without erase, range refusals, and saving and loading state.
constexpr std::uint8_t kOk = static_cast<std::uint8_t>(AnswerStatus::kOk);
constexpr std::uint8_t kBadParameter = static_cast<std::uint8_t>(AnswerStatus::kBadParameter);
constexpr std::uint8_t kBadRequest = static_cast<std::uint8_t>(AnswerStatus::kBadRequest);
// The two status values differ by 0x40 (0xD8 - 0x98), the bit six named by
// CompareSetsStatusBitSix; the rest of the register stays the same.
constexpr std::uint8_t kReadyMatch = 0x98;
constexpr std::uint8_t kReadyMismatch = 0xD8;

FamilyAnswer Op(At45d041Card& card, std::uint8_t opcode, std::uint16_t page, std::uint16_t address, Bytes data = {},
                std::uint16_t readLength = 0) {
  // The opcode is always the first data byte, followed by any write data; a request with no bytes
  // at all has no opcode and is refused as kBadRequest.
  Bytes bytes{opcode};
  bytes.insert(bytes.end(), data.begin(), data.end());
  const FamilyRequest request{static_cast<std::uint8_t>(RequestCode::kAt45d041Command), page, address, readLength,
                              bytes};
  return card.HandleFamilyRequest(request);
}
std::uint8_t Status(At45d041Card& card) {
  const FamilyAnswer a = Op(card, 0x57, 0, 0, {}, 1);
  EXPECT_EQ(a.status, kOk);
  // An empty payload returns 0, so a failed status read fails the comparison instead of indexing
  // an empty vector.
  return a.payload.empty() ? 0 : a.payload[0];
}
Bytes Range(std::size_t count, std::uint8_t first) {
  Bytes bytes(count);
  // Bytes count up from first and wrap past 0xFF as uint8_t; for example Range(24, 0) is 0 through
  // 23.
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

TEST(At45d041Card, CatalogueAndFreshCard) {
  ASSERT_EQ(emulator::CardKindFromName("at45d041"), CardKind::kAt45d041);
  EXPECT_EQ(emulator::CardTypeOf(CardKind::kAt45d041), 7);
  EXPECT_EQ(emulator::DefaultCardOfFamily(7), CardKind::kAt45d041);
  At45d041Card card;
  EXPECT_EQ(Bytes(card.Atr().begin(), card.Atr().end()), (Bytes{0x3B, 0x04, 0x53, 0x50, 0x49, 0x2E}));
  // Address 8 plus 256 bytes ends exactly at the page size of 264, the largest read one answer
  // allows from that address.
  EXPECT_EQ(Op(card, 0x52, 2047, 8, {}, 256).payload, Bytes(256, 0xFF));
  EXPECT_EQ(Op(card, 0x54, 0, 0, {}, 4).payload, Bytes(4, 0xFF));
  EXPECT_EQ(Status(card), kReadyMatch) << "ready, compare clear, density 0 1 1";
}

TEST(At45d041Card, BufferToPageRoundTripsAndTransfers) {
  At45d041Card card;
  // The buffer readback starts one byte early and runs one byte long. The 0xFF on each side shows
  // the 24 bytes landed exactly at 10..33.
  ASSERT_EQ(Op(card, 0x84, 0, 10, Range(24, 0)).status, kOk);
  Bytes around{0xFF};
  const Bytes written = Range(24, 0);
  around.insert(around.end(), written.begin(), written.end());
  around.push_back(0xFF);
  EXPECT_EQ(Op(card, 0x54, 0, 9, {}, 26).payload, around);
  ASSERT_EQ(Op(card, 0x83, 5, 0).status, kOk);
  EXPECT_EQ(Op(card, 0x52, 5, 10, {}, 24).payload, Range(24, 0));
  // Pages 4 and 6, next to the written page 5, must still be equal, that is, both still erased.
  EXPECT_EQ(card.Chip().PageAt(4), card.Chip().PageAt(6)) << "other pages untouched";
  // Page to buffer 2, then buffer 2 read.
  ASSERT_EQ(Op(card, 0x55, 5, 0).status, kOk);
  EXPECT_EQ(card.Chip().Buffer(2), card.Chip().PageAt(5));
  // Through buffer 2: data into the buffer, buffer into the page with erase.
  ASSERT_EQ(Op(card, 0x85, 7, 260, {1, 2, 3, 4}).status, kOk);
  EXPECT_EQ(Op(card, 0x52, 7, 256, {}, 8).payload, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}));
  EXPECT_EQ(Op(card, 0x52, 7, 10, {}, 3).payload, (Bytes{0, 1, 2})) << "the rest of the buffer went along";
}

TEST(At45d041Card, CompareSetsStatusBitSix) {
  At45d041Card card;
  struct Step {
    std::uint8_t opcode;
    std::uint16_t page;
    Bytes data;
    std::uint8_t statusAfter;
  };
  // The compare flag changes only when a compare opcode runs. After 0x84 writes 0x12, the next
  // 0x60 shows a mismatch. 0x61 still matches because buffer 2 is erased. After 0x83 fills page 3,
  // page 3 matches and the erased page 4 does not.
  const Step steps[] = {
      {0x60, 0, {}, kReadyMatch},                                  // erased page, erased buffer
      {0x84, 0, {0x12}, kReadyMatch},                              // a write changes nothing yet
      {0x60, 0, {}, kReadyMismatch},  {0x61, 0, {}, kReadyMatch},  // buffer 2 still erased
      {0x83, 3, {}, kReadyMatch},     {0x60, 3, {}, kReadyMatch}, {0x60, 4, {}, kReadyMismatch},
  };
  for (const Step& s : steps) {
    ASSERT_EQ(Op(card, s.opcode, s.page, 0, s.data).status, kOk);
    EXPECT_EQ(Status(card), s.statusAfter) << std::hex << int{s.opcode} << " page " << s.page;
  }
  // Reset brings the status back to the fresh value, with the compare flag cleared.
  card.Reset();
  EXPECT_EQ(Status(card), kReadyMatch);
}

TEST(At45d041Card, ProgramWithoutEraseOnlyClearsBitsAutoRewriteKeepsThePage) {
  At45d041Card card;
  ASSERT_EQ(Op(card, 0x82, 1, 0, {0xF0, 0x0F, 0xAA}).status, kOk);
  ASSERT_EQ(Op(card, 0x84, 1, 0, {0x3C, 0xFF, 0x55}).status, kOk);
  ASSERT_EQ(Op(card, 0x88, 1, 0).status, kOk);
  // Without erase, the page becomes page AND buffer: F0&3C=30, 0F&FF=0F and AA&55=00. Byte 3 stays
  // FF.
  EXPECT_EQ(Op(card, 0x52, 1, 0, {}, 4).payload, (Bytes{0x30, 0x0F, 0x00, 0xFF}));
  ASSERT_EQ(Op(card, 0x83, 1, 0).status, kOk);
  EXPECT_EQ(Op(card, 0x52, 1, 0, {}, 3).payload, (Bytes{0x3C, 0xFF, 0x55})) << "with erase: the buffer as it is";
  // An erased buffer is all 0xFF, so ANDing it into the page leaves the page unchanged.
  ASSERT_EQ(Op(card, 0x89, 1, 0).status, kOk);  // buffer 2 erased: no bit cleared
  EXPECT_EQ(Op(card, 0x52, 1, 0, {}, 3).payload, (Bytes{0x3C, 0xFF, 0x55}));
  ASSERT_EQ(Op(card, 0x59, 1, 0).status, kOk);
  EXPECT_EQ(Op(card, 0x56, 1, 0, {}, 3).payload, (Bytes{0x3C, 0xFF, 0x55}));
  EXPECT_EQ(Op(card, 0x52, 1, 0, {}, 3).payload, (Bytes{0x3C, 0xFF, 0x55}));
}

TEST(At45d041Card, RangesAreRefusedNeverWrapped) {
  At45d041Card card;
  struct Case {
    std::uint8_t opcode;
    std::uint16_t page;
    std::uint16_t address;
    Bytes data;
    std::uint16_t readLength;
    std::uint8_t status;
  };
  // A page holds 264 bytes (0..263), so address 263 allows a one-byte read and refuses two.
  // Address 264 is refused even with no read. For writes, 260+4 fits, while 261+4 and 200+65 are
  // refused. Read lengths and write data on opcodes that take none are refused too.
  const Case cases[] = {
      {0x52, 2048, 0, {}, 1, kBadParameter},
      {0x52, 2047, 264, {}, 0, kBadParameter},
      {0x52, 0, 263, {}, 1, kOk},
      {0x52, 0, 263, {}, 2, kBadParameter},
      {0x52, 0, 0, {}, 257, kBadParameter},  // more than one answer carries
      {0x84, 0, 260, {1, 2, 3, 4}, 0, kOk},
      {0x84, 0, 261, {1, 2, 3, 4}, 0, kBadParameter},
      {0x82, 0, 200, Bytes(65, 0), 0, kBadParameter},
      {0x83, 2048, 0, {}, 0, kBadParameter},
      {0x83, 0, 0, {}, 4, kBadParameter},   // nothing to read
      {0x53, 0, 0, {1}, 0, kBadParameter},  // nothing to write
      {0x57, 0, 0, {}, 2, kBadParameter},
      {0x50, 0, 0, {}, 0, kBadParameter},  // not an opcode of this emulation
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Op(card, c.opcode, c.page, c.address, c.data, c.readLength).status, c.status)
        << std::hex << int{c.opcode} << std::dec << " page " << c.page << " address " << c.address;
  }
  // None of the refused cases wrote anything; page 0 is still erased.
  EXPECT_EQ(card.Chip().PageAt(0)[0], 0xFF) << "nothing reached a page";
  const FamilyRequest noOpcode{static_cast<std::uint8_t>(RequestCode::kAt45d041Command), 0, 0, 0, {}};
  EXPECT_EQ(card.HandleFamilyRequest(noOpcode).status, kBadRequest);
  // A request code that is not the AT45D041 command is refused even when it carries a valid
  // opcode.
  const FamilyRequest otherCode{0xD9, 0, 0, 0, Bytes{0x52}};
  EXPECT_EQ(card.HandleFamilyRequest(otherCode).status, kBadRequest);
}

TEST(At45d041Card, FlashRoundTripsThroughItsStateBuffersDoNot) {
  At45d041Card card;
  // Flash state is kept: page 2047 is programmed here, and the byte written into buffer 2 by
  // opcode 0x87 must not survive the round trip.
  ASSERT_EQ(Op(card, 0x82, 2047, 0, Range(200, 1)).status, kOk);
  ASSERT_EQ(Op(card, 0x87, 0, 0, {9}).status, kOk);
  const Bytes state = card.SaveState();
  ASSERT_EQ(state.size(), emulator::at45d041::kStateSize);
  At45d041Card copy;
  ASSERT_TRUE(copy.LoadState(state));
  EXPECT_EQ(copy.Chip().PageAt(2047), card.Chip().PageAt(2047));
  EXPECT_EQ(copy.Chip().Buffer(2)[0], 0xFF);
  EXPECT_EQ(copy.SaveState(), state);
  // A state one byte short is refused, and so is one with its first byte changed.
  EXPECT_FALSE(copy.LoadState(Bytes(state.begin(), state.end() - 1)));
  Bytes wrong = state;
  wrong[0] = 0;
  EXPECT_FALSE(copy.LoadState(wrong));
}

}  // namespace
