// The control codes the driver takes (IFDHControl).
#pragma once

#include <cstdint>
#include <span>

#include "ifd/ifd_api.h"
#include "ifd/reader_line.h"

namespace ifd {

// The reader's escape: the control code its card command library uses, and
// the same request by this platform's numbering of code 3500.
inline constexpr DWORD kControlReaderEscape = 0x003136B0;
inline constexpr DWORD kControlReaderEscapeLocal = SCARD_CTL_CODE(3500);
// The control codes of the reader's own platform that Quillon sends to power
// the card and select its protocol.
inline constexpr DWORD kIoctlSmartcardPower = 0x00310004;
inline constexpr DWORD kIoctlSmartcardSetProtocol = 0x00310030;
// Inputs of kIoctlSmartcardPower.
inline constexpr std::uint32_t kPowerDown = 0;  // SCARD_POWER_DOWN; any other value powers the card on

// Runs control code `code` with `input`, writing at most `output.size()`
// bytes and their count to `returned`:
// - the reader's escape: the request goes to the reader, its answer comes
//   back; a family switch the reader carried out is recorded in the
//   channel for the class-FF storage commands (bridge/core/family_switch.h);
// - kIoctlSmartcardPower, input a 32-bit power code: 0 powers the card off
//   (nothing returned), anything else powers it on and returns the ATR;
// - kIoctlSmartcardSetProtocol, input a 32-bit protocol mask: selects T=1
//   when the mask has it, else T=0, and returns the selected protocol as a
//   32-bit value;
// - CM_IOCTL_GET_FEATURE_REQUEST: no features (nothing returned).
// IFD_SUCCESS; IFD_ERROR_INSUFFICIENT_BUFFER when the answer does not fit;
// IFD_COMMUNICATION_ERROR for an input too short; IFD_ERROR_NOT_SUPPORTED for
// any other code; the card's and the line's failures as the service's codes.
RESPONSECODE RunControl(ReaderLine& line, DWORD code, std::span<const std::uint8_t> input,
                        std::span<std::uint8_t> output, DWORD& returned);

}  // namespace ifd
