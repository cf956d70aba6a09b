/*
 * Tracks the reader's one slot: which card kind it shows, whether that card is inserted and
 * powered, and which card family the reader is in. Card objects live in models_, one per kind,
 * made on first use by Model; Select replaces one with a fresh card and counts it in freshCards_.
 * Insert, Remove and Select report presence changes as notification codes.
 */
#include "emulator/slot.h"

#include "emulator/card_catalog.h"

namespace emulator {

Slot::Slot(CardKind kind, bool inserted) : kind_(kind), inserted_(inserted), empty_(kind == CardKind::kNone) {
  // Every family starts on its default card; a kind that has a family then becomes its family's
  // choice and sets the reader's mode.
  for (std::uint8_t type = kCardTypeFirst; type <= kCardTypeLast; ++type) chosen_[type] = DefaultCardOfFamily(type);
  if (const std::uint8_t type = CardTypeOf(kind)) chosen_[type] = kind;
  if (const std::uint8_t type = CardTypeOf(kind)) family_ = type;
}

std::vector<std::uint8_t> Slot::Insert() {
  if (inserted_) return {};
  inserted_ = true;
  powered_ = false;
  // Inserting into an empty slot changes no presence, so nothing is reported.
  return Present() ? std::vector<std::uint8_t>{ccid::kSlotInserted} : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> Slot::Remove() {
  if (!inserted_) return {};
  // Presence is read before inserted_ is cleared, since afterwards Present is always false.
  const bool wasPresent = Present();
  inserted_ = false;
  powered_ = false;
  return wasPresent ? std::vector<std::uint8_t>{ccid::kSlotRemoved} : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> Slot::Select(CardKind kind) {
  std::vector<std::uint8_t> changes;
  if (Present()) changes.push_back(ccid::kSlotRemoved);
  // For kNone, kind_ keeps the old kind but empty_ makes Present false.
  empty_ = kind == CardKind::kNone;
  if (!empty_) {
    kind_ = kind;
    // Replaces any earlier card of this kind, so that card's memory is lost.
    models_[kind] = MakeCard(kind);
    ++freshCards_[kind];
  }
  inserted_ = true;
  powered_ = false;
  if (const std::uint8_t type = CardTypeOf(kind)) chosen_[type] = kind;
  if (Present()) changes.push_back(ccid::kSlotInserted);
  return changes;
}

void Slot::SwitchFamily(std::uint8_t cardType) {
  if (cardType < kCardTypeFirst || cardType > kCardTypeLast) return;
  family_ = cardType;
  powered_ = false;
  // A pinned card stays in place and turns mute when its family differs from the new mode.
  if (!pinned_) kind_ = chosen_[cardType];
}

ccid::CardStatus Slot::Status() const {
  if (!Present()) return ccid::CardStatus::kAbsent;
  return powered_ ? ccid::CardStatus::kActive : ccid::CardStatus::kInactive;
}

CardModel* Slot::PowerOn() {
  // Cleared first so that every failed power-on leaves the slot unpowered.
  powered_ = false;
  if (!Present() || Mute()) return nullptr;
  CardModel* card = Model(kind_);
  if (!card) return nullptr;
  card->Reset();
  powered_ = true;
  return card;
}

CardModel* Slot::PoweredCard() {
  return powered_ ? Model(kind_) : nullptr;
}

CardModel* Slot::PresentCard() {
  return Present() && !Mute() ? Model(kind_) : nullptr;
}

std::uint32_t Slot::FreshCards(CardKind kind) const {
  const auto it = freshCards_.find(kind);
  return it == freshCards_.end() ? 0 : it->second;
}

CardModel* Slot::Model(CardKind kind) {
  auto it = models_.find(kind);
  if (it == models_.end()) it = models_.emplace(kind, MakeCard(kind)).first;
  return it->second.get();
}

}  // namespace emulator
