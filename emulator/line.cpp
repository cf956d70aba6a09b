/*
 * Opens a pseudo-terminal pair and keeps both descriptors. The terminal end is put into raw mode
 * at a chosen speed and the master is made non-blocking. HostSpeed reads back the speed the host
 * has set, and GarbleByte models a byte sent at a mismatched speed.
 */
#include "emulator/line.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace emulator {

namespace {

// Only 4800, 9600 and 19200 map to their own constant; any other speed, including 0, sets 38400.
speed_t SpeedConstant(std::uint32_t speed) {
  switch (speed) {
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    default:
      return B38400;
  }
}

// Translates back only the listed rates; any other constant reports 0, which callers read as
// unknown.
std::uint32_t SpeedFromConstant(speed_t constant) {
  switch (constant) {
    case B1200:
      return 1200;
    case B2400:
      return 2400;
    case B4800:
      return 4800;
    case B9600:
      return 9600;
    case B19200:
      return 19200;
    case B38400:
      return 38400;
    case B57600:
      return 57600;
    case B115200:
      return 115200;
    default:
      return 0;
  }
}

}  // namespace

PtyLine::~PtyLine() {
  Close();
}

int PtyLine::Open(std::uint32_t speed) {
  // Closing first lets Open be called again on an open line without leaking the previous pair.
  Close();
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return errno;
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
    // errno is saved before Close because close can overwrite it.
    const int error = errno;
    Close();
    return error;
  }
  char name[128] = {};
  if (ptsname_r(master_, name, sizeof name) != 0) {
    const int error = errno;
    Close();
    return error;
  }
  path_ = name;
  // Holding this descriptor open keeps the terminal end alive while no host has it open.
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) {
    const int error = errno;
    Close();
    return error;
  }
  termios settings{};
  // If the settings cannot be read, the terminal keeps its default mode and Open still succeeds.
  if (tcgetattr(slave_, &settings) == 0) {
    cfmakeraw(&settings);
    cfsetispeed(&settings, SpeedConstant(speed));
    cfsetospeed(&settings, SpeedConstant(speed));
    tcsetattr(slave_, TCSANOW, &settings);
  }
  const int flags = fcntl(master_, F_GETFL);
  // Non-blocking I/O on the master lets the caller poll it without stalling when the host is
  // silent or not reading.
  if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
    const int error = errno;
    Close();
    return error;
  }
  return 0;
}

void PtyLine::Close() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  slave_ = -1;
  master_ = -1;
}

std::uint32_t PtyLine::HostSpeed() const {
  if (master_ < 0) return 0;
  termios settings{};
  if (tcgetattr(master_, &settings) != 0) return 0;
  return SpeedFromConstant(cfgetospeed(&settings));
}

// For example, 0x01 reverses to 0x80, and 0x80 XOR 0xF0 gives 0x70.
std::uint8_t GarbleByte(std::uint8_t byte) {
  std::uint8_t reversed = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (byte & (1u << bit)) reversed = static_cast<std::uint8_t>(reversed | (0x80u >> bit));
  }
  // Reversing the bits gives a pattern symmetric with the byte's own; an XOR
  // with an asymmetric pattern then leaves no byte unchanged.
  constexpr std::uint8_t kAsymmetric = 0xF0;
  return static_cast<std::uint8_t>(reversed ^ kAsymmetric);
}

}  // namespace emulator
