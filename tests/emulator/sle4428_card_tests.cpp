// SLE4428 / SLE4418 card rules, through the family requests the reader hands
// to the card.
#include <gtest/gtest.h>

#include <vector>

#include "emulator/card_catalog.h"
#include "emulator/sle4428_card.h"

namespace {

using emulator::CardKind;
using emulator::FamilyAnswer;
using emulator::FamilyRequest;
using emulator::sle4428::Sle4428Card;
using orvex::wire::AnswerStatus;
using orvex::wire::RequestCode;
using orvex::wire::Sle4428VerifyReason;
using Bytes = std::vector<std::uint8_t>;

// The status bytes as they appear in FamilyAnswer::status, so they can be compared without casts.
constexpr std::uint8_t kOk = static_cast<std::uint8_t>(AnswerStatus::kOk);
constexpr std::uint8_t kRefused = static_cast<std::uint8_t>(AnswerStatus::kCardRefused);
constexpr std::uint8_t kBadParameter = static_cast<std::uint8_t>(AnswerStatus::kBadParameter);
constexpr std::uint8_t kBadRequest = static_cast<std::uint8_t>(AnswerStatus::kBadRequest);

// The third FamilyRequest field is the slot. It is 0 here, and only the last range test sets it to
// 1.
FamilyAnswer Ask(Sle4428Card& card, RequestCode code, std::uint16_t value, std::uint16_t length, Bytes data) {
  FamilyRequest request{static_cast<std::uint8_t>(code), value, 0, length, data};
  return card.HandleFamilyRequest(request);
}
// Writes one data byte at an address. The length field stays 0, and only the answer status is
// returned.
std::uint8_t Write(Sle4428Card& card, RequestCode code, std::uint16_t address, std::uint8_t data) {
  return Ask(card, code, address, 0, {data}).status;
}
// A 9-bit read of count bytes returns 2 × count bytes: the data bytes first, then one flag per
// byte, set to 1 when that byte is protected.
Bytes Read9(Sle4428Card& card, std::uint16_t address, std::uint16_t count) {
  const FamilyAnswer a = Ask(card, RequestCode::kSle4428Read9Bits, address, count, {});
  EXPECT_EQ(a.status, kOk);
  return a.payload;
}
// Sends both PSC bytes in one request and returns the reason byte from the payload. An empty
// payload yields 0xEE instead of reading past the end.
std::uint8_t Verify(Sle4428Card& card, std::uint8_t psc1, std::uint8_t psc2) {
  const FamilyAnswer a = Ask(card, RequestCode::kSle4428VerifyPscAndErase, 0, 1, {psc1, psc2});
  EXPECT_EQ(a.status, kOk);
  return a.payload.empty() ? 0xEE : a.payload[0];
}
constexpr std::uint8_t Reason(Sle4428VerifyReason reason) {
  return static_cast<std::uint8_t>(reason);
}

// Both chip kinds belong to family 3, and sle4428 is the family's default kind.
TEST(Sle4428Card, CatalogueNamesAndFreshMemory) {
  ASSERT_EQ(emulator::CardKindFromName("sle4428"), CardKind::kSle4428);
  ASSERT_EQ(emulator::CardKindFromName("sle4418"), CardKind::kSle4418);
  EXPECT_EQ(emulator::CardTypeOf(CardKind::kSle4428), 3);
  EXPECT_EQ(emulator::CardTypeOf(CardKind::kSle4418), 3);
  EXPECT_EQ(emulator::DefaultCardOfFamily(3), CardKind::kSle4428);

  Sle4428Card card(CardKind::kSle4428);
  EXPECT_EQ(Bytes(card.Atr().begin(), card.Atr().end()), (Bytes{0x3B, 0x04, 0x92, 0x23, 0x10, 0x91}));
  // The error counter fresh, the PSC hidden until verified, nothing protected.
  EXPECT_EQ(Read9(card, 0x3FC, 4), (Bytes{0xFF, 0xFF, 0x00, 0x00, 0, 0, 0, 0}));
  EXPECT_EQ(card.Chip().Byte(0x3FE), 0x5D);
  EXPECT_EQ(card.Chip().Byte(0x3FF), 0x3A);
}

TEST(Sle4428Card, WritesRefusedUntilVerifiedThenProtectionRules) {
  Sle4428Card card(CardKind::kSle4428);
  // Before verification, even an unprotected write is refused. 0x5D 0x3A is the PSC this fresh
  // card accepts.
  EXPECT_EQ(Write(card, RequestCode::kSle4428WriteEraseWithoutPB, 0x10, 0x42), kRefused);
  EXPECT_EQ(Verify(card, 0x5D, 0x3A), Reason(Sle4428VerifyReason::kNoError));
  EXPECT_EQ(card.Chip().Byte(0x3FD), 0xFF) << "a right PSC erases the counter";

  struct Step {
    RequestCode code;
    std::uint16_t address;
    std::uint8_t data;
    std::uint8_t status;
    std::uint8_t byteAfter;
    bool protectedAfter;
  };
  // A write with comparison protects a byte only when the data equals the stored byte (0x43). A
  // write with protect stores the byte and protects it in one step, as at 0x20. Once protected, a
  // byte refuses both kinds of write.
  const Step steps[] = {
      {RequestCode::kSle4428WriteEraseWithoutPB, 0x10, 0x42, kOk, 0x42, false},
      {RequestCode::kSle4428WriteEraseWithoutPB, 0x10, 0x43, kOk, 0x43, false},
      // Comparison with other data: refused, stays unprotected.
      {RequestCode::kSle4428WritePBWithComparison, 0x10, 0x99, kRefused, 0x43, false},
      {RequestCode::kSle4428WritePBWithComparison, 0x10, 0x43, kOk, 0x43, true},
      // A protected byte never changes.
      {RequestCode::kSle4428WriteEraseWithoutPB, 0x10, 0x00, kRefused, 0x43, true},
      {RequestCode::kSle4428WriteEraseWithPB, 0x10, 0x00, kRefused, 0x43, true},
      {RequestCode::kSle4428WriteEraseWithPB, 0x20, 0xA5, kOk, 0xA5, true},
      {RequestCode::kSle4428WriteEraseWithoutPB, 0x20, 0x5A, kRefused, 0xA5, true},
      {RequestCode::kSle4428WriteEraseWithPB, 0x3FC, 0x01, kOk, 0x01, true},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(Write(card, s.code, s.address, s.data), s.status) << std::hex << s.address << " " << int{s.data};
    EXPECT_EQ(card.Chip().Byte(s.address), s.byteAfter);
    EXPECT_EQ(card.Chip().Protected(s.address), s.protectedAfter);
  }
  // Byte 0x1F was never written, so it reads FF unprotected. Byte 0x20 reads A5 protected, giving
  // FF A5 0 1.
  EXPECT_EQ(Read9(card, 0x1F, 2), (Bytes{0xFF, 0xA5, 0, 1}));
  // Verified: the PSC reads as it is.
  EXPECT_EQ(Read9(card, 0x3FE, 2), (Bytes{0x5D, 0x3A, 0, 0}));
}

// Each step checks the counter byte at 0x3FD and the verified flag after the request. A compare is
// accepted only after a counter bit has been cleared. Each PSC byte can be compared once per
// attempt, and writing the counter back to 0xFF succeeds, verifying the card, only after both
// bytes matched.
TEST(Sle4428Card, VerificationStepByStepAsTheChipRunsIt) {
  Sle4428Card card(CardKind::kSle4428);
  struct Step {
    RequestCode code;
    std::uint16_t value;
    std::uint8_t data;
    std::uint8_t status;
    std::uint8_t counterAfter;
    bool verifiedAfter;
  };
  const Step steps[] = {
      // Comparing before a counter bit is written is refused.
      {RequestCode::kSle4428ComparePscByte, 1, 0x5D, kRefused, 0xFF, false},
      {RequestCode::kSle4428WriteErrorCounter, 0, 0xFF, kOk, 0xFF, false},  // no change: no attempt
      {RequestCode::kSle4428WriteErrorCounter, 0, 0xFE, kOk, 0xFE, false},  // an attempt starts
      // Erasing without comparisons is refused and ends the attempt.
      {RequestCode::kSle4428WriteErrorCounter, 0, 0xFF, kRefused, 0xFE, false},
      {RequestCode::kSle4428ComparePscByte, 1, 0x5D, kRefused, 0xFE, false},
      {RequestCode::kSle4428WriteErrorCounter, 0, 0xFC, kOk, 0xFC, false},
      {RequestCode::kSle4428ComparePscByte, 1, 0x5D, kOk, 0xFC, false},
      // Once a byte an attempt; a wrong byte is not told apart from a right one.
      {RequestCode::kSle4428ComparePscByte, 1, 0x5D, kRefused, 0xFC, false},
      {RequestCode::kSle4428ComparePscByte, 2, 0x00, kOk, 0xFC, false},
      {RequestCode::kSle4428WriteErrorCounter, 0, 0xFF, kRefused, 0xFC, false},
      {RequestCode::kSle4428WriteErrorCounter, 0, 0xF8, kOk, 0xF8, false},
      {RequestCode::kSle4428ComparePscByte, 1, 0x5D, kOk, 0xF8, false},
      {RequestCode::kSle4428ComparePscByte, 2, 0x3A, kOk, 0xF8, false},
      {RequestCode::kSle4428WriteErrorCounter, 0, 0xFF, kOk, 0xFF, true},
      {RequestCode::kSle4428ComparePscByte, 3, 0x3A, kBadParameter, 0xFF, true},
  };
  for (const Step& s : steps) {
    const FamilyAnswer a = Ask(card, s.code, s.value, 0, {s.data});
    EXPECT_EQ(a.status, s.status) << static_cast<int>(s.code) << " " << std::hex << int{s.data};
    EXPECT_EQ(card.Chip().Byte(0x3FD), s.counterAfter);
    EXPECT_EQ(card.Chip().Verified(), s.verifiedAfter);
  }
  // A power-on forgets the verification, not the counter.
  card.Reset();
  EXPECT_FALSE(card.Chip().Verified());
}

TEST(Sle4428Card, WrongPscCostsAnAttemptAndEightLockTheCard) {
  Sle4428Card card(CardKind::kSle4428);
  // Each wrong one-shot verify clears the highest remaining counter bit: FF to 7F, then 3F and on
  // to 01. Writes stay refused throughout.
  const std::uint8_t counters[] = {0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
  for (const std::uint8_t expected : counters) {
    EXPECT_EQ(Verify(card, 0x5D, 0x3B), Reason(Sle4428VerifyReason::kPscIncorrect));
    EXPECT_EQ(card.Chip().Byte(0x3FD), expected);
    EXPECT_EQ(Write(card, RequestCode::kSle4428WriteEraseWithoutPB, 0, 1), kRefused);
  }
  // A right PSC in the last attempt still restores all eight.
  EXPECT_EQ(Verify(card, 0x5D, 0x3A), Reason(Sle4428VerifyReason::kNoError));
  EXPECT_EQ(card.Chip().Byte(0x3FD), 0xFF);
  card.Reset();
  // After Reset the counter is back at FF, so seven wrong tries take it to 01 again without
  // locking.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Verify(card, 0, 0), Reason(Sle4428VerifyReason::kPscIncorrect));
  // The eighth wrong one takes the last attempt: locked for good.
  EXPECT_EQ(Verify(card, 0, 0), Reason(Sle4428VerifyReason::kCounterAtZero));
  // Once locked, every PSC-related request and every write is refused, and the lock survives
  // Reset, so even the right PSC reports the counter at zero.
  EXPECT_TRUE(card.Chip().Locked());
  EXPECT_EQ(Verify(card, 0x5D, 0x3A), Reason(Sle4428VerifyReason::kCounterAtZero));
  EXPECT_EQ(Write(card, RequestCode::kSle4428WriteEraseWithoutPB, 0, 1), kRefused);
  EXPECT_EQ(Ask(card, RequestCode::kSle4428WriteErrorCounter, 0, 0, {0xFF}).status, kRefused);
  EXPECT_EQ(Ask(card, RequestCode::kSle4428ComparePscByte, 1, 0, {0x5D}).status, kRefused);
  card.Reset();
  EXPECT_TRUE(card.Chip().Locked());
  EXPECT_EQ(Verify(card, 0x5D, 0x3A), Reason(Sle4428VerifyReason::kCounterAtZero));
}

// The SLE4418 kind needs no PSC. Writes succeed even at 0x3FD and 0x3FF, and requests that only
// make sense with a PSC are refused.
TEST(Sle4428Card, Sle4418WritesWithoutPscAndHasNoCounter) {
  Sle4428Card card(CardKind::kSle4418);
  EXPECT_EQ(Write(card, RequestCode::kSle4428WriteEraseWithoutPB, 0x3FF, 0x12), kOk);
  EXPECT_EQ(Write(card, RequestCode::kSle4428WriteEraseWithPB, 0x3FD, 0x34), kOk);
  // The 9-bit read shows 34 FF 12 with flags 1 0 0: only 0x3FD, written with protect, is
  // protected.
  EXPECT_EQ(Read9(card, 0x3FD, 3), (Bytes{0x34, 0xFF, 0x12, 1, 0, 0}));
  EXPECT_EQ(Ask(card, RequestCode::kSle4428VerifyPscAndErase, 0, 1, {0x5D, 0x3A}).status, kRefused);
  EXPECT_EQ(Ask(card, RequestCode::kSle4428WriteErrorCounter, 0, 0, {0xFE}).status, kRefused);
  EXPECT_EQ(Ask(card, RequestCode::kSle4428ComparePscByte, 1, 0, {0x5D}).status, kRefused);
}

TEST(Sle4428Card, AddressesAndLengthsOutsideTheCardAreRefused) {
  Sle4428Card card(CardKind::kSle4418);
  struct Case {
    RequestCode code;
    std::uint16_t value;
    std::uint16_t length;
    Bytes data;
    std::uint8_t status;
    std::size_t payload;
  };
  // Memory ends at 0x3FF. 8-bit reads may cover up to 256 bytes, so 0x300 + 256 ends exactly at
  // 0x400, but 0x301 does not. A zero-length read at 0x400 succeeds empty. 9-bit reads cap at 128
  // bytes (256 payload). A write needs exactly one data byte.
  const Case cases[] = {
      {RequestCode::kSle4428WriteEraseWithoutPB, 0x400, 0, {1}, kBadParameter, 0},
      {RequestCode::kSle4428WriteEraseWithoutPB, 0x3FF, 0, {1, 2}, kBadRequest, 0},
      {RequestCode::kSle4428WriteEraseWithoutPB, 0x3FF, 0, {}, kBadRequest, 0},
      {RequestCode::kSle4428Read8Bits, 0x300, 256, {}, kOk, 256},
      {RequestCode::kSle4428Read8Bits, 0x301, 256, {}, kBadParameter, 0},
      {RequestCode::kSle4428Read8Bits, 0, 257, {}, kBadParameter, 0},
      {RequestCode::kSle4428Read8Bits, 0x400, 0, {}, kOk, 0},
      {RequestCode::kSle4428Read9Bits, 0, 128, {}, kOk, 256},
      {RequestCode::kSle4428Read9Bits, 0, 129, {}, kBadParameter, 0},
      {RequestCode::kSle4428Read9Bits, 0x3FF, 2, {}, kBadParameter, 0},
      {static_cast<RequestCode>(0xC7), 0, 0, {}, kBadRequest, 0},
  };
  for (const Case& c : cases) {
    const FamilyAnswer a = Ask(card, c.code, c.value, c.length, c.data);
    EXPECT_EQ(a.status, c.status) << static_cast<int>(c.code) << " " << c.value << " " << c.length;
    EXPECT_EQ(a.payload.size(), c.payload);
  }
  // Slot 1 is refused as a bad parameter, even for a one-byte read that would otherwise pass.
  FamilyRequest otherSlot{static_cast<std::uint8_t>(RequestCode::kSle4428Read8Bits), 0, 1, 1, {}};
  EXPECT_EQ(card.HandleFamilyRequest(otherSlot).status, kBadParameter);
}

TEST(Sle4428Card, StateRoundTripsAndForeignBytesAreRefused) {
  Sle4428Card card(CardKind::kSle4428);
  ASSERT_EQ(Verify(card, 0x5D, 0x3A), Reason(Sle4428VerifyReason::kNoError));
  // After verifying, byte 0x005 is written and protected, the PSC byte at 0x3FE is changed to
  // 0x11, and a wrong verify then clears the counter's top bit.
  ASSERT_EQ(Write(card, RequestCode::kSle4428WriteEraseWithPB, 0x005, 0x77), kOk);
  ASSERT_EQ(Write(card, RequestCode::kSle4428WriteEraseWithoutPB, 0x3FE, 0x11), kOk);
  ASSERT_EQ(Verify(card, 0x00, 0x00), Reason(Sle4428VerifyReason::kPscIncorrect));
  const Bytes state = card.SaveState();
  ASSERT_EQ(state.size(), emulator::sle4428::kStateSize);

  Sle4428Card copy(CardKind::kSle4428);
  ASSERT_TRUE(copy.LoadState(state));
  EXPECT_EQ(copy.SaveState(), state);
  EXPECT_EQ(copy.Chip().Byte(0x005), 0x77);
  EXPECT_TRUE(copy.Chip().Protected(0x005));
  EXPECT_FALSE(copy.Chip().Protected(0x006));
  EXPECT_EQ(copy.Chip().Byte(0x3FE), 0x11);
  // The counter survives the round trip at 0x7F, but verification does not.
  EXPECT_EQ(copy.Chip().Byte(0x3FD), 0x7F);
  EXPECT_FALSE(copy.Chip().Verified()) << "verification is not lasting state";

  // A changed first byte, a state one byte short and an empty state are all refused. The refused
  // loads leave the saved state exactly as before.
  Bytes wrongFormat = state;
  wrongFormat[0] = 2;
  const Bytes before = copy.SaveState();
  EXPECT_FALSE(copy.LoadState(wrongFormat));
  EXPECT_FALSE(copy.LoadState(Bytes(state.begin(), state.end() - 1)));
  EXPECT_FALSE(copy.LoadState({}));
  EXPECT_EQ(copy.SaveState(), before);
}

}  // namespace
