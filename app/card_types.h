// The nine card types of the main dialog and the one card button each enables.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quillon {

struct CardTypeEntry {
  std::uint8_t cardType;  // value handed to the reader's card-mode switch: list index + 1
  std::string_view listText;
  int buttonId;
};

inline constexpr std::uint8_t kNoCardType = 0;

// In card-type order, which is also the order in which the buttons' states are set.
extern const std::array<CardTypeEntry, 9> kCardTypes;

struct CardButtonState {
  int buttonId;
  bool enabled;
};

// EnableCardButtons' table: for card types 1 to 9 exactly that type's button is
// enabled; for 0 (or anything else) all nine are disabled.
std::array<CardButtonState, 9> CardButtonStates(std::uint8_t cardType);

// The card type of a card-type list selection (index + 1, low 8 bits; none = 0).
std::uint8_t CardTypeOfSelection(int selectedIndex);

}  // namespace quillon
