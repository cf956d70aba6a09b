// Opening and configuring the reader's serial port.
#pragma once

#include <cstdint>

#include "bridge/core/result_codes.h"
#include "platform/serial_port.h"

namespace bridge {

// The speed every connect starts at: the reader is expected at 38400 bit/s.
inline constexpr std::uint32_t kStartLineSpeed = 38400;
inline constexpr std::uint8_t kStartSpeedCode = 3;

// Opens the device of port `comNumber` (PortDevicePath) exclusively, in raw
// mode, on a descriptor of 3 or more. Returns 0 and the open port in `out`,
// or SCARD_F_INTERNAL_ERROR with `out` closed.
Result OpenReaderPort(std::uint8_t comNumber, platform::SerialPort& out);

// Purges both directions and sets kStartLineSpeed with 8 data bits (parity,
// stop bits, flow control as they were). Returns 0 or SCARD_F_INTERNAL_ERROR.
Result ConfigureReaderPort(int port);

// Sets the host side of the line to `bitsPerSecond` with 8 data bits. Returns
// 0, or the failure as a Win32 code (87 for a speed the line does not know,
// 6 for a bad descriptor, 31 otherwise).
Result SetLineSpeed(int port, std::uint32_t bitsPerSecond);

// The reader speed code's rate: 0 = 4800, 1 = 9600, 2 = 19200, 3 = 38400;
// 0 for any other code.
std::uint32_t SpeedCodeRate(std::uint8_t speedCode);

}  // namespace bridge
