// Port numbers to devices: section "PORTS" of the settings file maps "COM<n>"
// to a device path ("COM1=/dev/pts/7"); without such a key port n is the n-th
// built-in serial port, /dev/ttyS<n-1>.
#include <string>

#include "bridge/core/settings.h"
#include "platform/profile_file.h"

namespace bridge {
namespace {

constexpr char kPortKeyPrefix[] = "COM";
constexpr char kBuiltInPortPrefix[] = "/dev/ttyS";

}  // namespace

std::string PortDevicePath(std::uint8_t comNumber) {
  const std::filesystem::path file = SettingsFilePath();
  if (!file.empty()) {
    const auto device = platform::ReadProfileString(file, kPortsSection, kPortKeyPrefix + std::to_string(comNumber));
    if (device && !device->empty()) return *device;
  }
  if (comNumber == 0) return {};
  return kBuiltInPortPrefix + std::to_string(comNumber - 1);
}

}  // namespace bridge
