// The emulated SLE6636's rules without a terminal: memory writes before and
// after personalisation, the counter stages and their reload, the keyed
// authentication and the transport code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/card_catalog.h"
#include "emulator/sle6636_card.h"

namespace {

namespace card = emulator::sle6636;
using orvex::wire::AnswerStatus;
using orvex::wire::RequestCode;
using Bytes = std::vector<std::uint8_t>;

// Converts a status enum to the byte carried in FamilyAnswer::status.
std::uint8_t S(AnswerStatus status) {
  return static_cast<std::uint8_t>(status);
}

// Each test gets a fresh card in card_. Looping tests reset it by assigning a new card before each
// case.
class Sle6636 : public ::testing::Test {
 protected:
  emulator::FamilyAnswer Ask(RequestCode code, std::uint16_t value, std::uint16_t length, const Bytes& data = {}) {
    return card_.HandleFamilyRequest({static_cast<std::uint8_t>(code), value, 0, length, data});
  }
  emulator::FamilyAnswer Write(std::uint8_t address, const Bytes& data) {
    return Ask(RequestCode::kSle6636WriteMemory, address, static_cast<std::uint16_t>(data.size()), data);
  }
  emulator::FamilyAnswer Read(std::uint8_t address, std::uint16_t length) {
    return Ask(RequestCode::kSle6636ReadMemory, address, length);
  }
  emulator::FamilyAnswer Counter(std::uint8_t stage, std::uint8_t value) {
    // Packs the stage into the low byte and the new value into the high byte of the request value,
    // so stage 1 with value 0x0F sends 0x0F01.
    return Ask(RequestCode::kSle6636WriteCounter, static_cast<std::uint16_t>(stage | (value << 8)), 5);
  }
  emulator::FamilyAnswer Reload(std::uint8_t address) { return Ask(RequestCode::kSle6636Reload, address, 5); }
  emulator::FamilyAnswer Verify(const Bytes& code) { return Ask(RequestCode::kSle6636Verify, 0, 3, code); }
  // Packs the key number into the low byte and the clock into the high byte. The challenge length
  // goes in the length field.
  emulator::FamilyAnswer Authenticate(std::uint8_t key, std::uint8_t clock, const Bytes& challenge) {
    return Ask(RequestCode::kSle6636Authenticate, static_cast<std::uint16_t>(key | (clock << 8)),
               static_cast<std::uint16_t>(challenge.size()), challenge);
  }

  card::Sle6636Card card_;
};

// The fresh card's 48 bytes (0x30) start with kIdentification, and every later byte is 0xFF. All
// five counter stages are 0xFF.
TEST_F(Sle6636, FreshCardMemoryAndCounters) {
  const auto all = Read(0x00, 0x30);
  ASSERT_EQ(all.status, S(AnswerStatus::kOk));
  Bytes expected(48, 0xFF);
  std::copy(card::kIdentification.begin(), card::kIdentification.end(), expected.begin());
  EXPECT_EQ(all.payload, expected);
  const auto counters = Ask(RequestCode::kSle6636ReadCounters, 0, 5);
  EXPECT_EQ(counters.payload, Bytes(5, 0xFF));
}

TEST_F(Sle6636, MemoryWritesFollowThePersonalisationRule) {
  struct Case {
    const char* name;
    bool personalise;
    std::uint8_t address;
    Bytes first;
    Bytes second;
    AnswerStatus secondStatus;
    Bytes after;
  };
  // While closed, a write may only clear bits: F0 to 30 passes, but 0F to 1F sets bit 4, so the
  // whole two-byte write is refused and neither byte changes. Once open, any value is stored.
  const std::vector<Case> cases = {
      {"closed: clearing bits is allowed", false, 0x10, {0xF0}, {0x30}, AnswerStatus::kOk, {0x30}},
      {"closed: setting a bit is refused, nothing written",
       false,
       0x10,
       {0x0F, 0xFF},
       {0x1F, 0x00},
       AnswerStatus::kCardRefused,
       {0x0F, 0xFF}},
      {"open: bytes are stored as given", true, 0x10, {0x00}, {0xA5}, AnswerStatus::kOk, {0xA5}},
      {"the last address", false, 0x2F, {0x7F}, {0x3F}, AnswerStatus::kOk, {0x3F}},
  };
  for (const Case& c : cases) {
    card::Sle6636Card fresh;
    // Assigning a fresh card resets memory, counters and tries before each case.
    card_ = fresh;
    if (c.personalise) {
      ASSERT_EQ(Verify({0x11, 0x22, 0x33}).status, S(AnswerStatus::kOk)) << c.name;
    }
    const auto first = Write(c.address, c.first);
    EXPECT_EQ(first.status, S(AnswerStatus::kOk)) << c.name;
    EXPECT_EQ(first.payload, c.first) << c.name << ": the reply holds the bytes as written";
    EXPECT_EQ(Write(c.address, c.second).status, S(c.secondStatus)) << c.name;
    EXPECT_EQ(Read(c.address, static_cast<std::uint16_t>(c.after.size())).payload, c.after) << c.name;
  }
}

// Memory is 0x00 to 0x2F. Reads at 0x30, a read from 0x20 for 0x11 bytes ending at 0x31, and
// zero-length reads are refused.
TEST_F(Sle6636, MemoryRangesAreTheChips) {
  EXPECT_EQ(Read(0x2F, 1).status, S(AnswerStatus::kOk));
  EXPECT_EQ(Read(0x30, 1).status, S(AnswerStatus::kBadParameter));
  EXPECT_EQ(Read(0x20, 0x11).status, S(AnswerStatus::kBadParameter));
  EXPECT_EQ(Read(0x00, 0).status, S(AnswerStatus::kBadParameter));
  EXPECT_EQ(Write(0x2F, {0x00, 0x00}).status, S(AnswerStatus::kBadParameter));
  // A length field that disagrees with the data size is a bad request, not a bad parameter.
  EXPECT_EQ(Ask(RequestCode::kSle6636WriteMemory, 0, 2, {0x00}).status, S(AnswerStatus::kBadRequest));
  EXPECT_EQ(card_.HandleFamilyRequest({static_cast<std::uint8_t>(RequestCode::kSle6636ReadMemory), 0, 1, 1, {}}).status,
            S(AnswerStatus::kBadParameter))
      << "slot 1";
}

TEST_F(Sle6636, CounterStagesCountDownAndReload) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> writes;  // stage, value; all must pass
    int reload;                                                 // -1: none
    AnswerStatus reloadStatus;
    Bytes stages;
  };
  // A reload address is stage × 8 + bit. It clears that bit in the stage above and refills the
  // stage to 0xFF. So 0x00 refills stage 0 by clearing bit 0 of stage 1 (FE), and 0x1F refills
  // stage 3 through bit 7 of stage 4 (7F). Addresses stop at 0x1F.
  const std::vector<Case> cases = {
      {"a stage counts down", {{0, 0x7F}, {0, 0x3F}}, -1, AnswerStatus::kOk, {0x3F, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"stages are written and read together",
       {{0, 0x01}, {2, 0x02}, {4, 0x04}},
       -1,
       AnswerStatus::kOk,
       {0x01, 0xFF, 0x02, 0xFF, 0x04}},
      {"reload: one bit of the stage above refills the stage",
       {{0, 0x00}},
       0x00,
       AnswerStatus::kOk,
       {0xFF, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"reload address 0x1F names the top bit of stage 4",
       {{3, 0x00}},
       0x1F,
       AnswerStatus::kOk,
       {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"reload through a bit already used is refused",
       {{1, 0xFE}, {0, 0x00}},
       0x00,
       AnswerStatus::kCardRefused,
       {0x00, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"reload address beyond the stages", {}, 0x20, AnswerStatus::kBadParameter, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  // Each case starts from a fresh card. Every listed counter write must pass, and the five stages
  // are read back at the end.
  for (const Case& c : cases) {
    card_ = card::Sle6636Card();
    for (const auto& [stage, value] : c.writes) {
      EXPECT_EQ(Counter(stage, value).status, S(AnswerStatus::kOk)) << c.name;
    }
    if (c.reload >= 0) {
      const auto r = Reload(static_cast<std::uint8_t>(c.reload));
      EXPECT_EQ(r.status, S(c.reloadStatus)) << c.name;
      // Only a successful reload answers with the five stages. A refused one is checked through
      // the final read alone.
      if (c.reloadStatus == AnswerStatus::kOk) {
        EXPECT_EQ(r.payload, c.stages) << c.name;
      }
    }
    EXPECT_EQ(Ask(RequestCode::kSle6636ReadCounters, 0, 5).payload, c.stages) << c.name;
  }
}

// While closed, stage 1 may go from FF to 0F but not back up to 1F. Stages run 0 to 4, so 5 is
// refused. After the transport code opens personalisation, the same raise is accepted.
TEST_F(Sle6636, CounterStagesOnlyLoseBitsUntilPersonalised) {
  ASSERT_EQ(Counter(1, 0x0F).status, S(AnswerStatus::kOk));
  EXPECT_EQ(Counter(1, 0x1F).status, S(AnswerStatus::kCardRefused));
  EXPECT_EQ(Counter(5, 0x00).status, S(AnswerStatus::kBadParameter));
  ASSERT_EQ(Verify({0x11, 0x22, 0x33}).status, S(AnswerStatus::kOk));
  const auto loaded = Counter(1, 0x1F);
  EXPECT_EQ(loaded.status, S(AnswerStatus::kOk));
  EXPECT_EQ(loaded.payload, (Bytes{0xFF, 0x1F, 0xFF, 0xFF, 0xFF}));
}

// The response depends on the key number, the clock and every challenge byte, including its
// length. A second call with the same inputs must give the same bytes.
TEST_F(Sle6636, AuthenticationIsAKeyedFunctionOfKeyClockAndChallenge) {
  const Bytes challenge = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  const auto first = Authenticate(1, 0x00, challenge);
  ASSERT_EQ(first.status, S(AnswerStatus::kOk));
  ASSERT_EQ(first.payload.size(), card::kResponseSize);
  EXPECT_EQ(Authenticate(1, 0x00, challenge).payload, first.payload) << "same inputs, same response";
  struct Variant {
    const char* name;
    std::uint8_t key;
    std::uint8_t clock;
    Bytes challenge;
  };
  for (const Variant& v : std::vector<Variant>{{"other key", 2, 0x00, challenge},
                                               {"other clock", 1, 0x01, challenge},
                                               {"other challenge", 1, 0x00, {0x01, 0x02, 0x03, 0x04, 0x05, 0x07}},
                                               {"shorter challenge", 1, 0x00, {0x01, 0x02, 0x03, 0x04, 0x05}}}) {
    const auto other = Authenticate(v.key, v.clock, v.challenge);
    ASSERT_EQ(other.status, S(AnswerStatus::kOk)) << v.name;
    EXPECT_NE(other.payload, first.payload) << v.name;
  }
  // The documented function, computed apart from the card.
  const auto expected = card::KeyedResponse(card::kFreshKey1, 0x00, challenge);
  EXPECT_EQ(first.payload, Bytes(expected.begin(), expected.end()));

  // Only keys 1 and 2 are accepted, and challenges may be 0 to 6 bytes long.
  EXPECT_EQ(Authenticate(0, 0, challenge).status, S(AnswerStatus::kBadParameter));
  EXPECT_EQ(Authenticate(3, 0, challenge).status, S(AnswerStatus::kBadParameter));
  EXPECT_EQ(Authenticate(1, 0, Bytes(7, 0x00)).status, S(AnswerStatus::kBadParameter));
  EXPECT_EQ(Authenticate(2, 0, {}).status, S(AnswerStatus::kOk)) << "an empty challenge is a challenge";
}

TEST_F(Sle6636, TransportCodeTriesAndLock) {
  struct Case {
    const char* name;
    std::vector<Bytes> codes;
    std::vector<AnswerStatus> statuses;
    bool open;
    std::uint8_t triesLeft;
  };
  const Bytes right = {0x11, 0x22, 0x33};
  const Bytes wrong = {0x11, 0x22, 0x34};
  // A fresh card allows three tries. Each wrong code costs one and closes personalisation. The
  // right code reopens it and restores all three, unless three wrong codes have already locked the
  // card.
  const std::vector<Case> cases = {
      {"right code opens personalisation", {right}, {AnswerStatus::kOk}, true, 3},
      {"a wrong code is counted", {wrong}, {AnswerStatus::kCardRefused}, false, 2},
      {"the right code restores the tries",
       {wrong, wrong, right},
       {AnswerStatus::kCardRefused, AnswerStatus::kCardRefused, AnswerStatus::kOk},
       true,
       3},
      {"three wrong codes lock the card",
       {wrong, wrong, wrong, right},
       {AnswerStatus::kCardRefused, AnswerStatus::kCardRefused, AnswerStatus::kCardRefused, AnswerStatus::kCardRefused},
       false,
       0},
      {"a wrong code closes personalisation again",
       {right, wrong},
       {AnswerStatus::kOk, AnswerStatus::kCardRefused},
       false,
       2},
  };
  for (const Case& c : cases) {
    card_ = card::Sle6636Card();
    for (std::size_t i = 0; i < c.codes.size(); ++i) {
      const auto answer = Verify(c.codes[i]);
      EXPECT_EQ(answer.status, S(c.statuses[i])) << c.name << " #" << i;
      if (c.statuses[i] == AnswerStatus::kOk) {
        // A successful verify answers one byte, the tries left after the check.
        EXPECT_EQ(answer.payload, Bytes{card_.TriesLeft()}) << c.name;
      }
    }
    EXPECT_EQ(card_.PersonalisationOpen(), c.open) << c.name;
    EXPECT_EQ(card_.TriesLeft(), c.triesLeft) << c.name;
  }
}

TEST_F(Sle6636, PowerOnClosesPersonalisation) {
  ASSERT_EQ(Verify({0x11, 0x22, 0x33}).status, S(AnswerStatus::kOk));
  // Reset closes personalisation again, so the write at 0x00 is refused afterwards.
  card_.Reset();
  EXPECT_FALSE(card_.PersonalisationOpen());
  EXPECT_EQ(Write(0x00, {0xFF}).status, S(AnswerStatus::kCardRefused));
}

// The saved bytes are laid out as the version, the 48 memory bytes, the five stages, the
// three-byte transport code, the tries left and the six-byte key 1. So address 0x20 lands at index
// 0x21, stage 4 at index 53 and tries at 57.
TEST_F(Sle6636, StateRoundTripsThroughItsBytes) {
  ASSERT_EQ(Verify({0x00, 0x00, 0x00}).status, S(AnswerStatus::kCardRefused));
  ASSERT_EQ(Write(0x20, {0x12, 0x34}).status, S(AnswerStatus::kOk));
  ASSERT_EQ(Counter(4, 0x0F).status, S(AnswerStatus::kOk));
  const Bytes state = card_.SaveState();
  ASSERT_EQ(state.size(), card::kStateSize);
  EXPECT_EQ(state[0], card::kStateVersion);
  EXPECT_EQ(state[1 + 0x20], 0x12);
  EXPECT_EQ(state[1 + 48 + 4], 0x0F);
  EXPECT_EQ(Bytes(state.begin() + 54, state.begin() + 57), (Bytes{0x11, 0x22, 0x33}));
  EXPECT_EQ(state[57], 2) << "tries left";
  EXPECT_EQ(Bytes(state.begin() + 58, state.begin() + 64), Bytes(card::kFreshKey1.begin(), card::kFreshKey1.end()));

  card::Sle6636Card copy;
  ASSERT_TRUE(copy.LoadState(state));
  EXPECT_EQ(copy.SaveState(), state);
  EXPECT_EQ(copy.TriesLeft(), 2);

  // Tries above three, a changed version byte, an empty state and a state one byte short are all
  // refused. The card that refused them stays identical to a fresh one.
  Bytes tooManyTries = state;
  tooManyTries[57] = 4;
  Bytes wrongVersion = state;
  wrongVersion[0] = 0;
  for (const Bytes& bad : {Bytes{}, Bytes(state.begin(), state.end() - 1), tooManyTries, wrongVersion}) {
    card::Sle6636Card other;
    EXPECT_FALSE(other.LoadState(bad));
    EXPECT_EQ(other.SaveState(), card::Sle6636Card().SaveState());
  }
}

// The sle6636 name maps to the kind, which belongs to family 8 and is that family's default.
TEST(Sle6636Catalogue, NamesTheCardAndItsFamily) {
  EXPECT_EQ(emulator::CardKindFromName("sle6636"), emulator::CardKind::kSle6636);
  EXPECT_EQ(emulator::CardTypeOf(emulator::CardKind::kSle6636), 8);
  EXPECT_EQ(emulator::DefaultCardOfFamily(8), emulator::CardKind::kSle6636);
}

}  // namespace
