/*
 * Loads and saves the five bridge settings as decimal keys of one section of a profile file in the
 * current directory. LoadBridgeSettings resets the record to its defaults, resolves the path,
 * opens or creates the file and reads each key with the default as fallback. SaveBridgeSettings
 * takes the 8-bit fields as one packed word, as built by PackSettingsBytes, unpacks them and
 * writes each key as text. Both resolve the path again on each call, so a change of current
 * directory between a load and a save moves the file.
 */
#include "bridge/core/settings.h"

#include <string>
#include <system_error>

#include "platform/current_directory.h"
#include "platform/profile_file.h"

namespace bridge {
namespace {

constexpr char kKeyComNumber[] = "ComNumber";
constexpr char kKeyBaudRate[] = "BaudRate";
constexpr char kKeyBaudSel[] = "bBaudSel";
constexpr char kKeyMonitorCard[] = "MonitorCard";
constexpr char kKeyTimeOut[] = "TimeOut";

// Bit positions of the packed word; SaveBridgeSettings unpacks with the same shifts, so the two
// sides must change together.
constexpr int kPackedBaudSelShift = 0;
constexpr int kPackedComNumberShift = 8;
constexpr int kPackedMonitorCardShift = 16;
constexpr std::uint32_t kByteMask = 0xFF;

// Truncates rather than range-checks: a stored value of 257 (0x101) reads as 1.
std::uint8_t LowByte(std::int32_t value) {
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & kByteMask);
}

std::int32_t ReadKey(const std::filesystem::path& file, const char* key, std::uint32_t defaultValue) {
  return platform::ReadProfileInt(file, kSettingsSection, key, static_cast<std::int32_t>(defaultValue));
}

void ReadAllKeys(const std::filesystem::path& file, BridgeSettings& settings) {
  // The fallbacks come from a fresh record, so a missing key yields the struct's own initializer.
  const BridgeSettings defaults;
  settings.ComNumber = LowByte(ReadKey(file, kKeyComNumber, defaults.ComNumber));
  settings.BaudRate = static_cast<std::uint32_t>(ReadKey(file, kKeyBaudRate, defaults.BaudRate));
  settings.bBaudSel = LowByte(ReadKey(file, kKeyBaudSel, defaults.bBaudSel));
  settings.MonitorCard = LowByte(ReadKey(file, kKeyMonitorCard, defaults.MonitorCard));
  settings.TimeOut = static_cast<std::uint32_t>(ReadKey(file, kKeyTimeOut, defaults.TimeOut));
}

// "%d" of a 32-bit value: a value with the top bit set is written negative,
// and reads back as the same 32 bits.
std::string Decimal(std::uint32_t value) {
  return std::to_string(static_cast<std::int32_t>(value));
}

}  // namespace

std::filesystem::path SettingsFilePath() {
  const std::filesystem::path directory = platform::CurrentDirectory();
  if (directory.empty()) return {};
  return directory / kSettingsFileName;
}

Result LoadBridgeSettings(BridgeSettings& settings) {
  // Reset first, so that every failure return leaves the defaults in place.
  settings = BridgeSettings{};
  const std::filesystem::path file = SettingsFilePath();
  if (file.empty()) return kSettingsFileUnavailable;
  if (!platform::OpenProfileAlways(file)) {
    // A read-only file still says what its owner wants: its values are used
    // (and written back by the save that follows) rather than defaults.
    std::error_code error;
    // The error_code overload keeps a failing status check from throwing; a missing file is then
    // simply not read.
    if (std::filesystem::is_regular_file(file, error)) ReadAllKeys(file, settings);
    return kSettingsFileUnavailable;
  }
  ReadAllKeys(file, settings);
  return kSuccess;
}

std::uint32_t PackSettingsBytes(const BridgeSettings& settings) {
  // With the defaults (bBaudSel 3, ComNumber 1, MonitorCard 0) the word is 0x00000103.
  return (static_cast<std::uint32_t>(settings.bBaudSel) << kPackedBaudSelShift) |
         (static_cast<std::uint32_t>(settings.ComNumber) << kPackedComNumberShift) |
         (static_cast<std::uint32_t>(settings.MonitorCard) << kPackedMonitorCardShift);
}

Result SaveBridgeSettings(std::uint32_t baudRate, std::uint32_t packedBytes, std::uint32_t timeOut) {
  const std::filesystem::path file = SettingsFilePath();
  if (file.empty()) return kSettingsFileUnavailable;
  // Made writable before the open, so that a read-only file, which LoadBridgeSettings could not
  // open, can be opened here.
  if (!platform::MakeProfileWritable(file)) return kSettingsFileUnavailable;
  if (!platform::OpenProfileAlways(file)) return kSettingsFileUnavailable;

  const std::uint32_t baudSel = (packedBytes >> kPackedBaudSelShift) & kByteMask;
  const std::uint32_t comNumber = (packedBytes >> kPackedComNumberShift) & kByteMask;
  const std::uint32_t monitorCard = (packedBytes >> kPackedMonitorCardShift) & kByteMask;
  // The order is part of the file's form; the writes' results are not examined.
  platform::WriteProfileString(file, kSettingsSection, kKeyComNumber, Decimal(comNumber));
  platform::WriteProfileString(file, kSettingsSection, kKeyBaudRate, Decimal(baudRate));
  platform::WriteProfileString(file, kSettingsSection, kKeyBaudSel, Decimal(baudSel));
  platform::WriteProfileString(file, kSettingsSection, kKeyMonitorCard, Decimal(monitorCard));
  platform::WriteProfileString(file, kSettingsSection, kKeyTimeOut, Decimal(timeOut));
  return kSuccess;
}

}  // namespace bridge
