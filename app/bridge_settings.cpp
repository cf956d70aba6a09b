/*
 * Reads and writes the five bridge keys of the settings file, in a given directory or in the
 * process's current one. Loading presets the port, line speed and speed code, then reads every key
 * through the profile calls, each key falling back to its default. Saving makes the file writable
 * and opens it before writing each key as decimal text. An empty directory gives kCannotOpen
 * without touching any file.
 */
#include "app/bridge_settings.h"

#include <fstream>
#include <string>
#include <system_error>

#include "platform/current_directory.h"
#include "platform/profile_file.h"

namespace quillon {
namespace {

// A missing key yields defaultValue; the callers narrow the signed result to the width of the
// field.
std::int32_t ReadKey(const std::filesystem::path& file, const char* key, std::int32_t defaultValue) {
  return platform::ReadProfileInt(file, kSettingsSection, key, defaultValue);
}

// The file keeps integers in "%d" form; unsigned fields travel through their
// signed 32-bit image, as the bridge reads them back.
void WriteKey(const std::filesystem::path& file, const char* key, std::int32_t value) {
  platform::WriteProfileString(file, kSettingsSection, key, std::to_string(value));
}

void ReadAllKeys(const std::filesystem::path& file, BridgeSettings& settings) {
  // Narrowing keeps the low bits: a stored 257 gives ComNumber 1, and a stored -1 gives BaudRate
  // 4294967295.
  settings.ComNumber = static_cast<std::uint8_t>(ReadKey(file, kKeyComNumber, kDefaultComNumber));
  settings.BaudRate = static_cast<std::uint32_t>(ReadKey(file, kKeyBaudRate, kDefaultBaudRate));
  settings.bBaudSel = static_cast<std::uint8_t>(ReadKey(file, kKeyBaudSel, kDefaultBaudSel));
  settings.MonitorCard = static_cast<std::uint8_t>(ReadKey(file, kKeyMonitorCard, kDefaultMonitorCard));
  settings.TimeOut = static_cast<std::uint32_t>(ReadKey(file, kKeyTimeOut, kDefaultTimeOut));
}

bool IsReadableFile(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return false;
  std::ifstream stream(file);
  return stream.good();
}

}  // namespace

std::filesystem::path SettingsFilePath(const std::filesystem::path& directory) {
  if (directory.empty()) return {};
  return directory / kSettingsFileName;
}

SettingsResult LoadSerialSettings(BridgeSettings& settings, const std::filesystem::path& directory) {
  // MonitorCard and TimeOut are not preset, so they keep the caller's values when the directory is
  // empty or no keys are read.
  settings.ComNumber = kDefaultComNumber;
  settings.BaudRate = kDefaultBaudRate;
  settings.bBaudSel = kDefaultBaudSel;
  const std::filesystem::path file = SettingsFilePath(directory);
  if (file.empty()) return SettingsResult::kCannotOpen;
  // When the profile cannot be opened, keys are still read from a regular file that an input
  // stream can open; the result stays kCannotOpen either way.
  if (!platform::OpenProfileAlways(file)) {
    if (IsReadableFile(file)) ReadAllKeys(file, settings);
    return SettingsResult::kCannotOpen;
  }
  ReadAllKeys(file, settings);
  return SettingsResult::kOk;
}

SettingsResult LoadSerialSettings(BridgeSettings& settings) {
  return LoadSerialSettings(settings, platform::CurrentDirectory());
}

SettingsResult SaveSerialSettings(BridgeSettings settings, const std::filesystem::path& directory) {
  const std::filesystem::path file = SettingsFilePath(directory);
  if (file.empty()) return SettingsResult::kCannotOpen;
  if (!platform::MakeProfileWritable(file)) return SettingsResult::kCannotOpen;
  if (!platform::OpenProfileAlways(file)) return SettingsResult::kCannotOpen;
  WriteKey(file, kKeyComNumber, settings.ComNumber);
  WriteKey(file, kKeyBaudRate, static_cast<std::int32_t>(settings.BaudRate));
  WriteKey(file, kKeyBaudSel, settings.bBaudSel);
  WriteKey(file, kKeyMonitorCard, settings.MonitorCard);
  WriteKey(file, kKeyTimeOut, static_cast<std::int32_t>(settings.TimeOut));
  return SettingsResult::kOk;
}

SettingsResult SaveSerialSettings(BridgeSettings settings) {
  return SaveSerialSettings(settings, platform::CurrentDirectory());
}

}  // namespace quillon
