// The PC/SC interface as the bridge exports it: pcsc-lite's own types and
// codes from <winscard.h>, the names pcsc-lite leaves out, and the UTF-16
// forms of the structures that the W entry points take.
//
// Programs built against pcsc-lite hand these structures across the C ABI, so
// their layout is pinned here: a change of size or offset would corrupt every
// caller silently.
#pragma once

#include <winscard.h>

#include <cstddef>
#include <cstdint>

namespace bridge::exports {

// Marks one exported PC/SC name; everything else in the library is hidden.
#define VORELINK_EXPORT extern "C" __attribute__((visibility("default")))

// Attributes the bridge answers, by their numbers (class in the upper 16 bits,
// tag in the lower): SCARD_ATTR_PROTOCOL_TYPES is missing from pcsc-lite's
// headers, and the header that has the others does not build cleanly as C++.
inline constexpr DWORD kAttrProtocolTypes = 0x00030120;        // SCARD_ATTR_PROTOCOL_TYPES
inline constexpr DWORD kAttrCurrentProtocolType = 0x00080201;  // SCARD_ATTR_CURRENT_PROTOCOL_TYPE
inline constexpr DWORD kAttrAtrString = 0x00090303;            // SCARD_ATTR_ATR_STRING

// Control codes by their numbers; pcsc-lite's SCARD_CTL_CODE macro computes
// other values and is not used for them.
inline constexpr DWORD kControlNoOperationA = 101;
inline constexpr DWORD kControlNoOperationB = 111;
inline constexpr DWORD kIoctlSmartcardPower = 0x00310004;
inline constexpr DWORD kIoctlSmartcardGetAttribute = 0x00310008;
inline constexpr DWORD kIoctlSmartcardTransmit = 0x00310014;
inline constexpr DWORD kIoctlSmartcardSetProtocol = 0x00310030;
inline constexpr DWORD kControlReaderEscape = 0x003136B0;  // the reader's escape, code 3500

// Power codes of IOCTL_SMARTCARD_POWER.
inline constexpr DWORD kPowerDown = 0;  // SCARD_POWER_DOWN

// Protocol mask bit that asks for the card's default parameters.
inline constexpr DWORD kProtocolDefault = 0x80000000;

// The card handle a connect leaves when the port cannot be opened.
inline constexpr SCARDHANDLE kInvalidHandleValue = -1;

// The reader state record with a UTF-16 reader name, as the W entry points
// take it: pcsc-lite's layout with another string type.
struct ReaderStateW {
  const char16_t* szReader;
  void* pvUserData;
  DWORD dwCurrentState;
  DWORD dwEventState;
  DWORD cbAtr;
  unsigned char rgbAtr[MAX_ATR_SIZE];
};

// x86_64 layout of the structures that cross the C ABI.
static_assert(sizeof(LONG) == 8 && sizeof(DWORD) == 8, "pcsc-lite's LONG and DWORD are 64-bit on x86_64");
static_assert(sizeof(SCARDCONTEXT) == 8 && sizeof(SCARDHANDLE) == 8);
static_assert(sizeof(SCARD_IO_REQUEST) == 16, "a protocol-control record is 16 bytes");
static_assert(offsetof(SCARD_IO_REQUEST, dwProtocol) == 0 && offsetof(SCARD_IO_REQUEST, cbPciLength) == 8);
static_assert(sizeof(SCARD_READERSTATE) == 80);
static_assert(offsetof(SCARD_READERSTATE, szReader) == 0 && offsetof(SCARD_READERSTATE, pvUserData) == 8 &&
              offsetof(SCARD_READERSTATE, dwCurrentState) == 16 && offsetof(SCARD_READERSTATE, dwEventState) == 24 &&
              offsetof(SCARD_READERSTATE, cbAtr) == 32 && offsetof(SCARD_READERSTATE, rgbAtr) == 40);
static_assert(sizeof(ReaderStateW) == sizeof(SCARD_READERSTATE));
static_assert(offsetof(ReaderStateW, dwCurrentState) == offsetof(SCARD_READERSTATE, dwCurrentState) &&
              offsetof(ReaderStateW, dwEventState) == offsetof(SCARD_READERSTATE, dwEventState) &&
              offsetof(ReaderStateW, cbAtr) == offsetof(SCARD_READERSTATE, cbAtr) &&
              offsetof(ReaderStateW, rgbAtr) == offsetof(SCARD_READERSTATE, rgbAtr));

}  // namespace bridge::exports
