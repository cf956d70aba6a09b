// SCardGetStatusChange and its A and W names, SCardCancel.
#include <span>

#include "bridge/exports/guarded_call.h"
#include "bridge/exports/pcsc_abi.h"
#include "bridge/exports/status_change.h"

namespace bridge::exports {
namespace {

// The status report of the A and W names sits behind the connection flag,
// which no operation sets (disconnect only clears it), so they answer
// SCARD_E_NO_SMARTCARD at once and write nothing. Programs that wait for
// cards bind SCardGetStatusChange.
LONG StatusReport() {
  return SCARD_E_NO_SMARTCARD;
}

}  // namespace
}  // namespace bridge::exports

// Waits until the state of a named reader differs from the caller's
// dwCurrentState, at most dwTimeout ms (INFINITE: no limit; 0: look once).
// For "RS232_MODE Orvex SmartCard Reader 0", dwEventState carries
// SCARD_STATE_EMPTY, SCARD_STATE_PRESENT (with the ATR in rgbAtr, cbAtr),
// SCARD_STATE_PRESENT|SCARD_STATE_MUTE or SCARD_STATE_UNAVAILABLE, the
// reader's event counter in its upper 16 bits, and SCARD_STATE_CHANGED when it
// differs. "\\?PnP?\Notification" never changes; other names are
// SCARD_STATE_UNKNOWN; records with SCARD_STATE_IGNORE are skipped. The slot
// is followed through the slot monitor when it runs, otherwise by asking the
// reader every 250 ms: over the port a connect holds with a parameters
// request, or, without one, by opening the port as a connect would and
// powering the card to read its ATR. A wait with a time limit other than 0
// keeps that port open with the reader's card-change notifications on until
// it ends and for 2 s more (a connect takes the port over), and, like a wait
// over a monitored connection, looks again as soon as a notification arrives
// (after a removal notification without asking the reader); a wait of 0 ms
// uses that port while it is open and otherwise closes its own again at once. Returns SCARD_S_SUCCESS when a
// record changed, SCARD_E_TIMEOUT, SCARD_E_CANCELLED after SCardCancel, or
// SCARD_E_INVALID_PARAMETER for null records.
VORELINK_EXPORT LONG SCardGetStatusChange(SCARDCONTEXT /*hContext*/, DWORD dwTimeout, SCARD_READERSTATE* rgReaderStates,
                                          DWORD cReaders) {
  return bridge::exports::Guarded([&] {
    if (rgReaderStates == nullptr && cReaders != 0) return SCARD_E_INVALID_PARAMETER;
    return bridge::exports::WaitForStatusChange(dwTimeout, std::span(rgReaderStates, cReaders));
  });
}

// The status report behind the connection flag, which no operation sets:
// returns SCARD_E_NO_SMARTCARD at once, writing nothing and not waiting.
VORELINK_EXPORT LONG SCardGetStatusChangeA(SCARDCONTEXT /*hContext*/, DWORD /*dwTimeout*/,
                                           SCARD_READERSTATE* /*rgReaderStates*/, DWORD /*cReaders*/) {
  return bridge::exports::StatusReport();
}

// As SCardGetStatusChangeA; the records name readers in UTF-16.
VORELINK_EXPORT LONG SCardGetStatusChangeW(SCARDCONTEXT /*hContext*/, DWORD /*dwTimeout*/,
                                           bridge::exports::ReaderStateW* /*rgReaderStates*/, DWORD /*cReaders*/) {
  return bridge::exports::StatusReport();
}

// Ends every SCardGetStatusChange wait in progress, which then returns
// SCARD_E_CANCELLED. The context is not examined. Returns SCARD_S_SUCCESS.
VORELINK_EXPORT LONG SCardCancel(SCARDCONTEXT /*hContext*/) {
  return bridge::exports::Guarded([] {
    bridge::exports::CancelStatusWaits();
    return SCARD_S_SUCCESS;
  });
}
