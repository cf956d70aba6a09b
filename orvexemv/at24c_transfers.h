// How the AT24C calls put their transfers on the two-wire bus: the device
// address and address bytes of a start address, and a write split into page
// writes. Pure functions, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "orvexemv/escape_frame.h"

namespace orvex::at24c {

// Bit 15 of a start address: two address bytes.
inline constexpr std::uint32_t kTwoByteAddressFlag = 0x8000;
inline constexpr std::uint32_t kTwoByteAddressMask = 0x7FFF;
// One address byte: 8 bits on the bus and 3 block bits in the device address.
inline constexpr std::uint32_t kOneByteAddressMask = 0x7FF;
inline constexpr unsigned kBlockBitsShift = 8;
inline constexpr std::uint8_t kChipSelectMask = 0x07;
// Largest read a call takes (the dialogs' buffers hold 300 bytes).
inline constexpr std::uint32_t kMaxReadLength = 300;
inline constexpr std::uint32_t kMaxWriteCount = 256;
inline constexpr std::uint32_t kMaxPageSize = 256;

struct BusAddress {
  std::uint8_t device = 0;         // 7-bit device address
  std::uint16_t addressBytes = 0;  // as sent, the first one in the high byte when there are two
  std::uint8_t addressCount = 0;   // 1 or 2
};

// The bus form of `startAddress` (bit 15: two address bytes). Empty when the
// device address is not 7 bits, when it has chip-select bits set and
// `keepChipSelect` is false, or when bits the addressing mode has no room for
// are set.
std::optional<BusAddress> ToBusAddress(std::uint8_t deviceAddress, std::uint32_t startAddress, bool keepChipSelect);

// The same address `advance` bytes further on, in the same mode (wrapping in
// the mode's address range).
std::uint32_t AdvanceAddress(std::uint32_t startAddress, std::uint32_t advance);

struct PageWrite {
  std::uint32_t offset = 0;   // into the caller's data
  std::uint32_t address = 0;  // start address, mode bit included
  std::uint32_t count = 0;
};

// `count` bytes from `startAddress` as page writes: the first up to the next
// multiple of `pageSize`, then whole pages. Empty for a count of 0.
std::vector<PageWrite> SplitIntoPages(std::uint32_t startAddress, std::uint32_t count, std::uint32_t pageSize);

// The request header of one bus transaction.
RequestHeader TransferHeader(wire::RequestCode code, const BusAddress& address, std::uint16_t length);

}  // namespace orvex::at24c
