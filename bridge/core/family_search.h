// Finding the card family of a card that is mute in the reader's present
// family, for the reader driver's power-up: a memory card answers only in its
// own family, so without this a program that does not know the reader's
// family switch (pcsc_scan, any pcscd client) never sees its ATR.
//
// The families are tried in kFamilySearchOrder, the reader's present family
// left out (it has just been tried): the processor cards first, the cards
// pcscd is mostly asked about, then the memory families whose cards answer
// power-on with an ATR, the widespread ones first. INPHONE (card type 6) is
// never tried: no ATR of its cards is known here, no storage command serves
// it, and in the emulator a switch to it leaves the slot reading empty,
// which the channel would take for a removal. Each family costs two
// requests (the switch, a power-on, which the exchange sends three times
// when the card stays mute). The first family whose power-on
// answers is kept; when none does, the reader is switched back to the family
// it was in (the processor family when that was not known), and the card
// stays mute. A card that goes, or a reader that stops answering, ends the
// search at once; no family is begun once kFamilySearchBudget has passed.
//
// The drop-in library does not search: its programs (Quillon and the card
// command library) choose the family themselves.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "bridge/core/channel.h"
#include "bridge/core/result_codes.h"
#include "bridge/core/storage_commands.h"

namespace bridge {

inline constexpr std::array<std::uint8_t, 8> kFamilySearchOrder = {
    kStorageCardTypeProcessor,  kStorageCardTypeSle4442,   kStorageCardTypeSle4428, kStorageCardTypeAt24c,
    kStorageCardTypeAt88sc1608, kStorageCardTypeAt88sc102, kStorageCardTypeSle6636, kStorageCardTypeAt45d041,
};

// No family is begun after this much time has passed since the search
// began. Every request of a family has its own answer limit (the channel's
// poll limit), so a search ends at most one family's two requests and the
// switch back after the budget.
inline constexpr std::chrono::milliseconds kFamilySearchBudget{2000};

// What a power-on's result says about the card.
enum class PowerOnVerdict {
  kAnswered,  // an ATR came
  kMute,      // the reader refused with a card in the slot: it does not answer in this family
  kAbsent,    // the reader refused with the slot empty
  kNoAnswer,  // the reader did not answer, or the line failed
};
PowerOnVerdict PowerOnVerdictOf(Result powerOn);

enum class SwitchVerdict {
  kSwitched,  // the reader took the switch
  kRefused,   // the reader answered but refused the family
  kNoAnswer,  // the request failed: whether the reader switched is not known
};

struct SwitchAnswer {
  SwitchVerdict verdict = SwitchVerdict::kSwitched;
  Result result = kSuccess;  // with kNoAnswer: the request's failure
};

// The steps of a search, on a channel or on a scripted reader.
struct FamilySearchSteps {
  std::function<SwitchAnswer(std::uint8_t cardType)> switchFamily;
  std::function<Result()> powerOn;
  // False once the search's time is spent.
  std::function<bool()> inTime;
};

struct FamilySearchOutcome {
  bool found = false;
  // The family the reader is in at the end; 0 when that is not known (a
  // switch that got no answer, or a switch back that failed).
  std::uint8_t family = 0;
  // The result to answer with: the power-on that found the card; the
  // failure that ended the search when the card went (a power-on with the
  // slot empty) or the reader did not answer a request (the switch back
  // included); otherwise the first power-on's (the card stays as mute as it
  // was).
  Result powerOn = kSuccess;
  // Families switched to and powered.
  std::size_t familiesTried = 0;
};

// Runs the search after `firstPowerOn` in the reader's `family` (0: not
// known). Nothing is tried unless `firstPowerOn` found the card mute.
FamilySearchOutcome SearchCardFamily(std::uint8_t family, Result firstPowerOn, const FamilySearchSteps& steps);

// Powers the card on (into the channel's ATR store, as PowerOnIntoAtrStore),
// and when it is mute searches for its family, under the chain lock: the
// family found, or the one the reader is left in, is recorded in the
// channel's storage selection, so the class-FF commands act on it. Returns
// the power-on's result as SearchCardFamily's outcome gives it. Must not be
// called with the chain lock held.
Result PowerOnFindingFamily(Channel& channel, int port, std::uint8_t& status);

}  // namespace bridge
