// The reader's one slot: which card is in it, the reader's card-family mode,
// and whether the card is powered.
//
// The slot holds one card at a time. A card keeps its memory while it is
// removed and inserted, powered off and on, and across card-family switches;
// choosing a kind (Select) brings a fresh card of that kind. A card-family switch makes the slot
// present that family's card (the card the test chose for the family, or the
// family's default), unless the card is pinned: a pinned card stays, and when
// its family is not the reader's mode it is mute. Not thread-safe: the
// reader's lock guards it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "emulator/card_kind.h"
#include "emulator/card_model.h"
#include "emulator/ccid_codes.h"

namespace emulator {

class Slot {
 public:
  Slot(CardKind kind, bool inserted);

  // Each returns the notification state (ccid::kSlotInserted/kSlotRemoved)
  // for every change of presence, in order.
  std::vector<std::uint8_t> Insert();
  std::vector<std::uint8_t> Remove();
  // A fresh card of this kind (kNone: no card), inserted and unpowered; the
  // slot's earlier card of that kind is gone.
  std::vector<std::uint8_t> Select(CardKind kind);
  void Pin(bool pinned) { pinned_ = pinned; }

  // Reader mode switch (card type 1..9). No notification: the slot presents
  // the family's card as if it had been there.
  void SwitchFamily(std::uint8_t cardType);
  std::uint8_t Family() const { return family_; }

  bool Present() const { return inserted_ && !empty_ && kind_ != CardKind::kNone; }
  // Present, but not answering in the reader's mode.
  bool Mute() const { return Present() && CardTypeOf(kind_) != family_; }
  bool Powered() const { return powered_; }
  CardKind Kind() const { return Present() ? kind_ : CardKind::kNone; }
  ccid::CardStatus Status() const;

  // Power-on: the card (when present and not mute), reset; null otherwise.
  CardModel* PowerOn();
  void PowerOff() { powered_ = false; }
  // The powered card; null when none is powered.
  CardModel* PoweredCard();
  // The card in the slot when it answers in the reader's mode, powered or not.
  CardModel* PresentCard();
  // The slot's card of this kind, in the slot or not (made on first use);
  // null for kNone.
  CardModel* CardOfKind(CardKind kind) { return kind == CardKind::kNone ? nullptr : Model(kind); }
  // How many fresh cards of this kind Select has brought: while it stays the
  // same, CardOfKind(kind) is the same card.
  std::uint32_t FreshCards(CardKind kind) const;

 private:
  CardModel* Model(CardKind kind);

  CardKind kind_;
  bool inserted_;
  bool empty_ = false;  // the test chose "no card": no family switch brings one
  bool pinned_ = false;
  bool powered_ = false;
  std::uint8_t family_ = kCardTypeProcessor;
  std::array<CardKind, kCardTypeLast + 1> chosen_{};       // the card each family's switch brings in
  std::map<CardKind, std::unique_ptr<CardModel>> models_;  // one card of each kind, kept across switches
  std::map<CardKind, std::uint32_t> freshCards_;           // Select's count of each kind
};

}  // namespace emulator
