// The bridge's own exported names that pcsc-lite's headers do not declare.
#pragma once

#include <winscard.h>

#include "bridge/exports/pcsc_abi.h"

extern "C" {
// Writes a version text of exactly the given length with no terminating zero. The context tests
// show lengths 4 and 7 accepted and only the low 8 bits of the length counted.
LONG SCardGetDllVersion(DWORD length, LPBYTE version);
LONG SCardListReadersA(SCARDCONTEXT hContext, LPCSTR mszGroups, LPSTR mszReaders, LPDWORD pcchReaders);
// The W spellings take char16_t strings, so each unit is 16 bits whatever the width of wchar_t on
// the platform.
LONG SCardListReadersW(SCARDCONTEXT hContext, const char16_t* mszGroups, char16_t* mszReaders, LPDWORD pcchReaders);
// In direct share mode this A spelling leaves *pdwActiveProtocol unwritten, unlike the plain
// SCardConnect, as the connect tests check.
LONG SCardConnectA(SCARDCONTEXT hContext, LPCSTR szReader, DWORD dwShareMode, DWORD dwPreferredProtocols,
                   LPSCARDHANDLE phCard, LPDWORD pdwActiveProtocol);
LONG SCardConnectW(SCARDCONTEXT hContext, const char16_t* szReader, DWORD dwShareMode, DWORD dwPreferredProtocols,
                   LPSCARDHANDLE phCard, LPDWORD pdwActiveProtocol);
// Reports its state as a single flag such as SCARD_POWERED, SCARD_PRESENT or SCARD_ABSENT, without
// the event counter the plain SCardStatus puts in the high 16 bits.
LONG SCardStatusA(SCARDHANDLE hCard, LPSTR szReaderName, LPDWORD pcchReaderLen, LPDWORD pdwState, LPDWORD pdwProtocol,
                  LPBYTE pbAtr, LPDWORD pcbAtrLen);
LONG SCardGetStatusChangeA(SCARDCONTEXT hContext, DWORD dwTimeout, SCARD_READERSTATE* rgReaderStates, DWORD cReaders);
// The wide reader-state record comes from the bridge's own ABI header.
LONG SCardGetStatusChangeW(SCARDCONTEXT hContext, DWORD dwTimeout, bridge::exports::ReaderStateW* rgReaderStates,
                           DWORD cReaders);
// This name and those after it answer SCARD_E_UNEXPECTED without writing their output arguments,
// as the context tests check.
LONG SCardGetProviderIdA(SCARDCONTEXT hContext, LPCSTR szCard, void* pguidProviderId);
LONG SCardListReaderGroupsA(SCARDCONTEXT hContext, LPSTR mszGroups, LPDWORD pcchGroups);
LONG SCardListReaderGroupsW(SCARDCONTEXT hContext, char16_t* mszGroups, LPDWORD pcchGroups);
LONG SCardListCardsA(SCARDCONTEXT hContext, LPCBYTE pbAtr, const void* rgquidInterfaces, DWORD cguidInterfaceCount,
                     LPSTR mszCards, LPDWORD pcchCards);
LONG SCardListCardsW(SCARDCONTEXT hContext, LPCBYTE pbAtr, const void* rgquidInterfaces, DWORD cguidInterfaceCount,
                     char16_t* mszCards, LPDWORD pcchCards);
LONG SCardListInterfacesA(SCARDCONTEXT hContext, LPCSTR szCard, void* pguidInterfaces, LPDWORD pcguidInterfaces);
LONG SCardLocateCardsA(SCARDCONTEXT hContext, LPCSTR mszCards, SCARD_READERSTATE* rgReaderStates, DWORD cReaders);
LONG SCardLocateCardsW(SCARDCONTEXT hContext, const char16_t* mszCards, bridge::exports::ReaderStateW* rgReaderStates,
                       DWORD cReaders);
LONG SCardGetCardTypeProviderNameW(SCARDCONTEXT hContext, const char16_t* szCardName, DWORD dwProviderId,
                                   char16_t* szProvider, LPDWORD pcchProvider);
}
