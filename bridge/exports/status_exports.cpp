// SCardStatus and its A name.
#include <cstdint>
#include <span>

#include "bridge/core/bridge_state.h"
#include "bridge/exports/caller_buffer.h"
#include "bridge/exports/connection_check.h"
#include "bridge/exports/guarded_call.h"
#include "bridge/exports/pcsc_abi.h"
#include "bridge/exports/reader_name.h"

namespace bridge::exports {
namespace {

// The first failure of several deliveries is the one reported.
LONG Keep(LONG sofar, LONG next) {
  return sofar != SCARD_S_SUCCESS ? sofar : next;
}

// An ATR this long at least is a powered card's.
constexpr std::uint8_t kPoweredAtrLength = 2;
// Where the event counter sits in a state word.
constexpr unsigned kEventCounterShift = 16;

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

// pcsc-lite's state bits for the bridge's card state and ATR state.
DWORD StateBits(std::uint32_t cardState, const AtrSnapshot& atr) {
  if (cardState != kCardPresent) return SCARD_ABSENT;
  if (atr.atrLength < kPoweredAtrLength) return SCARD_PRESENT;
  // A protocol is in force once the reader's parameters were read.
  const DWORD protocolBit = atr.currentProtocol != kProtocolNone ? SCARD_SPECIFIC : SCARD_NEGOTIABLE;
  return SCARD_PRESENT | SCARD_POWERED | protocolBit;
}

LONG LinuxStatus(SCARDHANDLE hCard, LPSTR szReaderName, LPDWORD pcchReaderLen, LPDWORD pdwState, LPDWORD pdwProtocol,
                 LPBYTE pbAtr, LPDWORD pcbAtrLen) {
  const LONG connection = CheckConnection(hCard);
  if (connection != SCARD_S_SUCCESS) return connection;
  LONG result = SCARD_S_SUCCESS;
  if (pcchReaderLen != nullptr) {
    const auto* name = reinterpret_cast<const std::uint8_t*>(kReaderName.data());
    result = DeliverAnswer(std::span(name, kReaderNameLength), szReaderName, pcchReaderLen, Allocation::Allowed);
  }
  BridgeState& state = State();
  const std::uint32_t cardState = state.cardState.load();
  const AtrSnapshot atr = state.atr.Snapshot();
  const bool powered = cardState == kCardPresent && atr.atrLength != 0;
  if (pdwState != nullptr) {
    *pdwState = (static_cast<DWORD>(state.slot.Snapshot().events) << kEventCounterShift) | StateBits(cardState, atr);
  }
  if (pdwProtocol != nullptr) *pdwProtocol = powered ? atr.currentProtocol : SCARD_PROTOCOL_UNDEFINED;
  if (pcbAtrLen != nullptr) {
    const std::span<const std::uint8_t> bytes = powered ? atr.Atr() : std::span<const std::uint8_t>{};
    result = Keep(result, DeliverAnswer(bytes, pbAtr, pcbAtrLen, Allocation::Allowed));
  }
  return result;
}

}  // namespace
}  // namespace bridge::exports

// Reports the connection's reader and card, as pcsc-lite does. *pdwState
// holds pcsc-lite's state bits (SCARD_ABSENT; SCARD_PRESENT; SCARD_PRESENT |
// SCARD_POWERED | SCARD_SPECIFIC for a powered card whose protocol is read,
// SCARD_NEGOTIABLE in place of SCARD_SPECIFIC before that) in its lower 16
// bits and the slot's event counter (one step per card insertion or removal
// the bridge learned) in its upper 16 bits. *pdwProtocol and *pcbAtrLen are
// always written: the protocol and ATR of a powered card, otherwise
// SCARD_PROTOCOL_UNDEFINED and 0. *pcchReaderLen (when given) receives 36 and
// szReaderName the name when it fits. A null buffer asks for the length only;
// SCARD_AUTOALLOCATE hands out a block freed with SCardFreeMemory. Over a
// connection that holds the card (shared or exclusive) the reader is asked
// when no slot monitor runs, so that a removal is learned. Returns
// SCARD_S_SUCCESS; SCARD_W_REMOVED_CARD, nothing written, when the card was
// removed or swapped since the connection was made (until SCardReconnect);
// SCARD_E_INVALID_HANDLE for a number that is no open connection;
// SCARD_E_INSUFFICIENT_BUFFER with the needed length when the name or the ATR
// does not fit (nothing written past the buffer).
VORELINK_EXPORT LONG SCardStatus(SCARDHANDLE hCard, LPSTR szReaderName, LPDWORD pcchReaderLen, LPDWORD pdwState,
                                 LPDWORD pdwProtocol, LPBYTE pbAtr, LPDWORD pcbAtrLen) {
  return bridge::exports::Guarded([&] {
    return bridge::exports::LinuxStatus(hCard, szReaderName, pcchReaderLen, pdwState, pdwProtocol, pbAtr, pcbAtrLen);
  });
}

// The A name: reports the reader and the bridge's card state; the card handle
// is not examined. *pcchReaderLen (when given) receives 36, the name's length with
// its zero, and szReaderName the name when it fits. *pdwState: SCARD_ABSENT,
// SCARD_PRESENT, or SCARD_POWERED for a powered card with an ATR of 2 bytes or
// more, whose ATR then goes to pbAtr (length in *pcbAtrLen) and protocol to
// *pdwProtocol. A null buffer asks for the length only; SCARD_AUTOALLOCATE in
// a length hands out a block freed with SCardFreeMemory. Returns
// SCARD_S_SUCCESS, or SCARD_E_INSUFFICIENT_BUFFER with the needed length when
// the name or the ATR does not fit (nothing written past the buffer).
VORELINK_EXPORT LONG SCardStatusA(SCARDHANDLE /*hCard*/, LPSTR szReaderName, LPDWORD pcchReaderLen, LPDWORD pdwState,
                                  LPDWORD pdwProtocol, LPBYTE pbAtr, LPDWORD pcbAtrLen) {
  return bridge::exports::Guarded(
      [&] { return bridge::exports::Status(szReaderName, pcchReaderLen, pdwState, pdwProtocol, pbAtr, pcbAtrLen); });
}
