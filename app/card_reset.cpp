#include "app/card_reset.h"

#include <algorithm>
#include <array>

#include "app/pcsc_codes.h"
#include "dialogs/text_conversions.h"

namespace quillon {
namespace {

using Word = std::array<std::uint8_t, pcsc::kAttributeSize>;

// PC/SC passes 32-bit values as DWORDs in the host's order, little-endian here.
Word ToWord(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Only the bytes the call reported are taken; the rest count as zero.
std::uint32_t FromWord(const Word& word, DWORD length) {
  std::uint32_t value = 0;
  const std::size_t count = std::min<std::size_t>(length, word.size());
  for (std::size_t i = 0; i < count; ++i) value |= static_cast<std::uint32_t>(word[i]) << (8 * i);
  return value;
}

LONG ReadWordAttribute(PcscApi& pcsc, SCARDHANDLE card, DWORD attribute, std::uint32_t& value) {
  Word word{};
  DWORD length = 0;
  const LONG result = pcsc.GetAttrib(card, attribute, word, length);
  value = result == SCARD_S_SUCCESS ? FromWord(word, length) : 0;
  return result;
}

}  // namespace

std::string ProtocolText(DWORD protocol) {
  switch (protocol & pcsc::kProtocolMask) {
    case SCARD_PROTOCOL_T0:
      return "T0";
    case SCARD_PROTOCOL_T1:
      return "T1";
    case SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1:
      return "T0&T1";
    default:
      return {};
  }
}

LONG PowerCycleCard(PcscApi& pcsc, SCARDHANDLE card, std::vector<std::uint8_t>& atr) {
  atr.clear();
  DWORD returned = 0;
  LONG result = pcsc.Control(card, pcsc::kIoctlSmartcardPower, ToWord(pcsc::kPowerDown), {}, returned);
  if (result != SCARD_S_SUCCESS) return result;
  std::array<std::uint8_t, pcsc::kAtrBufferSize> buffer{};
  result = pcsc.Control(card, pcsc::kIoctlSmartcardPower, ToWord(pcsc::kColdReset), buffer, returned);
  if (result != SCARD_S_SUCCESS) return result;
  // A count beyond the buffer is the library's fault; never read past it.
  const std::size_t count = std::min<std::size_t>(returned, buffer.size());
  atr.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
  return SCARD_S_SUCCESS;
}

LONG ReadOrSelectProtocol(PcscApi& pcsc, SCARDHANDLE card, DWORD& protocol) {
  std::uint32_t current = 0;
  LONG result = ReadWordAttribute(pcsc, card, SCARD_ATTR_CURRENT_PROTOCOL_TYPE, current);
  if (result != SCARD_S_SUCCESS) return result;
  protocol = current & pcsc::kProtocolMask;
  if (protocol != 0) return SCARD_S_SUCCESS;

  std::uint32_t supported = 0;
  result = ReadWordAttribute(pcsc, card, SCARD_ATTR_PROTOCOL_TYPES, supported);
  if (result != SCARD_S_SUCCESS) return result;
  Word selected{};
  DWORD returned = 0;
  result =
      pcsc.Control(card, pcsc::kIoctlSmartcardSetProtocol, ToWord(supported & pcsc::kProtocolMask), selected, returned);
  if (result != SCARD_S_SUCCESS) return result;
  protocol = FromWord(selected, returned) & pcsc::kProtocolMask;
  return SCARD_S_SUCCESS;
}

LONG ResetAndReadAtr(PcscApi& pcsc, SCARDHANDLE card, std::string& atrText, std::string& protocolText,
                     DWORD* protocol) {
  std::vector<std::uint8_t> atr;
  if (PowerCycleCard(pcsc, card, atr) != SCARD_S_SUCCESS) return SCARD_F_UNKNOWN_ERROR;
  atrText = dialogs::BytesToHexText(atr);
  // Starts from the stored value so that a failed first read leaves it as it
  // was; a current protocol read before a failing selection is stored.
  DWORD selected = *protocol;
  const LONG result = ReadOrSelectProtocol(pcsc, card, selected);
  *protocol = selected;
  if (result != SCARD_S_SUCCESS) return SCARD_F_UNKNOWN_ERROR;
  if (selected != 0) protocolText = ProtocolText(selected);
  return SCARD_S_SUCCESS;
}

}  // namespace quillon
