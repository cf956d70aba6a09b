#include "dialogs/inphone_reset.h"

namespace dialogs::inphone {

LONG SendReset(SCARDHANDLE card, pcsc::PcscApi& pcsc) {
  // The answer is not used, but the reader may send one: give it room.
  std::array<std::uint8_t, kResetOutputSize> output{};
  DWORD returned = 0;
  return pcsc.Control(card, kResetControlCode, kResetInput, output, returned);
}

}  // namespace dialogs::inphone
