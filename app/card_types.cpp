/*
 * Holds the card-type table and derives, from a selected card type, whether each card button is
 * enabled.
 */
#include "app/card_types.h"

#include "app/templates/main_template.h"

namespace quillon {

const std::array<CardTypeEntry, 9> kCardTypes{{
    {1, "Asynchronous card", main_ids::kApduButton},
    {2, "AT24C card", main_ids::kAt24cButton},
    {3, "SLE4418/28", main_ids::kSle4428Button},
    {4, "SLE4432/42", main_ids::kSle4442Button},
    {5, "AT88SC card", main_ids::kAt88scButton},
    {6, "INPHONE card", main_ids::kInPhoneButton},
    {7, "AT45D041 card", main_ids::kAt45d041Button},
    {8, "SLE6636", main_ids::kSle6636Button},
    {9, "AT88SC102", main_ids::kAt88sc102Button},
}};

// Example: card type 4 enables only the SLE4432/42 button; type 0 matches no entry, so all nine
// buttons stay disabled.
std::array<CardButtonState, 9> CardButtonStates(std::uint8_t cardType) {
  std::array<CardButtonState, 9> states{};
  for (std::size_t i = 0; i < kCardTypes.size(); ++i) {
    states[i] = {kCardTypes[i].buttonId, kCardTypes[i].cardType == cardType};
  }
  return states;
}

std::uint8_t CardTypeOfSelection(int selectedIndex) {
  // Index -1, meaning no selection, gives 0; index 255 also gives 0, because the sum 256 is cut to
  // 8 bits.
  return static_cast<std::uint8_t>(selectedIndex + 1);
}

}  // namespace quillon
