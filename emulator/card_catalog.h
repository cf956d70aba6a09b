// The catalogue of card kinds: their names, their card family and how to make
// one. Each card family added to the emulator adds its rows here.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "emulator/card_kind.h"
#include "emulator/card_model.h"

namespace emulator {

// A new card of this kind; null for kNone.
std::unique_ptr<CardModel> MakeCard(CardKind kind);
// The escape request codes each card family serves (code, card type). The
// reader hands such a request to the slot's card when it is of that family.
struct FamilyRequestRoute {
  std::uint8_t code;
  std::uint8_t cardType;
};
std::span<const FamilyRequestRoute> FamilyRequestRoutes();

// The card a switch to a card family brings into the slot when the test has
// chosen none for that family; kNone for families without emulated cards.
CardKind DefaultCardOfFamily(std::uint8_t cardType);

}  // namespace emulator
