// SCardStatus and its A name.
#include <cstdint>
#include <span>

#include "bridge/core/bridge_state.h"
#include "bridge/exports/caller_buffer.h"
#include "bridge/exports/guarded_call.h"
#include "bridge/exports/pcsc_abi.h"
#include "bridge/exports/reader_name.h"

namespace bridge::exports {
namespace {

// The first failure of several deliveries is the one reported.
LONG Keep(LONG sofar, LONG next) {
  return sofar != SCARD_S_SUCCESS ? sofar : next;
}

LONG Status(LPSTR szReaderName, LPDWORD pcchReaderLen, LPDWORD pdwState, LPDWORD pdwProtocol, LPBYTE pbAtr,
            LPDWORD pcbAtrLen) {
  LONG result = SCARD_S_SUCCESS;
  if (pcchReaderLen != nullptr) {
    // The name with its terminating zero.
    const auto* name = reinterpret_cast<const std::uint8_t*>(kReaderName.data());
    result = DeliverAnswer(std::span(name, kReaderNameLength), szReaderName, pcchReaderLen, Allocation::Allowed);
  }
  BridgeState& state = State();
  const std::uint32_t cardState = state.cardState.load();
  if (cardState == kCardAbsent) {
    if (pdwState != nullptr) *pdwState = SCARD_ABSENT;
    return result;
  }
  if (cardState != kCardPresent) return result;
  if (pdwState != nullptr) *pdwState = SCARD_PRESENT;
  const AtrSnapshot atr = state.atr.Snapshot();
  if (atr.atrLength == 0) {
    ClearAtrState();
    return result;
  }
  if (pcbAtrLen != nullptr) result = Keep(result, DeliverAnswer(atr.Atr(), pbAtr, pcbAtrLen, Allocation::Allowed));
  if (pdwProtocol != nullptr) *pdwProtocol = atr.currentProtocol;
  if (atr.atrLength >= 2 && pdwState != nullptr) *pdwState = SCARD_POWERED;
  return result;
}

}  // namespace
}  // namespace bridge::exports

// Reports the reader and the bridge's card state; the card handle is not
// examined. *pcchReaderLen (when given) receives 36, the name's length with
// its zero, and szReaderName the name when it fits. *pdwState: SCARD_ABSENT,
// SCARD_PRESENT, or SCARD_POWERED for a powered card with an ATR of 2 bytes or
// more, whose ATR then goes to pbAtr (length in *pcbAtrLen) and protocol to
// *pdwProtocol. A null buffer asks for the length only; SCARD_AUTOALLOCATE in
// a length hands out a block freed with SCardFreeMemory. Returns
// SCARD_S_SUCCESS, or SCARD_E_INSUFFICIENT_BUFFER with the needed length when
// the name or the ATR does not fit (nothing written past the buffer).
VORELINK_EXPORT LONG SCardStatus(SCARDHANDLE /*hCard*/, LPSTR szReaderName, LPDWORD pcchReaderLen, LPDWORD pdwState,
                                 LPDWORD pdwProtocol, LPBYTE pbAtr, LPDWORD pcbAtrLen) {
  return bridge::exports::Guarded(
      [&] { return bridge::exports::Status(szReaderName, pcchReaderLen, pdwState, pdwProtocol, pbAtr, pcbAtrLen); });
}

// As SCardStatus.
VORELINK_EXPORT LONG SCardStatusA(SCARDHANDLE /*hCard*/, LPSTR szReaderName, LPDWORD pcchReaderLen, LPDWORD pdwState,
                                  LPDWORD pdwProtocol, LPBYTE pbAtr, LPDWORD pcbAtrLen) {
  return bridge::exports::Guarded(
      [&] { return bridge::exports::Status(szReaderName, pcchReaderLen, pdwState, pdwProtocol, pbAtr, pcbAtrLen); });
}
