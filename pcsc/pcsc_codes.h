// PC/SC control codes and attributes the application and its card dialogs
// use, by the names the reader's driver model gives them. The control codes
// are fixed numbers of that model, not what pcsc-lite's SCARD_CTL_CODE macro
// would compute.
#pragma once

#include <PCSC/reader.h>
#include <PCSC/winscard.h>

#include <cstddef>
#include <cstdint>

// Missing from pcsc-lite's headers.
#ifndef SCARD_ATTR_PROTOCOL_TYPES
#define SCARD_ATTR_PROTOCOL_TYPES 0x00030120
#endif

namespace pcsc {

inline constexpr DWORD kIoctlSmartcardPower = 0x00310004;
inline constexpr DWORD kIoctlSmartcardSetProtocol = 0x00310030;

// Inputs of kIoctlSmartcardPower.
inline constexpr std::uint32_t kPowerDown = 0;  // SCARD_POWER_DOWN
inline constexpr std::uint32_t kColdReset = 1;  // SCARD_COLD_RESET

// Protocol masks: 1 = T=0, 2 = T=1, 3 = both, 0 = none determined.
inline constexpr DWORD kProtocolMask = 0x3;

inline constexpr std::size_t kAtrBufferSize = 64;
inline constexpr std::size_t kStatusReaderNameSize = 200;
inline constexpr std::size_t kAttributeSize = 4;

}  // namespace pcsc
