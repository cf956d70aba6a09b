// SCardGetAttrib and SCardSetAttrib.
#include <cstdint>
#include <span>

#include "bridge/core/bridge_state.h"
#include "bridge/exports/caller_buffer.h"
#include "bridge/exports/guarded_call.h"
#include "bridge/exports/pcsc_abi.h"

namespace bridge::exports {
namespace {

LONG GetAttrib(DWORD dwAttrId, LPBYTE pbAttr, LPDWORD pcbAttrLen) {
  if (pcbAttrLen == nullptr) return SCARD_E_INVALID_PARAMETER;
  const AtrSnapshot atr = State().atr.Snapshot();
  if (atr.atrLength == 0) {
    *pcbAttrLen = 0;
    return SCARD_E_UNEXPECTED;
  }
  // The protocol attributes are one byte each, not a 32-bit value.
  switch (dwAttrId) {
    case kAttrProtocolTypes:
      return DeliverAnswer(std::span(&atr.protocolTypes, 1), pbAttr, pcbAttrLen, Allocation::Allowed);
    case kAttrCurrentProtocolType:
      return DeliverAnswer(std::span(&atr.currentProtocol, 1), pbAttr, pcbAttrLen, Allocation::Allowed);
    case kAttrAtrString:
      // A short buffer keeps this attribute's own code.
      return DeliverAnswer(atr.Atr(), pbAttr, pcbAttrLen, Allocation::Allowed, SCARD_E_UNEXPECTED);
    default:
      return SCARD_E_UNEXPECTED;
  }
}

}  // namespace
}  // namespace bridge::exports

// Reads an attribute of the powered card from the bridge's state; the card
// handle is not examined. SCARD_ATTR_PROTOCOL_TYPES (0x00030120) and
// SCARD_ATTR_CURRENT_PROTOCOL_TYPE (0x00080201): one byte, SCARD_PROTOCOL_T0
// or _T1; SCARD_ATTR_ATR_STRING (0x00090303): the ATR. *pcbAttrLen is the
// capacity on entry and the attribute's length on return; a null pbAttr asks
// for the length only, SCARD_AUTOALLOCATE hands out a block freed with
// SCardFreeMemory. Returns SCARD_S_SUCCESS; SCARD_E_UNEXPECTED when no card is
// powered (*pcbAttrLen 0), for another attribute (nothing written) or, with
// the needed length, when the ATR does not fit; SCARD_E_INSUFFICIENT_BUFFER
// with the needed length when a protocol byte does not fit;
// SCARD_E_INVALID_PARAMETER for a null pcbAttrLen.
VORELINK_EXPORT LONG SCardGetAttrib(SCARDHANDLE /*hCard*/, DWORD dwAttrId, LPBYTE pbAttr, LPDWORD pcbAttrLen) {
  return bridge::exports::Guarded([&] { return bridge::exports::GetAttrib(dwAttrId, pbAttr, pcbAttrLen); });
}

// Accepted and ignored. Returns SCARD_S_SUCCESS.
VORELINK_EXPORT LONG SCardSetAttrib(SCARDHANDLE /*hCard*/, DWORD /*dwAttrId*/, LPCBYTE /*pbAttr*/,
                                    DWORD /*cbAttrLen*/) {
  return SCARD_S_SUCCESS;
}
