// The AT24C dialog's Write and Read, without widgets: each runs inside one
// PC/SC transaction and returns the text of the response box.
#pragma once

#include <winscard.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cardlib/entry_point_table.h"
#include "pcsc/pcsc_api.h"

namespace dialogs::at24c {

inline constexpr std::size_t kBufferSize = 300;
// Bytes one Write passes on; the data text's bytes after these are dropped.
inline constexpr std::uint32_t kMaxWriteCount = 256;
// The two-wire device address of the EEPROM.
inline constexpr std::uint8_t kDeviceAddress = 0x50;
// Set in the start address when "Double" is checked: two address bytes.
inline constexpr std::uint32_t kTwoAddressBytes = 0x8000;

struct CardAccess {
  SCARDHANDLE card = 0;
  const cardlib::EntryPointTable& commands;
  pcsc::PcscApi& pcsc;
};

// The start address as the library takes it.
std::uint32_t StartAddress(std::uint32_t typed, bool doubleChecked);

// The success text: header, rule and the dump of the bytes read.
std::string ReadSuccessText(std::span<const std::uint8_t> bytes);

// Write: the data text's bytes (at most 256 of them) to `startAddress`, then
// read back; the EEPROM text the dialog shows.
std::string Write(const CardAccess& access, std::uint32_t startAddress, std::uint32_t pageSize,
                  std::string_view dataText);
// Read: `length` bytes from `startAddress` (a length above the 300-byte
// buffer asks for 300).
std::string Read(const CardAccess& access, std::uint32_t startAddress, std::uint32_t length);

}  // namespace dialogs::at24c
