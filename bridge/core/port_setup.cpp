/*
 * Opens the reader's serial port by COM number, readies it for a connect, and switches or looks up
 * line speeds. OpenReaderPort finds the device through PortDevicePath and leaves `out` closed on
 * any failure. ConfigureReaderPort then purges the line and sets the start speed. SetLineSpeed
 * turns platform failures into Win32 codes through link::TranslateSystemError.
 */
#include "bridge/core/port_setup.h"

#include <array>

#include "bridge/core/link.h"
#include "bridge/core/settings.h"

namespace bridge {
namespace {

constexpr std::array<std::uint32_t, 4> kSpeedCodeRates = {4800, 9600, 19200, 38400};

}  // namespace

Result OpenReaderPort(std::uint8_t comNumber, platform::SerialPort& out) {
  out.Close();
  const std::string device = PortDevicePath(comNumber);
  if (device.empty()) return SCARD_F_INTERNAL_ERROR;
  if (platform::SerialPort::Open(device, out) != 0) {
    out.Close();
    return SCARD_F_INTERNAL_ERROR;
  }
  return kSuccess;
}

Result ConfigureReaderPort(int port) {
  platform::SerialPort view = platform::SerialPort::View(port);
  // Whatever the line held before this connect belongs to no request of ours.
  if (view.Purge() != 0) return SCARD_F_INTERNAL_ERROR;
  if (view.SetSpeed(kStartLineSpeed) != 0) return SCARD_F_INTERNAL_ERROR;
  return kSuccess;
}

Result SetLineSpeed(int port, std::uint32_t bitsPerSecond) {
  platform::SerialPort view = platform::SerialPort::View(port);
  return link::TranslateSystemError(view.SetSpeed(bitsPerSecond));
}

std::uint32_t SpeedCodeRate(std::uint8_t speedCode) {
  // The code indexes the table directly: code 2 gives 19200, and code 4 or higher gives 0.
  return speedCode < kSpeedCodeRates.size() ? kSpeedCodeRates[speedCode] : 0;
}

}  // namespace bridge
