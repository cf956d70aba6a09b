// The processor cards' APDU responder, driven directly.
#include <gtest/gtest.h>

#include "emulator/atr.h"
#include "emulator/processor_card.h"
#include "tests/emulator/raw_client.h"

namespace emulator_test {
namespace {

using emulator::CardKind;
using emulator::processor::ProcessorCard;

// Takes the status word from the last two bytes of a response, high byte first, so {0x61, 0x0C}
// gives 0x610C. A response shorter than two bytes gives 0, which no expected status word here
// equals, so a missing status fails the check instead of reading out of range.
std::uint16_t Sw(const Bytes& r) {
  return r.size() < 2 ? 0 : static_cast<std::uint16_t>((r[r.size() - 2] << 8) | r.back());
}

// Each case gives a card kind and whether its ATR should offer T=0, T=1 and TA1. ParseAtr must
// accept every ATR, and the parsed flags must match the case.
TEST(ProcessorCard, AtrsAreWellFormedAndOfferTheirProtocol) {
  struct Case {
    CardKind kind;
    bool t0;
    bool t1;
    bool ta1;
  };
  for (const auto& c :
       {Case{CardKind::kProcessorT0, true, false, false}, Case{CardKind::kProcessorT1, false, true, false},
        Case{CardKind::kProcessorT1WithTA1, false, true, true}}) {
    ProcessorCard card(c.kind);
    const auto atr = card.Atr();
    const auto info = emulator::ParseAtr(atr);
    // ASSERT ends the test on a failed parse because the lines below dereference info. The kind is
    // streamed as an int so the failing case can be told apart.
    ASSERT_TRUE(info) << static_cast<int>(c.kind);
    EXPECT_EQ(info->offersT0, c.t0);
    EXPECT_EQ(info->offersT1, c.t1);
    EXPECT_EQ(info->ta1.has_value(), c.ta1);
    if (c.ta1) {
      // Checks the raw bytes too. Bit 0x10 of the format byte atr[1] flags TA1, and TA1 is then
      // the first interface byte, so it sits at atr[2].
      EXPECT_EQ(atr[1] & 0x10, 0x10) << "format byte announces TA1";
      EXPECT_EQ(atr[2], 0x96);
    }
  }
}

// Single commands sent to a freshly reset T=1 card, each with its expected status word and data
// length. Every response must be that many data bytes plus two status bytes, with no time
// extensions.
TEST(ProcessorCard, StatusWordsOfTheResponder) {
  struct Case {
    const char* name;
    Bytes command;
    std::uint16_t sw;
    std::size_t dataSize;
  };
  // Le 00 asks for 256 bytes, as the two GET CHALLENGE rows show. "Lc disagrees" declares four
  // data bytes but sends two. P1 0x81 on READ BINARY names short file 1 by setting bit 0x80.
  const std::vector<Case> cases = {
      {"unknown class", {0x80, 0xCA, 0x00, 0x00, 0x00}, 0x6E00, 0},
      {"unknown instruction", {0x00, 0x12, 0x00, 0x00}, 0x6D00, 0},
      {"GSM unknown instruction", {0xA0, 0xB2, 0x00, 0x00, 0x10}, 0x6D00, 0},
      {"too short", {0x00, 0xA4}, 0x6700, 0},
      {"Lc disagrees", {0x00, 0xA4, 0x00, 0x00, 0x04, 0x3F, 0x00}, 0x6700, 0},
      {"GET CHALLENGE 8", {0x00, 0x84, 0x00, 0x00, 0x08}, 0x9000, 8},
      {"GET CHALLENGE 256", {0x00, 0x84, 0x00, 0x00, 0x00}, 0x9000, 256},
      {"GET CHALLENGE with data", {0x00, 0x84, 0x00, 0x00, 0x01, 0x00}, 0x6700, 0},
      {"READ BINARY without EF", {0x00, 0xB0, 0x00, 0x00, 0x10}, 0x6986, 0},
      {"READ BINARY by SFI 1, 256 bytes", {0x00, 0xB0, 0x81, 0x00, 0x00}, 0x9000, 256},
      {"READ BINARY unknown SFI", {0x00, 0xB0, 0x82, 0x00, 0x10}, 0x6A82, 0},
      {"SELECT unknown file", {0x00, 0xA4, 0x00, 0x00, 0x02, 0x12, 0x34}, 0x6A82, 0},
      {"SELECT unknown name", {0x00, 0xA4, 0x04, 0x00, 0x03, 0xA0, 0x00, 0x00}, 0x6A82, 0},
      {"SELECT bad P1", {0x00, 0xA4, 0x07, 0x00, 0x02, 0x3F, 0x00}, 0x6A86, 0},
      {"SELECT MF no data", {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00}, 0x9000, 0},
      {"GSM SELECT unknown file", {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x7F, 0x99}, 0x9404, 0},
      {"GET RESPONSE with nothing kept", {0x00, 0xC0, 0x00, 0x00, 0x10}, 0x6985, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new card for every case, so no file selected or response kept by an earlier case can
    // change the result; "READ BINARY without EF" depends on that.
    ProcessorCard card(CardKind::kProcessorT1);
    card.Reset();
    const auto r = card.Transfer(c.command);
    EXPECT_EQ(Sw(r.bytes), c.sw);
    EXPECT_EQ(r.bytes.size(), c.dataSize + 2);
    EXPECT_EQ(r.timeExtensions, 0);
  }
}

// Under the GSM class A0, SELECT of the master file answers only 9F xx, where xx is the number of
// response bytes waiting. This holds for both T=0 and T=1.
TEST(ProcessorCard, GsmSelectMasterFileThenGetResponse) {
  for (auto kind : {CardKind::kProcessorT0, CardKind::kProcessorT1}) {
    ProcessorCard card(kind);
    card.Reset();
    const auto select = card.Transfer(Bytes{0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00});
    ASSERT_EQ(select.bytes.size(), 2u);
    EXPECT_EQ(select.bytes[0], 0x9F);
    const std::uint8_t available = select.bytes[1];
    EXPECT_EQ(available, 0x16);
    // Asking for one byte more than announced (0x17) must fail with 6700. The exact request that
    // follows still succeeds, so a refused GET RESPONSE keeps the data.
    const auto tooMuch = card.Transfer(Bytes{0xA0, 0xC0, 0x00, 0x00, static_cast<std::uint8_t>(available + 1)});
    EXPECT_EQ(Sw(tooMuch.bytes), 0x6700);
    const auto response = card.Transfer(Bytes{0xA0, 0xC0, 0x00, 0x00, available});
    ASSERT_EQ(response.bytes.size(), available + 2u);
    EXPECT_EQ(Sw(response.bytes), 0x9000);
    // Bytes 4 and 5 of the response carry the file id 3F00, and byte 6 carries the file type.
    EXPECT_EQ(response.bytes[4], 0x3F);
    EXPECT_EQ(response.bytes[5], 0x00);
    EXPECT_EQ(response.bytes[6], 0x01) << "file type MF";
  }
}

// SELECT by file id 0101 returns an FCP template, and READ BINARY then sees the file's initial
// content from InitialBinaryByte.
TEST(ProcessorCard, IsoSelectAndReadBinary) {
  ProcessorCard card(CardKind::kProcessorT1);
  card.Reset();
  const auto select = card.Transfer(Bytes{0x00, 0xA4, 0x00, 0x00, 0x02, 0x01, 0x01});
  EXPECT_EQ(Sw(select.bytes), 0x9000);
  EXPECT_EQ(select.bytes[0], 0x62) << "FCP template";
  // P1 P2 0x0010 is offset 16 and Le 0x20 asks for 32 bytes, so the answer is 0x22 bytes long and
  // byte i equals InitialBinaryByte(16 + i).
  const auto read = card.Transfer(Bytes{0x00, 0xB0, 0x00, 0x10, 0x20});
  ASSERT_EQ(read.bytes.size(), 0x22u);
  for (std::size_t i = 0; i < 0x20; ++i) EXPECT_EQ(read.bytes[i], emulator::processor::InitialBinaryByte(0x10 + i));
  // Offset 0x3F0 with Le 0x20 runs past the end: only the remaining 0x10 bytes come back, with
  // 6282. Offset 0x400 itself is out of range and gives 6B00.
  const auto pastEnd = card.Transfer(Bytes{0x00, 0xB0, 0x03, 0xF0, 0x20});
  EXPECT_EQ(Sw(pastEnd.bytes), 0x6282);
  EXPECT_EQ(pastEnd.bytes.size(), 0x10u + 2);
  const auto beyond = card.Transfer(Bytes{0x00, 0xB0, 0x04, 0x00, 0x01});
  EXPECT_EQ(Sw(beyond.bytes), 0x6B00);

  // SELECT by DF name (P1 04) with eight name bytes; the answer is an FCI template starting 0x6F.
  const auto byName =
      card.Transfer(Bytes{0x00, 0xA4, 0x04, 0x00, 0x08, 0xF0, 0x51, 0x55, 0x49, 0x4C, 0x4C, 0x4F, 0x4E});
  EXPECT_EQ(Sw(byName.bytes), 0x9000);
  EXPECT_EQ(byName.bytes[0], 0x6F) << "FCI template";
  const auto partial = card.Transfer(Bytes{0x00, 0xA4, 0x04, 0x00, 0x03, 0xF0, 0x51, 0x55});
  EXPECT_EQ(Sw(partial.bytes), 0x9000) << "a name that starts the application's name selects it";
}

// On T=0, a case 4 SELECT returns only 61 xx, where xx counts the kept FCI bytes. GET RESPONSE
// with that count yields the bytes and 9000.
TEST(ProcessorCard, T0KeepsCaseFourDataForGetResponse) {
  ProcessorCard card(CardKind::kProcessorT0);
  card.Reset();
  const auto select =
      card.Transfer(Bytes{0x00, 0xA4, 0x04, 0x00, 0x08, 0xF0, 0x51, 0x55, 0x49, 0x4C, 0x4C, 0x4F, 0x4E});
  ASSERT_EQ(select.bytes.size(), 2u);
  EXPECT_EQ(select.bytes[0], 0x61);
  const auto data = card.Transfer(Bytes{0x00, 0xC0, 0x00, 0x00, select.bytes[1]});
  EXPECT_EQ(Sw(data.bytes), 0x9000);
  EXPECT_EQ(data.bytes.size(), select.bytes[1] + 2u);
}

// GET RESPONSE hands out what the card keeps: Le 00 asks for up to 256
// bytes, a smaller Le leaves the rest for the next GET RESPONSE (61 xx under
// ISO, 9F xx for the GSM class), and a T=1 card does the same with data that
// its Le leaves out.
TEST(ProcessorCard, GetResponseFollowsLe) {
  const Bytes selectByName = {0x00, 0xA4, 0x04, 0x00, 0x08, 0xF0, 0x51, 0x55, 0x49, 0x4C, 0x4C, 0x4F, 0x4E};
  const Bytes gsmSelect = {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
  constexpr std::size_t kFci = 12;  // 6F 0A 84 08 and the eight name bytes
  constexpr std::size_t kGsm = 0x16;
  const Bytes fci = {0x6F, 0x0A, 0x84, 0x08, 0xF0, 0x51, 0x55, 0x49, 0x4C, 0x4C, 0x4F, 0x4E};
  // The whole GSM response is taken once from its own T=0 card, with its status word cut off by
  // the resize. The joined parts of the GSM cases are compared against it.
  const Bytes gsmResponse = [&] {
    ProcessorCard card(CardKind::kProcessorT0);
    card.Reset();
    card.Transfer(gsmSelect);
    Bytes r = card.Transfer(Bytes{0xA0, 0xC0, 0x00, 0x00, kGsm}).bytes;
    r.resize(r.size() - 2);
    return r;
  }();
  struct Step {
    Bytes command;
    std::size_t dataSize;
    std::uint16_t sw;
  };
  struct Case {
    const char* name;
    CardKind kind;
    std::vector<Step> steps;
  };
  // Worked example for "T=0, in two parts": 12 FCI bytes are kept, so SELECT gives 610C. Le 5
  // returns 5 bytes and 6107, then Le 7 returns the other 7 with 9000. After that nothing is kept,
  // so a further GET RESPONSE gives 6985.
  const std::vector<Case> cases = {
      {"T=0, Le 00 takes everything",
       CardKind::kProcessorT0,
       {{selectByName, 0, 0x6100 | kFci}, {{0x00, 0xC0, 0x00, 0x00, 0x00}, kFci, 0x9000}}},
      {"T=0, Le larger than kept",
       CardKind::kProcessorT0,
       {{selectByName, 0, 0x6100 | kFci}, {{0x00, 0xC0, 0x00, 0x00, 0x40}, kFci, 0x9000}}},
      {"T=0, in two parts",
       CardKind::kProcessorT0,
       {{selectByName, 0, 0x6100 | kFci},
        {{0x00, 0xC0, 0x00, 0x00, 0x05}, 5, 0x6100 | (kFci - 5)},
        {{0x00, 0xC0, 0x00, 0x00, kFci - 5}, kFci - 5, 0x9000},
        {{0x00, 0xC0, 0x00, 0x00, 0x00}, 0, 0x6985}}},
      {"T=0, wrong P1 P2",
       CardKind::kProcessorT0,
       {{selectByName, 0, 0x6100 | kFci}, {{0x00, 0xC0, 0x01, 0x00, 0x00}, 0, 0x6A86}}},
      {"T=1, Le shorter than the FCI",
       CardKind::kProcessorT1,
       {{Bytes{0x00, 0xA4, 0x04, 0x00, 0x08, 0xF0, 0x51, 0x55, 0x49, 0x4C, 0x4C, 0x4F, 0x4E, 0x04}, 4,
         0x6100 | (kFci - 4)},
        {{0x00, 0xC0, 0x00, 0x00, 0x00}, kFci - 4, 0x9000}}},
      {"T=1, Le 00 takes everything",
       CardKind::kProcessorT1,
       {{Bytes{0x00, 0xA4, 0x04, 0x00, 0x08, 0xF0, 0x51, 0x55, 0x49, 0x4C, 0x4C, 0x4F, 0x4E, 0x00}, kFci, 0x9000}}},
      {"GSM, P3 00 asks for more than announced",
       CardKind::kProcessorT0,
       {{gsmSelect, 0, 0x9F00 | kGsm},
        {{0xA0, 0xC0, 0x00, 0x00, 0x00}, 0, 0x6700},
        {{0xA0, 0xC0, 0x00, 0x00, kGsm}, kGsm, 0x9000}}},
      {"GSM, in two parts",
       CardKind::kProcessorT0,
       {{gsmSelect, 0, 0x9F00 | kGsm},
        {{0xA0, 0xC0, 0x00, 0x00, 0x10}, 0x10, 0x9F00 | (kGsm - 0x10)},
        {{0xA0, 0xC0, 0x00, 0x00, kGsm - 0x10}, kGsm - 0x10, 0x9000}}},
      {"GSM, wrong P1 P2",
       CardKind::kProcessorT0,
       {{gsmSelect, 0, 0x9F00 | kGsm}, {{0xA0, 0xC0, 0x00, 0x01, kGsm}, 0, 0x6B00}}},
  };
  // Each case starts from a freshly reset card. The data bytes of all its steps, without status
  // words, are appended in order to gathered.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessorCard card(c.kind);
    card.Reset();
    Bytes gathered;
    for (const auto& step : c.steps) {
      const auto r = card.Transfer(step.command);
      // ASSERT keeps end() - 2 below from going before begin().
      ASSERT_GE(r.bytes.size(), 2u);
      EXPECT_EQ(Sw(r.bytes), step.sw);
      EXPECT_EQ(r.bytes.size(), step.dataSize + 2);
      gathered.insert(gathered.end(), r.bytes.begin(), r.bytes.end() - 2);
    }
    // Cases whose steps return no data, such as the wrong P1 P2 ones, skip the comparison. For the
    // others, the first command decides whether the FCI or the GSM response is the whole.
    if (!gathered.empty()) {
      // The parts join up to the whole response, in order.
      const Bytes& whole = c.steps.front().command == gsmSelect ? gsmResponse : fci;
      EXPECT_EQ(gathered, whole);
    }
  }
}

// Extended Lc 00 01 2C sends 300 bytes to short file 1. Byte i is i mod 256, so offsets 0xFF and
// 0x100 hold FF and 00. Reading them back with P1 00 succeeds, so the update also left file 1
// current.
TEST(ProcessorCard, UpdateBinaryThenReadBackAndChallengesDiffer) {
  ProcessorCard card(CardKind::kProcessorT1);
  card.Reset();
  Bytes update = {0x00, 0xD6, 0x81, 0x00, 0x00, 0x01, 0x2C};
  for (int i = 0; i < 300; ++i) update.push_back(static_cast<std::uint8_t>(i));
  EXPECT_EQ(Sw(card.Transfer(update).bytes), 0x9000);
  const auto read = card.Transfer(Bytes{0x00, 0xB0, 0x00, 0xFF, 0x02});
  EXPECT_EQ(read.bytes, (Bytes{0xFF, 0x00, 0x90, 0x00}));

  // Two 16-byte GET CHALLENGE answers must differ, so the challenge is not a fixed value.
  const auto a = card.Transfer(Bytes{0x00, 0x84, 0x00, 0x00, 0x10}).bytes;
  const auto b = card.Transfer(Bytes{0x00, 0x84, 0x00, 0x00, 0x10}).bytes;
  EXPECT_NE(a, b);
}

// INTERNAL AUTHENTICATE with Lc 8, the challenge and Le 8 must report kSlowCommandExtensions time
// extensions. It must answer Authenticate(challenge) followed by 9000.
TEST(ProcessorCard, InternalAuthenticateTakesTimeExtensions) {
  ProcessorCard card(CardKind::kProcessorT1);
  card.Reset();
  const Bytes challenge = {1, 2, 3, 4, 5, 6, 7, 8};
  Bytes command = {0x00, 0x88, 0x00, 0x00, 0x08};
  command.insert(command.end(), challenge.begin(), challenge.end());
  command.push_back(0x08);
  const auto r = card.Transfer(command);
  EXPECT_EQ(r.timeExtensions, emulator::processor::kSlowCommandExtensions);
  Bytes expected = emulator::processor::Authenticate(challenge);
  expected.insert(expected.end(), {0x90, 0x00});
  EXPECT_EQ(r.bytes, expected);
}

}  // namespace
}  // namespace emulator_test
