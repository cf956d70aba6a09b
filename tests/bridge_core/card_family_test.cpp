// The channel's record of the reader's card family: the reader's own family
// switch sent by a program, a removal, and the search for a mute card's
// family. Pure parts against tables and a scripted reader; the channel
// routines against the emulator.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bridge/core/family_search.h"
#include "bridge/core/family_switch.h"
#include "bridge/core/slot_events.h"
#include "bridge/core/storage_transmit.h"
#include "emulator_fixture.h"
#include "wire/orvex_requests.h"

namespace bridge {
namespace {

namespace wire = orvex::wire;
using testing::Bytes;
using testing::EmulatorTest;

constexpr std::uint8_t kOk = static_cast<std::uint8_t>(wire::AnswerStatus::kOk);
constexpr std::uint8_t kBadParameter = static_cast<std::uint8_t>(wire::AnswerStatus::kBadParameter);
constexpr std::uint8_t kAt24c16Chip = 5;

Bytes SwitchRequest(std::uint16_t cardType, std::uint16_t index = 0) {
  return {wire::kVendorRequestType,
          static_cast<std::uint8_t>(wire::RequestCode::kSwitchCardMode),
          static_cast<std::uint8_t>(cardType & 0xFF),
          static_cast<std::uint8_t>(cardType >> 8),
          static_cast<std::uint8_t>(index & 0xFF),
          static_cast<std::uint8_t>(index >> 8),
          0,
          0};
}

TEST(StorageFamilySwitch, OnlyASwitchTheReaderCarriedOutIsTaken) {
  struct Case {
    std::string what;
    Bytes request;
    Bytes answer;
    std::optional<std::uint8_t> cardType;
  };
  const Bytes firmwareVersion = {0x40, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00};
  const Case cases[] = {
      {"sle4442", SwitchRequest(4), {kOk}, 4},
      {"processor", SwitchRequest(1), {kOk}, 1},
      {"at88sc102, the last", SwitchRequest(9), {kOk}, 9},
      {"answer with more bytes", SwitchRequest(2), {kOk, 0x00}, 2},
      {"refused", SwitchRequest(4), {kBadParameter}, std::nullopt},
      {"answer without status", SwitchRequest(4), {}, std::nullopt},
      {"card type 0", SwitchRequest(0), {kOk}, std::nullopt},
      {"card type 10", SwitchRequest(10), {kOk}, std::nullopt},
      {"card type in the high byte", SwitchRequest(0x0104), {kOk}, std::nullopt},
      {"another request", firmwareVersion, {kOk}, std::nullopt},
      {"header cut short", Bytes{0x40, 0xA1, 0x04, 0x00}, {kOk}, std::nullopt},
      {"not a vendor request", Bytes{0xC0, 0xA1, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}, {kOk}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SwitchedCardType(c.request, c.answer), c.cardType) << c.what;
  }
  EXPECT_TRUE(IsFamilySwitchRequest(SwitchRequest(12)));
  EXPECT_FALSE(IsFamilySwitchRequest(firmwareVersion));
}

// The family belongs to the reader, the AT24C chip size to the card.
TEST(StorageFamilySwitch, ARemovalForgetsTheChipAndKeepsTheFamily) {
  struct Case {
    std::string what;
    StorageSelection before;
    bool note;  // NoteReaderFamily(cardType) first, else only ForgetRemovedCard
    std::uint8_t cardType;
    std::uint32_t removals;
    StorageSelection after;
  };
  const Case cases[] = {
      {"no removal", {2, kAt24c16Chip, 3}, false, 0, 3, {2, kAt24c16Chip, 3}},
      {"a removal", {2, kAt24c16Chip, 3}, false, 0, 4, {2, kAt24cChipDefault, 4}},
      {"the count wrapped", {2, kAt24c16Chip, 0xFFFFFFFF}, false, 0, 0, {2, kAt24cChipDefault, 0}},
      {"another family's record", {4, kAt24cChipDefault, 0}, false, 0, 1, {4, kAt24cChipDefault, 1}},
      {"switch into the same family keeps the chip", {2, kAt24c16Chip, 3}, true, 2, 3, {2, kAt24c16Chip, 3}},
      {"switch into another family", {2, kAt24c16Chip, 3}, true, 4, 3, {4, kAt24cChipDefault, 3}},
      {"switch from none", {0, kAt24cChipDefault, 0}, true, 2, 7, {2, kAt24cChipDefault, 7}},
      {"the family is not known after all", {5, kAt24cChipDefault, 1}, true, 0, 1, {0, kAt24cChipDefault, 1}},
  };
  for (const Case& c : cases) {
    StorageSelection selection = c.before;
    if (c.note) {
      NoteReaderFamily(selection, c.cardType, c.removals);
    } else {
      ForgetRemovedCard(selection, c.removals);
    }
    EXPECT_EQ(selection.cardType, c.after.cardType) << c.what;
    EXPECT_EQ(selection.at24cChip, c.after.at24cChip) << c.what;
    EXPECT_EQ(selection.removalsSeen, c.after.removalsSeen) << c.what;
  }
}

TEST(StorageFamilySearch, ReaderFailuresSaySlotEmptyOrCardMute) {
  struct Case {
    Result result;
    PowerOnVerdict verdict;
  };
  const Case cases[] = {
      {kSuccess, PowerOnVerdict::kAnswered},
      {ReaderFailure(0x41, 0xFE), PowerOnVerdict::kMute},
      {ReaderFailure(0x40, 0xFE), PowerOnVerdict::kMute},  // a card the reader still shows powered
      {ReaderFailure(0x41, 0xFB), PowerOnVerdict::kMute},  // any error with a card in the slot
      {ReaderFailure(0x42, 0xFE), PowerOnVerdict::kAbsent},
      {kErrorTimeout, PowerOnVerdict::kNoAnswer},
      {kErrorGenFailure, PowerOnVerdict::kNoAnswer},
      {kAnswerBadChecksum, PowerOnVerdict::kNoAnswer},
      {kAnswerTooLong, PowerOnVerdict::kNoAnswer},
      {ReaderFailure(0x01, 0xFE), PowerOnVerdict::kNoAnswer},  // no failure bit: not a refusal
  };
  for (const Case& c : cases) EXPECT_EQ(PowerOnVerdictOf(c.result), c.verdict) << std::hex << c.result;
}

// A scripted reader for the search: which family the card answers in, and
// what else goes on while the search runs.
struct ScriptedReader {
  std::uint8_t answersIn = 0;        // 0: mute in every family
  std::set<std::uint8_t> refuses;    // families the reader does not have
  std::uint8_t pulledAt = 0;         // the card is gone when powered in this family
  std::uint8_t silentAt = 0;         // the switch to this family gets no answer
  std::uint8_t silentPowerAt = 0;    // the power-on in this family gets no answer
  bool switchBackFails = false;      // the switch back to the starting family gets no answer
  std::size_t familiesInTime = 100;  // inTime() turns false after this many calls

  ScriptedReader Refusing(std::uint8_t cardType) const {
    ScriptedReader copy = *this;
    copy.refuses.insert(cardType);
    return copy;
  }
  ScriptedReader PulledAt(std::uint8_t cardType) const {
    ScriptedReader copy = *this;
    copy.pulledAt = cardType;
    return copy;
  }
  ScriptedReader SilentAt(std::uint8_t cardType) const {
    ScriptedReader copy = *this;
    copy.silentAt = cardType;
    return copy;
  }
  ScriptedReader SilentPowerAt(std::uint8_t cardType) const {
    ScriptedReader copy = *this;
    copy.silentPowerAt = cardType;
    return copy;
  }
  ScriptedReader SwitchBackFails() const {
    ScriptedReader copy = *this;
    copy.switchBackFails = true;
    return copy;
  }
  ScriptedReader FamiliesInTime(std::size_t count) const {
    ScriptedReader copy = *this;
    copy.familiesInTime = count;
    return copy;
  }
};

ScriptedReader CardAnsweringIn(std::uint8_t cardType) {
  ScriptedReader reader;
  reader.answersIn = cardType;
  return reader;
}
const ScriptedReader kMuteEverywhere = CardAnsweringIn(0);

struct SearchRun {
  std::vector<std::uint8_t> switches;
  std::size_t powerOns = 0;
  FamilySearchOutcome outcome;
};

const Result kMute = ReaderFailure(0x41, 0xFE);
const Result kAbsent = ReaderFailure(0x42, 0xFE);

SearchRun RunSearch(std::uint8_t family, Result firstPowerOn, const ScriptedReader& reader) {
  SearchRun run;
  std::uint8_t readerFamily = family;
  std::size_t inTimeCalls = 0;
  FamilySearchSteps steps;
  steps.switchFamily = [&](std::uint8_t cardType) {
    run.switches.push_back(cardType);
    if (cardType == reader.silentAt) return SwitchAnswer{SwitchVerdict::kNoAnswer, kErrorTimeout};
    // The search never switches to the family it started in but to go back.
    if (reader.switchBackFails && cardType == family) return SwitchAnswer{SwitchVerdict::kNoAnswer, kErrorGenFailure};
    if (reader.refuses.count(cardType) != 0) return SwitchAnswer{SwitchVerdict::kRefused, kSuccess};
    readerFamily = cardType;
    return SwitchAnswer{SwitchVerdict::kSwitched, kSuccess};
  };
  steps.powerOn = [&] {
    ++run.powerOns;
    if (readerFamily == reader.pulledAt) return kAbsent;
    if (readerFamily == reader.silentPowerAt) return kErrorTimeout;
    return readerFamily == reader.answersIn ? kSuccess : kMute;
  };
  steps.inTime = [&] { return inTimeCalls++ < reader.familiesInTime; };
  run.outcome = SearchCardFamily(family, firstPowerOn, steps);
  return run;
}

TEST(StorageFamilySearch, FamiliesAreTriedInOrderAndTheReaderGoesBackWhenNoneAnswers) {
  struct Case {
    std::string what;
    std::uint8_t family;
    Result firstPowerOn;
    ScriptedReader reader;
    std::vector<std::uint8_t> switches;
    bool found;
    std::uint8_t familyAfter;
    Result powerOn;
    std::size_t tried;
  };
  const Case cases[] = {
      {"the card answered at once", 1, kSuccess, kMuteEverywhere, {}, false, 1, kSuccess, 0},
      {"an empty slot is not searched", 1, kAbsent, kMuteEverywhere, {}, false, 1, kAbsent, 0},
      {"a silent reader is not searched", 1, kErrorTimeout, kMuteEverywhere, {}, false, 1, kErrorTimeout, 0},
      {"sle4442 in the processor family", 1, kMute, CardAnsweringIn(4), {4}, true, 4, kSuccess, 1},
      {"at24c in the processor family", 1, kMute, CardAnsweringIn(2), {4, 3, 2}, true, 2, kSuccess, 3},
      {"at45d041, the last tried", 1, kMute, CardAnsweringIn(7), {4, 3, 2, 5, 9, 8, 7}, true, 7, kSuccess, 7},
      {"processor card in the sle4442 family", 4, kMute, CardAnsweringIn(1), {1}, true, 1, kSuccess, 1},
      {"the present family is not tried again", 3, kMute, CardAnsweringIn(2), {1, 4, 2}, true, 2, kSuccess, 3},
      {"mute everywhere: back to the family it was in", 1, kMute, kMuteEverywhere, {4, 3, 2, 5, 9, 8, 7, 1}, false, 1, kMute, 7},
      {"mute everywhere from the at24c family", 2, kMute, kMuteEverywhere, {1, 4, 3, 5, 9, 8, 7, 2}, false, 2, kMute, 7},
      {"family not known: processor tried, and home", 0, kMute, kMuteEverywhere, {1, 4, 3, 2, 5, 9, 8, 7, 1}, false, 1, kMute,
       8},
      {"inphone is never tried", 1, kMute, CardAnsweringIn(6), {4, 3, 2, 5, 9, 8, 7, 1}, false, 1, kMute, 7},
      {"a family the reader refuses is passed over", 1, kMute, CardAnsweringIn(2).Refusing(3), {4, 3, 2}, true, 2,
       kSuccess, 2},
      {"the card is pulled during the search", 1, kMute, CardAnsweringIn(2).PulledAt(3), {4, 3, 1}, false, 1,
       kAbsent, 2},
      {"a switch without answer ends it", 1, kMute, CardAnsweringIn(2).SilentAt(3), {4, 3, 1}, false, 1,
       kErrorTimeout, 1},
      {"a power-on without answer ends it", 1, kMute, CardAnsweringIn(2).SilentPowerAt(3), {4, 3, 1}, false, 1,
       kErrorTimeout, 2},
      {"the switch back fails: family not known", 1, kMute, kMuteEverywhere.SwitchBackFails(),
       {4, 3, 2, 5, 9, 8, 7, 1}, false, 0, kErrorGenFailure, 7},
      {"time runs out after two families", 1, kMute, CardAnsweringIn(2).FamiliesInTime(2), {4, 3, 1}, false, 1,
       kMute, 2},
      {"no time at all: nothing switched", 1, kMute, CardAnsweringIn(2).FamiliesInTime(0), {}, false, 1, kMute, 0},
  };
  for (const Case& c : cases) {
    const SearchRun run = RunSearch(c.family, c.firstPowerOn, c.reader);
    EXPECT_EQ(run.switches, c.switches) << c.what;
    EXPECT_EQ(run.outcome.found, c.found) << c.what;
    EXPECT_EQ(run.outcome.family, c.familyAfter) << c.what;
    EXPECT_EQ(run.outcome.powerOn, c.powerOn) << c.what;
    EXPECT_EQ(run.outcome.familiesTried, c.tried) << c.what;
    EXPECT_EQ(run.powerOns, c.tried) << c.what << ": one power-on a family switched to";
  }
}

// The search order holds every family with cards that answer power-on, once.
TEST(StorageFamilySearch, TheOrderHoldsEachFamilyWithAnAtrOnce) {
  std::set<std::uint8_t> seen(kFamilySearchOrder.begin(), kFamilySearchOrder.end());
  EXPECT_EQ(seen.size(), kFamilySearchOrder.size());
  EXPECT_EQ(kFamilySearchOrder.front(), kStorageCardTypeProcessor);
  EXPECT_EQ(seen.count(kStorageCardTypeInphone), 0u);
  for (std::uint8_t cardType = wire::kCardTypeFirst; cardType <= wire::kCardTypeLast; ++cardType) {
    if (cardType != kStorageCardTypeInphone) {
      EXPECT_EQ(seen.count(cardType), 1u) << int{cardType};
    }
  }
}

// The channel routines on the emulated reader. A pinned card stays in the
// slot across family switches, as a real card does, and is mute outside its
// own family.
class StorageFamilyOnChannel : public EmulatorTest {
 protected:
  // The channel is the process-wide one: no family known, whatever an
  // earlier test in this process left.
  void SetUp() override {
    State().storage = StorageSelection{};
    State().storage.removalsSeen = State().slot.Snapshot().removals;
  }
  // The reader in the processor family with a pinned card of `kind`.
  void StartWithMuteCard(emulator::CardKind kind) {
    StartReader();
    reader().PinCard(true);
    reader().SelectCard(kind);
    ASSERT_EQ(reader().CardFamily(), kStorageCardTypeProcessor);
  }
  Result Storage(const Bytes& command, Bytes& answer) {
    answer.assign(kStorageMaxResponse, 0);
    std::uint32_t length = 0;
    const Result result = TransmitStorageCommand(State(), fd(), command, answer, length);
    answer.resize(result == kSuccess ? length : 0);
    return result;
  }
  Result Escape(const Bytes& request, Bytes& answer, std::size_t capacity = 64) {
    answer.assign(capacity, 0);
    std::uint32_t length = 0;
    const Result result = ProgramReaderEscape(State(), fd(), request, answer, length);
    answer.resize(result == kSuccess ? length : 0);
    return result;
  }
  std::size_t SwitchesSince(std::size_t skip) const {
    std::size_t switches = 0;
    for (const Bytes& frame : RequestsSince(skip)) {
      if (frame.size() > 11 && frame[0] == 0x6B && frame[10] == wire::kVendorRequestType &&
          frame[11] == static_cast<std::uint8_t>(wire::RequestCode::kSwitchCardMode)) {
        ++switches;
      }
    }
    return switches;
  }
};

const Bytes kSle4442Atr = {0x3B, 0x04, 0xA2, 0x13, 0x10, 0x91};
const Bytes kReadFour = {0xFF, 0xB0, 0x00, 0x00, 0x04};

TEST_F(StorageFamilyOnChannel, AMuteSle4442IsFoundAndItsFamilyKept) {
  StartWithMuteCard(emulator::CardKind::kSle4442);
  std::uint8_t status = 0;
  ASSERT_EQ(PowerOnFindingFamily(State(), fd(), status), kSuccess);
  const AtrSnapshot atr = State().atr.Snapshot();
  EXPECT_EQ(Bytes(atr.Atr().begin(), atr.Atr().end()), kSle4442Atr);
  EXPECT_EQ(reader().CardFamily(), kStorageCardTypeSle4442);
  EXPECT_EQ(State().storage.cardType, kStorageCardTypeSle4442);
  Bytes answer;
  ASSERT_EQ(Storage(kReadFour, answer), kSuccess);
  EXPECT_EQ(answer, (Bytes{0xA2, 0x13, 0x10, 0x91, 0x90, 0x00})) << "no SELECT CARD TYPE needed";

  // Powered again in the family found: the card answers at once.
  const std::size_t before = RequestCount();
  ASSERT_EQ(PowerOnFindingFamily(State(), fd(), status), kSuccess);
  EXPECT_EQ(RequestsSince(before).size(), 1u);
}

TEST_F(StorageFamilyOnChannel, AnEmptySlotIsNotSearched) {
  StartWithMuteCard(emulator::CardKind::kSle4442);
  reader().RemoveCard();
  const std::size_t before = RequestCount();
  std::uint8_t status = 0;
  EXPECT_EQ(PowerOnVerdictOf(PowerOnFindingFamily(State(), fd(), status)), PowerOnVerdict::kAbsent);
  EXPECT_EQ(SwitchesSince(before), 0u);
  EXPECT_EQ(reader().CardFamily(), kStorageCardTypeProcessor);
  EXPECT_EQ(State().storage.cardType, 0) << "still not known";
}

TEST_F(StorageFamilyOnChannel, AProgramsFamilySwitchIsRecorded) {
  StartWithMuteCard(emulator::CardKind::kSle4442);
  Bytes answer;
  ASSERT_EQ(Storage(kReadFour, answer), kSuccess);
  EXPECT_EQ(answer, (Bytes{0x6E, 0x00})) << "no family known yet";

  ASSERT_EQ(Escape(SwitchRequest(kStorageCardTypeSle4442), answer), kSuccess);
  EXPECT_EQ(answer, Bytes{kOk});
  EXPECT_EQ(State().storage.cardType, kStorageCardTypeSle4442);
  ASSERT_EQ(Storage(kReadFour, answer), kSuccess);
  EXPECT_EQ(answer, (Bytes{0xA2, 0x13, 0x10, 0x91, 0x90, 0x00}));

  // A switch the reader refuses changes nothing.
  ASSERT_EQ(Escape(SwitchRequest(kStorageCardTypeSle4442, 1), answer), kSuccess);
  EXPECT_EQ(answer, Bytes{kBadParameter});
  EXPECT_EQ(State().storage.cardType, kStorageCardTypeSle4442);

  // The caller's buffer too small for the answer: the reader switched all
  // the same, and the record says so.
  ASSERT_EQ(Escape(SwitchRequest(kStorageCardTypeProcessor), answer, 0), kCallerBufferTooSmall);
  EXPECT_EQ(reader().CardFamily(), kStorageCardTypeProcessor);
  EXPECT_EQ(State().storage.cardType, kStorageCardTypeProcessor);
  ASSERT_EQ(Storage(kReadFour, answer), kSuccess);
  EXPECT_EQ(answer, (Bytes{0x6E, 0x00})) << "the processor family has no storage commands";

  // Other escape requests pass as they did.
  const Bytes firmwareVersion = {0x40, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00};
  ASSERT_EQ(Escape(firmwareVersion, answer), kSuccess);
  EXPECT_EQ(answer.size(), 9u);
  EXPECT_EQ(State().storage.cardType, kStorageCardTypeProcessor);
}

TEST_F(StorageFamilyOnChannel, ARemovalForgetsTheAt24cChipAndKeepsTheFamily) {
  emulator::Options options;
  options.card = emulator::CardKind::kAt24c16;
  options.monitor = true;
  // Powered first: the family switch of SELECT CARD TYPE then leaves it
  // unpowered, which the slot view takes for a new card; the chip size is
  // given after that, for the card in the slot.
  StartWithPoweredCard(options);
  Bytes answer;
  ASSERT_EQ(Storage({0xFF, 0xA4, 0x00, 0x00, 0x02, 0x02, kAt24c16Chip}, answer), kSuccess);
  EXPECT_EQ(answer, (Bytes{0x90, 0x00}));
  ASSERT_EQ(Storage({0xFF, 0xB0, 0x07, 0xFE, 0x02}, answer), kSuccess);
  EXPECT_EQ(answer, (Bytes{0xFF, 0xFF, 0x90, 0x00})) << "an AT24C16's last bytes";
  ASSERT_EQ(Storage({0xFF, 0xB0, 0x07, 0xFE, 0x02}, answer), kSuccess);
  EXPECT_EQ(answer, (Bytes{0xFF, 0xFF, 0x90, 0x00})) << "no removal: the chip stays";

  reader().RemoveCard();
  reader().InsertCard();
  // The channel learns of the removal from the reader's notification.
  std::atomic<bool> stop{false};
  ASSERT_EQ(WaitForSlotChange(State(), fd(), 2000, stop), SlotEvent::kRemoved);
  ASSERT_EQ(Storage({0xFF, 0xB0, 0x07, 0xFE, 0x02}, answer), kSuccess);
  EXPECT_EQ(answer, (Bytes{0x6B, 0x00})) << "the chip size went with the card: AT24C02 again";
  EXPECT_EQ(State().storage.cardType, kStorageCardTypeAt24c) << "the reader stays in its family";
  EXPECT_EQ(reader().CardFamily(), kStorageCardTypeAt24c);
  ASSERT_EQ(Storage({0xFF, 0xB0, 0x00, 0xFE, 0x02}, answer), kSuccess);
  EXPECT_EQ(answer.size(), 4u);
  EXPECT_EQ(answer[2], 0x90);
}

}  // namespace
}  // namespace bridge
