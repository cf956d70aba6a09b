#include "app/card_reset.h"

#include <cstdint>
#include <vector>

#include "dialogs/text_conversions.h"

namespace quillon {

LONG ResetAndReadAtr(pcsc::PcscApi& pcsc, SCARDHANDLE card, std::string& atrText, std::string& protocolText,
                     DWORD* protocol) {
  std::vector<std::uint8_t> atr;
  if (pcsc::PowerCycleCard(pcsc, card, atr) != SCARD_S_SUCCESS) return SCARD_F_UNKNOWN_ERROR;
  atrText = dialogs::BytesToHexText(atr);
  // Starts from the stored value so that a failed first read leaves it as it
  // was; a current protocol read before a failing selection is stored.
  DWORD selected = *protocol;
  const LONG result = pcsc::ReadOrSelectProtocol(pcsc, card, selected);
  *protocol = selected;
  if (result != SCARD_S_SUCCESS) return SCARD_F_UNKNOWN_ERROR;
  if (selected != 0) protocolText = pcsc::ProtocolText(selected);
  return SCARD_S_SUCCESS;
}

}  // namespace quillon
