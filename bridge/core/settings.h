// The bridge settings file "VORELINK.INI" in the current directory.
//
// Section "SETTING" holds five decimal keys, always written in the order
// "ComNumber", "BaudRate", "bBaudSel", "MonitorCard", "TimeOut". Section
// "PORTS" maps a port number to a device: "COM1=/dev/pts/7"; a port without
// such a key is /dev/ttyS<n-1>. The settings are not cached: each connect
// loads the file again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "bridge/core/result_codes.h"

namespace bridge {

struct BridgeSettings {
  std::uint32_t BaudRate = 38400;  // host line speed in bit/s
  std::uint8_t bBaudSel = 3;       // reader speed code: 0 = 4800, 1 = 9600, 2 = 19200, 3 = 38400 bit/s
  std::uint8_t ComNumber = 1;      // serial port number
  std::uint8_t MonitorCard = 0;    // 0: no card-change notifications, otherwise on and slot monitor started
  std::uint32_t TimeOut = 20000;   // poll limit for answer bytes, in milliseconds
};

inline constexpr char kSettingsFileName[] = "VORELINK.INI";
inline constexpr char kSettingsSection[] = "SETTING";
inline constexpr char kPortsSection[] = "PORTS";

// <current directory>/VORELINK.INI; empty when the current directory cannot
// be read.
std::filesystem::path SettingsFilePath();

// Fills `settings` from the file, creating an empty file when none exists.
// Returns 0, or kSettingsFileUnavailable (2) when the file cannot be opened
// for reading and writing. Then every field has its default, except that the
// values of a file that exists but is read-only are still read from it, so
// that the save that follows a connect writes them back rather than defaults.
// The 8-bit fields keep the low 8 bits of their keys.
Result LoadBridgeSettings(BridgeSettings& settings);

// bBaudSel in bits 0-7, ComNumber in bits 8-15, MonitorCard in bits 16-23.
std::uint32_t PackSettingsBytes(const BridgeSettings& settings);

// Makes the file writable and writes the five keys in their fixed order.
// Returns 0, or kSettingsFileUnavailable (2), writing nothing, when the file
// is missing or cannot be made writable or opened. Results of the individual
// key writes are not examined.
Result SaveBridgeSettings(std::uint32_t baudRate, std::uint32_t packedBytes, std::uint32_t timeOut);

// The device of port `comNumber`: the "COM<n>" key of section "PORTS" of the
// settings file, otherwise /dev/ttyS<n-1> (port 0 has no default device and
// gives an empty path, which no open accepts).
std::string PortDevicePath(std::uint8_t comNumber);

}  // namespace bridge
