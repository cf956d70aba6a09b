// The application's side of the bridge settings file "VORELINK.INI".
//
// Quillon always talks PC/SC. When the serial bridge stands in for the PC/SC
// library, the bridge takes its port, line speed and monitoring setting from
// this file at every connect; the application presets its COM-port and
// baud-rate lists from the file and writes it just before it reconnects.
#pragma once

#include <cstdint>
#include <filesystem>

namespace quillon {

// The record of the settings file, shared in meaning with the bridge.
struct BridgeSettings {
  std::uint32_t BaudRate = 0;    // host line speed, bit/s
  std::uint8_t bBaudSel = 0;     // speed code sent to the reader: index in the baud list
  std::uint8_t ComNumber = 0;    // port number, 1 = COM1
  std::uint8_t MonitorCard = 0;  // non-zero: the bridge reports card changes
  std::uint32_t TimeOut = 0;     // the bridge's poll limit, passed through unchanged
  friend bool operator==(const BridgeSettings&, const BridgeSettings&) = default;
};

enum class SettingsResult : std::uint32_t {
  kOk = 0,
  kCannotOpen = 2,  // the file is missing or cannot be opened
};

inline constexpr const char* kSettingsFileName = "VORELINK.INI";
inline constexpr const char* kSettingsSection = "SETTING";
inline constexpr const char* kKeyComNumber = "ComNumber";
inline constexpr const char* kKeyBaudRate = "BaudRate";
inline constexpr const char* kKeyBaudSel = "bBaudSel";
inline constexpr const char* kKeyMonitorCard = "MonitorCard";
inline constexpr const char* kKeyTimeOut = "TimeOut";

// Values the application assumes when the file or a key is missing. The
// application's TimeOut default differs from the bridge's own (20000).
inline constexpr std::uint8_t kDefaultComNumber = 1;
inline constexpr std::uint32_t kDefaultBaudRate = 38400;
inline constexpr std::uint8_t kDefaultBaudSel = 3;
inline constexpr std::uint8_t kDefaultMonitorCard = 0;
inline constexpr std::uint32_t kDefaultTimeOut = 2000;

// "<directory>/VORELINK.INI"; empty when the directory is empty (unreadable).
std::filesystem::path SettingsFilePath(const std::filesystem::path& directory);

// Fills `settings` from the file in `directory`, creating an empty file when
// none exists. The caller clears MonitorCard and TimeOut beforehand.
// kCannotOpen when the file cannot be opened for reading and writing; a file
// that exists and can still be read (a read-only file) then gives its own
// values, so that the next save does not overwrite them with presets.
SettingsResult LoadSerialSettings(BridgeSettings& settings, const std::filesystem::path& directory);
// The same in the process's current directory, where the bridge looks too.
SettingsResult LoadSerialSettings(BridgeSettings& settings);

// Writes the five keys, in the order the bridge writes them, after making the
// file writable. kCannotOpen, and nothing written, when the file is missing or
// cannot be opened.
SettingsResult SaveSerialSettings(BridgeSettings settings, const std::filesystem::path& directory);
SettingsResult SaveSerialSettings(BridgeSettings settings);

}  // namespace quillon
