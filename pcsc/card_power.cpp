/*
 * Controls card power and finds the card's protocol through whichever PcscApi the caller passes.
 * Values cross that interface as four-byte words built by ToWord and read by FromWord.
 * PowerCycleCard runs PowerDownCard and then ColdResetCard, stopping at the first failure.
 * ReadOrSelectProtocol asks for the supported protocols and a set-protocol control only when no
 * current protocol is reported. No state is kept between calls.
 */
#include "pcsc/card_power.h"

#include <algorithm>
#include <array>

#include "pcsc/pcsc_codes.h"

namespace pcsc {
namespace {

using Word = std::array<std::uint8_t, kAttributeSize>;

// PC/SC passes 32-bit values as DWORDs in the host's order, little-endian here.
Word ToWord(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Only the bytes the call reported are taken; the rest count as zero.
std::uint32_t FromWord(const Word& word, DWORD length) {
  // For example, a reported length of 2 with bytes 0x03, 0x01 gives 0x0103; a length above 4 is
  // clamped to the word's size.
  std::uint32_t value = 0;
  const std::size_t count = std::min<std::size_t>(length, word.size());
  for (std::size_t i = 0; i < count; ++i) value |= static_cast<std::uint32_t>(word[i]) << (8 * i);
  return value;
}

LONG ReadWordAttribute(PcscApi& pcsc, SCARDHANDLE card, DWORD attribute, std::uint32_t& value) {
  Word word{};
  // The 0 here is not the capacity: SystemPcsc::GetAttrib replaces it with the word's size before
  // the call.
  DWORD length = 0;
  const LONG result = pcsc.GetAttrib(card, attribute, word, length);
  // On failure the value is forced to 0, so callers never see stale bytes.
  value = result == SCARD_S_SUCCESS ? FromWord(word, length) : 0;
  return result;
}

LONG Failed(LONG result, ProtocolStep step, ProtocolStep* failedStep) {
  if (failedStep != nullptr) *failedStep = step;
  return result;
}

}  // namespace

std::string ProtocolText(DWORD protocol) {
  // Bits above the mask are dropped, so 7 reads as 3 and gives "T0&T1", and a value with neither
  // low bit set gives an empty string.
  switch (protocol & kProtocolMask) {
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

LONG PowerDownCard(PcscApi& pcsc, SCARDHANDLE card) {
  DWORD returned = 0;
  return pcsc.Control(card, kIoctlSmartcardPower, ToWord(kPowerDown), {}, returned);
}

LONG ColdResetCard(PcscApi& pcsc, SCARDHANDLE card, std::vector<std::uint8_t>& atr) {
  // The ATR is emptied first, so any failure leaves it empty.
  atr.clear();
  DWORD returned = 0;
  std::array<std::uint8_t, kAtrBufferSize> buffer{};
  const LONG result = pcsc.Control(card, kIoctlSmartcardPower, ToWord(kColdReset), buffer, returned);
  if (result != SCARD_S_SUCCESS) return result;
  // A count beyond the buffer is the library's fault; never read past it.
  const std::size_t count = std::min<std::size_t>(returned, buffer.size());
  atr.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
  return SCARD_S_SUCCESS;
}

LONG PowerCycleCard(PcscApi& pcsc, SCARDHANDLE card, std::vector<std::uint8_t>& atr) {
  atr.clear();
  const LONG result = PowerDownCard(pcsc, card);
  if (result != SCARD_S_SUCCESS) return result;
  return ColdResetCard(pcsc, card, atr);
}

LONG ReadOrSelectProtocol(PcscApi& pcsc, SCARDHANDLE card, DWORD& protocol, ProtocolStep* failedStep) {
  std::uint32_t current = 0;
  LONG result = ReadWordAttribute(pcsc, card, SCARD_ATTR_CURRENT_PROTOCOL_TYPE, current);
  if (result != SCARD_S_SUCCESS) return Failed(result, ProtocolStep::kCurrentProtocol, failedStep);
  protocol = current & kProtocolMask;
  if (protocol != 0) return SCARD_S_SUCCESS;

  std::uint32_t supported = 0;
  result = ReadWordAttribute(pcsc, card, SCARD_ATTR_PROTOCOL_TYPES, supported);
  if (result != SCARD_S_SUCCESS) return Failed(result, ProtocolStep::kProtocolTypes, failedStep);
  Word selected{};
  DWORD returned = 0;
  result = pcsc.Control(card, kIoctlSmartcardSetProtocol, ToWord(supported & kProtocolMask), selected, returned);
  if (result != SCARD_S_SUCCESS) return Failed(result, ProtocolStep::kSelectProtocol, failedStep);
  // If the reader returns fewer than four bytes, the missing high bytes count as zero; a result of
  // 0 is still reported as success.
  protocol = FromWord(selected, returned) & kProtocolMask;
  return SCARD_S_SUCCESS;
}

}  // namespace pcsc
