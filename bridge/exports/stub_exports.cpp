// The PC/SC names the bridge answers without doing anything: transactions
// (one caller, one card), and the card database and reader group queries of
// a resource manager it does not have.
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

}  // namespace
}  // namespace bridge::exports

using bridge::exports::NotSupported3;
using bridge::exports::NotSupported4;
using bridge::exports::NotSupported6;

// Accepted: requests are already serialised by the bridge. Returns
// SCARD_S_SUCCESS.
VORELINK_EXPORT LONG SCardBeginTransaction(SCARDHANDLE /*hCard*/) {
  return SCARD_S_SUCCESS;
}

// Accepted; dwDisposition is not examined. Returns SCARD_S_SUCCESS.
VORELINK_EXPORT LONG SCardEndTransaction(SCARDHANDLE /*hCard*/, DWORD /*dwDisposition*/) {
  return SCARD_S_SUCCESS;
}

// Reader groups are not kept. Returns SCARD_E_UNEXPECTED, writing nothing.
VORELINK_EXPORT LONG SCardListReaderGroups(SCARDCONTEXT /*hContext*/, LPSTR /*mszGroups*/, LPDWORD /*pcchGroups*/) {
  return NotSupported3();
}

// As SCardListReaderGroups.
VORELINK_EXPORT LONG SCardListReaderGroupsA(SCARDCONTEXT /*hContext*/, LPSTR /*mszGroups*/, LPDWORD /*pcchGroups*/) {
  return NotSupported3();
}

// As SCardListReaderGroups.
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
