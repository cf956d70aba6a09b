// The emulated AT88SC102's rules, request by request, without a terminal:
// the zones, the security code and its attempts, the erase keys and the erase
// counter, the lines and the bit address counter.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "emulator/at88sc102_card.h"
#include "emulator/card_catalog.h"

namespace {

namespace card = emulator::at88sc102;
using orvex::wire::AnswerStatus;
using orvex::wire::At88sc102BitOperation;
using orvex::wire::At88sc102LineOperation;
using orvex::wire::RequestCode;
using Bytes = std::vector<std::uint8_t>;

// Tests the emulated AT88SC102 through HandleFamilyRequest, one Step at a time, each with an
// expected status and, when given, an expected payload. The helper functions build one kind of
// request each. RunSteps sends a list of steps in order to one card, so the steps share that
// card's session: the bit address counter, whether the code was presented, and the line states.
// Each case in ZonesCodesKeysAndCounter gets a fresh card. The later tests cover the erase counter
// running out, malformed requests, power-on reset, the state bytes and the catalogue.
constexpr AnswerStatus kOk = AnswerStatus::kOk;
constexpr AnswerStatus kRefused = AnswerStatus::kCardRefused;
constexpr AnswerStatus kBadParameter = AnswerStatus::kBadParameter;

// value holds an address, a count, an offset or a line/bit operation, depending on code. length
// must match the size of data, or the card answers kBadRequest.
struct Step {
  RequestCode code;
  std::uint16_t value = 0;
  std::uint16_t length = 0;
  Bytes data;
  AnswerStatus expect = kOk;
  std::optional<Bytes> payload;  // checked when given
};

Step Line(At88sc102LineOperation op, AnswerStatus expect = kOk) {
  return {RequestCode::kAt88sc102Line, static_cast<std::uint16_t>(op), 0, {}, expect, {}};
}
Step Goto(std::uint16_t address, AnswerStatus expect = kOk) {
  return {RequestCode::kAt88sc102Goto, address, 0, {}, expect, {}};
}
Step IncBits(std::uint16_t count, AnswerStatus expect = kOk) {
  return {RequestCode::kAt88sc102BitsIncAddr, count, 0, {}, expect, {}};
}
Step IncBytes(std::uint16_t count, AnswerStatus expect = kOk) {
  return {RequestCode::kAt88sc102BytesIncAddr, count, 0, {}, expect, {}};
}
// The counter comes back as two bytes, low byte first; for example 1408 = 0x0580 is expected as
// {0x80, 0x05}.
Step Address(std::uint16_t address) {
  return {RequestCode::kAt88sc102GetAddr,
          0,
          2,
          {},
          kOk,
          Bytes{static_cast<std::uint8_t>(address & 0xFF), static_cast<std::uint8_t>(address >> 8)}};
}
Step WriteBit(AnswerStatus expect = kOk) {
  return {
      RequestCode::kAt88sc102SingleBit, static_cast<std::uint16_t>(At88sc102BitOperation::kWrite), 0, {}, expect, {}};
}
Step EraseBit(AnswerStatus expect = kOk) {
  return {
      RequestCode::kAt88sc102SingleBit, static_cast<std::uint16_t>(At88sc102BitOperation::kErase), 0, {}, expect, {}};
}
Step Write(Bytes data, AnswerStatus expect = kOk) {
  const auto n = static_cast<std::uint16_t>(data.size());
  return {RequestCode::kAt88sc102BytesWrite, 0, n, std::move(data), expect, {}};
}
Step Compare(Bytes data, AnswerStatus expect = kOk) {
  const auto n = static_cast<std::uint16_t>(data.size());
  return {RequestCode::kAt88sc102BytesCompare, 0, n, std::move(data), expect, {}};
}
// Every call here leaves the offset at 0, so the read starts at the counter. It asks for as many
// bytes as expected holds.
Step ReadBytes(Bytes expected, std::uint16_t offset = 0) {
  const auto n = static_cast<std::uint16_t>(expected.size());
  return {RequestCode::kAt88sc102BytesRead, offset, n, {}, kOk, std::move(expected)};
}
Step ReadBits(Bytes expected, std::uint16_t offset = 0) {
  const auto n = static_cast<std::uint16_t>(expected.size());
  return {RequestCode::kAt88sc102BitsRead, offset, n, {}, kOk, std::move(expected)};
}
Step ReadBytesRefused(std::uint16_t count, std::uint16_t offset = 0) {
  return {RequestCode::kAt88sc102BytesRead, offset, count, {}, kBadParameter, {}};
}

// The two codes differ only in their last bit; Unlocked presents kCode.
const Bytes kCode = {0x5D, 0x3A};
const Bytes kWrongCode = {0x5D, 0x3B};

// Presents the fresh card's code.
std::vector<Step> Unlocked() {
  return {Goto(card::kSecurityCode), Compare(kCode)};
}

std::vector<Step> Then(std::vector<Step> first, const std::vector<Step>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// Each request goes to index 0. The malformed-request test shows index 1 is refused as another
// slot. A failure reports the case name and the step index.
void RunSteps(card::At88sc102Card& c, const std::vector<Step>& steps, const std::string& name) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    emulator::FamilyRequest request{static_cast<std::uint8_t>(s.code), s.value, 0, s.length, s.data};
    const emulator::FamilyAnswer answer = c.HandleFamilyRequest(request);
    EXPECT_EQ(answer.status, static_cast<std::uint8_t>(s.expect)) << name << ", step " << i;
    if (s.payload) {
      EXPECT_EQ(answer.payload, *s.payload) << name << ", step " << i;
    }
  }
}

struct Case {
  const char* name;
  std::vector<Step> steps;
};

TEST(At88sc102Rules, ZonesCodesKeysAndCounter) {
  // Addresses are bit addresses: for example IncBytes(176) lands on 176*8 = 1408 (the test zone),
  // and IncBits(10) then IncBytes(2) gives 10+16 = 26. The last bit is 1567, so a one-byte read
  // from 1560 fits and a two-byte read does not.
  const std::vector<Case> cases = {
      // The map of a fresh card.
      {"fabrication code at 0", {ReadBytes({0x10, 0x2A})}},
      {"security code reads as ones before presentation", {Goto(80), ReadBytes({0xFF, 0xFF})}},
      {"code-protected zone hidden before presentation", {Goto(112), ReadBytes({0xFF, 0xFF})}},
      {"manufacturer code at 1424", {Goto(1424), ReadBytes({0x1E, 0x57})}},
      {"a read runs to the very last bit", {Goto(1560), ReadBytes({0xFF})}},
      {"a read past the end is refused", {Goto(1560), ReadBytesRefused(2)}},
      {"bits one a byte, most significant first", {ReadBits({0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0})}},
      {"reads leave the counter where it is", {Goto(1408), ReadBytes({0xFF, 0xFF}), Address(1408)}},

      // The counter.
      {"reset returns to 0", {Goto(300), Line(At88sc102LineOperation::kReset), Address(0)}},
      {"176 bytes on is the test zone", {IncBytes(176), Address(1408)}},
      {"bits and bytes add up", {IncBits(10), IncBytes(2), Address(26)}},
      {"goto the last bit", {Goto(1567), Address(1567)}},
      {"goto past the end refused, counter kept", {Goto(5), Goto(1568, kBadParameter), Address(5)}},
      {"increment past the end refused", {Goto(1560), IncBits(8, kBadParameter), Address(1560)}},
      {"RST high holds the chip in reset",
       {Goto(40),
        Line(At88sc102LineOperation::kRstHigh),
        Address(0),
        IncBits(3, kRefused),
        {RequestCode::kAt88sc102BytesRead, 0, 1, {}, kRefused, {}}}},
      {"RST low lets it run again",
       {Line(At88sc102LineOperation::kRstHigh), Line(At88sc102LineOperation::kRstLow), IncBits(3), Address(3)}},

      // The memory test zone: free at any time.
      {"test zone bit written and erased", {Goto(1408), WriteBit(), ReadBits({0, 1}), EraseBit(), ReadBits({1, 1})}},
      {"test zone bytes stored as given",
       {Goto(1408), Write({0xAA, 0x55}), ReadBytes({0xAA, 0x55}), Write({0x55, 0xAA}), ReadBytes({0x55, 0xAA})}},
      {"a write reaching the manufacturer zone is refused whole",
       {Goto(1416), Write({0x00, 0x00}, kRefused), Goto(1408), ReadBytes({0xFF, 0xFF})}},

      // Fixed zones.
      {"fabrication zone never written", Then(Unlocked(), {Goto(0), WriteBit(kRefused), Write({0x00}, kRefused)})},
      {"manufacturer zone never erased", Then(Unlocked(), {Goto(1424), EraseBit(kRefused)})},

      // The security code.
      {"issuer zone closed before the code", {Goto(16), WriteBit(kRefused), Write({0x00}, kRefused)}},
      {"right code opens the issuer zone",
       Then(Unlocked(), {Goto(16), Write({0x12, 0x34}), ReadBytes({0x12, 0x34}), EraseBit(), ReadBits({1})})},
      {"writing only clears bits outside the test zone",
       Then(Unlocked(), {Goto(16), Write({0x0F}), Write({0xF0}), ReadBytes({0x00})})},
      {"the code reads back once presented", Then(Unlocked(), {ReadBytes({0x5D, 0x3A})})},
      {"wrong code refused, one attempt bit written",
       {Goto(80), Compare(kWrongCode, kRefused), Goto(96), ReadBits({0, 1, 1, 1})}},
      {"right code clears the attempts",
       {Goto(80), Compare(kWrongCode, kRefused), Compare(kWrongCode, kRefused), Compare(kCode), Goto(96),
        ReadBits({1, 1, 1, 1})}},
      {"four wrong codes lock the card for good",
       {Goto(80), Compare(kWrongCode, kRefused), Compare(kWrongCode, kRefused), Compare(kWrongCode, kRefused),
        Compare(kWrongCode, kRefused), Compare(kCode, kRefused), Goto(16), WriteBit(kRefused)}},
      {"a locked card still tests its test zone",
       {Goto(80), Compare(kWrongCode, kRefused), Compare(kWrongCode, kRefused), Compare(kWrongCode, kRefused),
        Compare(kWrongCode, kRefused), Goto(1408), Write({0x12, 0x34}), ReadBytes({0x12, 0x34})}},
      {"a new code is written and takes effect",
       Then(Unlocked(), {Goto(80), Write({0x11, 0x22}), ReadBytes({0x11, 0x22}), Compare({0x11, 0x22})})},
      {"an ordinary compare: equal and unequal",
       {Goto(0), Compare({0x10, 0x2A}), Compare({0x10, 0x2B}, kRefused), Goto(1424), Compare({0x1E, 0x57})}},

      // Application zones and erase keys.
      {"application zone 1 written after the code", Then(Unlocked(), {Goto(176), Write({0x3C}), ReadBytes({0x3C})})},
      {"application zone 1 erased only with erase key 1",
       Then(Unlocked(), {Goto(176), WriteBit(), EraseBit(kRefused), Goto(688),
                         Compare({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), Goto(176), EraseBit(), ReadBits({1})})},
      {"erase key 1 needs the code first", {Goto(688), Compare({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kRefused)}},
      {"a wrong erase key 1 is refused",
       Then(Unlocked(), {Goto(688), Compare({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, kRefused)})},
      {"erase keys never read back", Then(Unlocked(), {Goto(688), Write({0x00}), ReadBytes({0xFF})})},
      {"erase key 2 uses one erase counter bit",
       Then(Unlocked(), {Goto(736), WriteBit(), EraseBit(kRefused), Goto(1248), Compare({0xFF, 0xFF, 0xFF, 0xFF}),
                         Goto(736), EraseBit(), Goto(1280), ReadBits({0, 1})})},
      {"the erase counter is the card's own", Then(Unlocked(), {Goto(1280), WriteBit(kRefused), EraseBit(kRefused)})},
  };
  // A new card per case, so presented codes, attempt bits and written bytes never carry over into
  // the next case.
  for (const Case& c : cases) {
    card::At88sc102Card fresh;
    RunSteps(fresh, c.steps, c.name);
  }
}

TEST(At88sc102Rules, EraseCounterRunsOut) {
  card::At88sc102Card c;
  RunSteps(c, Unlocked(), "unlock");
  // Each correct erase key 2 compare uses one erase counter bit. After kEraseCounterBits rounds
  // the count is 0, and the same correct key is then refused.
  for (std::size_t i = 0; i < card::kEraseCounterBits; ++i) {
    RunSteps(c, {Goto(1248), Compare({0xFF, 0xFF, 0xFF, 0xFF})}, "erase key 2, round " + std::to_string(i));
  }
  EXPECT_EQ(c.EraseCounterLeft(), 0u);
  RunSteps(c, {Goto(1248), Compare({0xFF, 0xFF, 0xFF, 0xFF}, kRefused)}, "no erase left");
}

TEST(At88sc102Rules, MalformedRequestsAndOtherSlots) {
  card::At88sc102Card c;
  const Bytes two = {0x01, 0x02};
  // Raw codes and fields, so the card sees requests the Step helpers never build.
  const auto status = [&](std::uint8_t code, std::uint16_t value, std::uint16_t index, std::uint16_t length,
                          const Bytes& data) {
    return c.HandleFamilyRequest({code, value, index, length, data}).status;
  };
  const auto S = [](AnswerStatus s) { return static_cast<std::uint8_t>(s); };
  EXPECT_EQ(status(0xE0, 0, 1, 0, {}), S(AnswerStatus::kBadParameter)) << "slot 1";
  EXPECT_EQ(status(0xE0, 9, 0, 0, {}), S(AnswerStatus::kBadParameter)) << "unknown line operation";
  EXPECT_EQ(status(0xE7, 2, 0, 0, {}), S(AnswerStatus::kBadParameter)) << "unknown bit operation";
  EXPECT_EQ(status(0xE8, 0, 0, 3, two), S(AnswerStatus::kBadRequest)) << "length and data disagree";
  EXPECT_EQ(status(0xE3, 0, 0, 0, two), S(AnswerStatus::kBadRequest)) << "data where none belongs";
  EXPECT_EQ(status(0xEF, 0, 0, 0, {}), S(AnswerStatus::kBadRequest)) << "unused code of the family";
  // Value 0xFFFF is refused as a parameter, both as an address and as a read length.
  EXPECT_EQ(status(0xE3, 0xFFFF, 0, 0, {}), S(AnswerStatus::kBadParameter)) << "far past the end";
  EXPECT_EQ(status(0xE5, 0xFFFF, 0, 0xFFFF, {}), S(AnswerStatus::kBadParameter)) << "read far past the end";
}

TEST(At88sc102Rules, PowerOnForgetsTheSessionButNotTheMemory) {
  card::At88sc102Card c;
  // Writes 0x42 in the issuer zone and raises FUS after unlocking, so the session has something
  // for Reset to clear.
  RunSteps(c, Then(Unlocked(), {Goto(16), Write({0x42}), Line(At88sc102LineOperation::kFusHigh), Goto(300)}),
           "session");
  EXPECT_TRUE(c.CodePresented());
  EXPECT_TRUE(c.FusHigh());
  // After Reset the code flag, FUS and the counter are cleared, but the memory keeps 0x42. Writing
  // needs the code again, so the final WriteBit is refused.
  c.Reset();
  EXPECT_FALSE(c.CodePresented());
  EXPECT_FALSE(c.FusHigh());
  EXPECT_EQ(c.Address(), 0u);
  RunSteps(c, {Goto(16), ReadBytes({0x42}), WriteBit(kRefused)}, "after power-on");
}

TEST(At88sc102Rules, StateRoundTripsThroughItsBytes) {
  card::At88sc102Card c;
  RunSteps(c,
           Then(Unlocked(), {Goto(16), Write({0x42}), Goto(80), Write({0x11, 0x22}), Goto(1408), Write({0x12, 0x34}),
                             Goto(80), Compare({0x00, 0x00}, kRefused)}),
           "changes");
  // Byte 0 is the version and memory follows from byte 1. Bit address 16 is byte 2, so state[1+2];
  // bit address 80 is byte 10, so state[1+10].
  const Bytes state = c.SaveState();
  ASSERT_EQ(state.size(), card::kStateSize);
  EXPECT_EQ(state[0], card::kStateVersion);
  EXPECT_EQ(state[1 + 2], 0x42) << "issuer zone's first byte";
  EXPECT_EQ(state[1 + 10], 0x11) << "security code";

  card::At88sc102Card copy;
  ASSERT_TRUE(copy.LoadState(state));
  EXPECT_EQ(copy.SaveState(), state);
  // The copy keeps the test zone bytes, the one attempt bit used by the wrong compare (0 1 1 1),
  // and the new code 11 22.
  RunSteps(copy,
           {Goto(1408), ReadBytes({0x12, 0x34}), Goto(96), ReadBits({0, 1, 1, 1}), Goto(80), Compare({0x11, 0x22})},
           "copy");

  // Not a state of this card: refused, the card unchanged.
  Bytes wrongVersion = state;
  wrongVersion[0] = 2;
  // An empty state, one a byte short, and one with another version are all refused, and the card
  // stays equal to a fresh one.
  for (const Bytes& bad : {Bytes{}, Bytes(state.begin(), state.end() - 1), wrongVersion}) {
    card::At88sc102Card other;
    EXPECT_FALSE(other.LoadState(bad));
    EXPECT_EQ(other.SaveState(), card::At88sc102Card().SaveState());
  }
}

TEST(At88sc102Rules, CatalogueNamesTheCardAndItsFamily) {
  EXPECT_EQ(emulator::CardKindFromName("at88sc102"), emulator::CardKind::kAt88sc102);
  EXPECT_EQ(emulator::CardTypeOf(emulator::CardKind::kAt88sc102), 9);
  EXPECT_EQ(emulator::DefaultCardOfFamily(9), emulator::CardKind::kAt88sc102);
  // MakeCard must return a card whose ATR matches the expected six bytes.
  const auto made = emulator::MakeCard(emulator::CardKind::kAt88sc102);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Bytes(made->Atr().begin(), made->Atr().end()), (Bytes{0x3B, 0x04, 0x41, 0x31, 0x30, 0x32}));
}

}  // namespace
