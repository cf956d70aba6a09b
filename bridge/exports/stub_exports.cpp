// Transactions (one caller, one card: requests are serialised already), the
// reader groups, and the card database queries of a resource manager the
// bridge does not have.
#include <cstdint>
#include <span>

#include "bridge/exports/bridge_ports.h"
#include "bridge/exports/caller_buffer.h"
#include "bridge/exports/connection_check.h"
#include "bridge/exports/context_registry.h"
#include "bridge/exports/guarded_call.h"
#include "bridge/exports/pcsc_abi.h"

namespace bridge::exports {
namespace {

// Shared by the three-argument queries.
LONG NotSupported3() {
  return SCARD_E_UNEXPECTED;
}
// Shared by the four-argument queries.
LONG NotSupported4() {
  return SCARD_E_UNEXPECTED;
}
// Shared by the six-argument queries.
LONG NotSupported6() {
  return SCARD_E_UNEXPECTED;
}

// The one reader group, as a multi-string: the name, its zero and the list's
// closing zero.
constexpr char kDefaultGroups[] = "SCard$DefaultReaders\0";
constexpr std::size_t kDefaultGroupsLength = sizeof kDefaultGroups;  // with the closing zero

LONG ListGroups(SCARDCONTEXT hContext, LPSTR mszGroups, LPDWORD pcchGroups) {
  if (!IsLiveContext(hContext)) return SCARD_E_INVALID_HANDLE;
  if (pcchGroups == nullptr) return SCARD_E_INVALID_PARAMETER;
  const auto* groups = reinterpret_cast<const std::uint8_t*>(kDefaultGroups);
  return DeliverAnswer(std::span(groups, kDefaultGroupsLength), mszGroups, pcchGroups, Allocation::Allowed);
}

}  // namespace
}  // namespace bridge::exports

using bridge::exports::NotSupported3;
using bridge::exports::NotSupported4;
using bridge::exports::NotSupported6;

// Begins a transaction: requests are serialised by the bridge already, so
// nothing is locked. Returns SCARD_S_SUCCESS; SCARD_E_INVALID_HANDLE for a
// number that is no open connection; SCARD_W_REMOVED_CARD when the card of a
// connection that holds one was removed or swapped since it was made (until
// SCardReconnect).
VORELINK_EXPORT LONG SCardBeginTransaction(SCARDHANDLE hCard) {
  return bridge::exports::Guarded([&] { return bridge::exports::CheckConnection(hCard); });
}

// Ends a transaction; dwDisposition is not examined. Returns SCARD_S_SUCCESS,
// or SCARD_E_INVALID_HANDLE for a number that is no open connection.
VORELINK_EXPORT LONG SCardEndTransaction(SCARDHANDLE hCard, DWORD /*dwDisposition*/) {
  return bridge::exports::Guarded(
      [&] { return hCard != 0 && bridge::exports::IsBridgePort(hCard) ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE; });
}

// Lists the reader groups: "SCard$DefaultReaders", as a multi-string of 22
// characters (name, zero, closing zero). A null mszGroups asks for the length
// only; SCARD_AUTOALLOCATE hands out a block freed with SCardFreeMemory.
// Returns SCARD_S_SUCCESS; SCARD_E_INVALID_HANDLE for a context that is not
// live; SCARD_E_INVALID_PARAMETER for a null pcchGroups;
// SCARD_E_INSUFFICIENT_BUFFER with the needed length, nothing written, when
// the buffer is too small.
VORELINK_EXPORT LONG SCardListReaderGroups(SCARDCONTEXT hContext, LPSTR mszGroups, LPDWORD pcchGroups) {
  return bridge::exports::Guarded([&] { return bridge::exports::ListGroups(hContext, mszGroups, pcchGroups); });
}

// Reader groups are not kept under the A and W names. Returns
// SCARD_E_UNEXPECTED, writing nothing.
VORELINK_EXPORT LONG SCardListReaderGroupsA(SCARDCONTEXT /*hContext*/, LPSTR /*mszGroups*/, LPDWORD /*pcchGroups*/) {
  return NotSupported3();
}

// As SCardListReaderGroupsA.
VORELINK_EXPORT LONG SCardListReaderGroupsW(SCARDCONTEXT /*hContext*/, char16_t* /*mszGroups*/,
                                            LPDWORD /*pcchGroups*/) {
  return NotSupported3();
}

// No card database. Returns SCARD_E_UNEXPECTED, writing nothing.
VORELINK_EXPORT LONG SCardGetProviderIdA(SCARDCONTEXT /*hContext*/, LPCSTR /*szCard*/, void* /*pguidProviderId*/) {
  return NotSupported3();
}

// No card database. Returns SCARD_E_UNEXPECTED, writing nothing.
VORELINK_EXPORT LONG SCardListCardsA(SCARDCONTEXT /*hContext*/, LPCBYTE /*pbAtr*/, const void* /*rgquidInterfaces*/,
                                     DWORD /*cguidInterfaceCount*/, LPSTR /*mszCards*/, LPDWORD /*pcchCards*/) {
  return NotSupported6();
}

// As SCardListCardsA.
VORELINK_EXPORT LONG SCardListCardsW(SCARDCONTEXT /*hContext*/, LPCBYTE /*pbAtr*/, const void* /*rgquidInterfaces*/,
                                     DWORD /*cguidInterfaceCount*/, char16_t* /*mszCards*/, LPDWORD /*pcchCards*/) {
  return NotSupported6();
}

// No card database. Returns SCARD_E_UNEXPECTED, writing nothing.
VORELINK_EXPORT LONG SCardListInterfacesA(SCARDCONTEXT /*hContext*/, LPCSTR /*szCard*/, void* /*pguidInterfaces*/,
                                          LPDWORD /*pcguidInterfaces*/) {
  return NotSupported4();
}

// No card database. Returns SCARD_E_UNEXPECTED, writing nothing.
VORELINK_EXPORT LONG SCardLocateCardsA(SCARDCONTEXT /*hContext*/, LPCSTR /*mszCards*/,
                                       SCARD_READERSTATE* /*rgReaderStates*/, DWORD /*cReaders*/) {
  return NotSupported4();
}

// As SCardLocateCardsA.
VORELINK_EXPORT LONG SCardLocateCardsW(SCARDCONTEXT /*hContext*/, const char16_t* /*mszCards*/,
                                       bridge::exports::ReaderStateW* /*rgReaderStates*/, DWORD /*cReaders*/) {
  return NotSupported4();
}

// No card database. Returns SCARD_E_UNEXPECTED, writing nothing.
VORELINK_EXPORT LONG SCardGetCardTypeProviderNameW(SCARDCONTEXT /*hContext*/, const char16_t* /*szCardName*/,
                                                   DWORD /*dwProviderId*/, char16_t* /*szProvider*/,
                                                   LPDWORD /*pcchProvider*/) {
  return SCARD_E_UNEXPECTED;
}
