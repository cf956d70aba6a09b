// The InPhone dialog's one working operation: the reader control request that
// resets an InPhone card.
#pragma once

#include <winscard.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "pcsc/pcsc_api.h"

namespace dialogs::inphone {

inline constexpr DWORD kResetControlCode = 0x207D;
// The 32-bit value 1, little-endian.
inline constexpr std::array<std::uint8_t, 4> kResetInput = {0x01, 0x00, 0x00, 0x00};
inline constexpr std::size_t kResetOutputSize = 64;

// Sends the reset request; returns the PC/SC result (the dialog shows none).
LONG SendReset(SCARDHANDLE card, pcsc::PcscApi& pcsc);

}  // namespace dialogs::inphone
