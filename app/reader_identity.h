// The reader's USB identity (vendor id, product id, serial number), read from
// its descriptor memory with the reader's own escape request, as "Get Reader
// Info" shows it.
//
// Descriptor memory as the application reads it:
//   10      start offset of the serial-number string descriptor
//   11      its end offset (exclusive)
//   19..26  12 01 10 01 00 00 00 08, the start of a USB 1.10 device descriptor
//   27..28  vendor id, low byte first
//   29..30  product id, low byte first
// The string descriptor is a length byte, a type byte and UTF-16LE
// characters, of which the low bytes are kept.
#pragma once

#include <PCSC/winscard.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "pcsc/pcsc_api.h"

namespace quillon {

// SCARD_CTL_CODE(3500) of the reader's driver model (not pcsc-lite's macro).
inline constexpr DWORD kReaderEscapeControlCode = 0x003136B0;
inline constexpr std::size_t kMemoryReadRequestSize = 8;
// Longest read ReaderMemoryRead sends, and what it returns for a longer one.
inline constexpr std::size_t kMaxMemoryRead = 256;
inline constexpr LONG kMemoryReadTooLong = 255;
// The first read: everything up to the end of the product id.
inline constexpr std::size_t kIdentityHeaderLength = 37;
// The buffer the serial-number string descriptor is read into.
inline constexpr std::size_t kSerialDescriptorBufferSize = 128;
// Ids shown when the identity cannot be read.
inline constexpr std::uint16_t kUnknownId = 0xFFFF;

struct ReaderIdentity {
  std::uint16_t vendorId = kUnknownId;
  std::uint16_t productId = kUnknownId;
  std::string serialNumber;
};

// The 8-byte descriptor memory read request: 0x40, 0xC3, offset (low byte
// first), 0, 0, the low 8 bits of `length`, 0.
std::array<std::uint8_t, kMemoryReadRequestSize> MemoryReadRequest(std::uint16_t offset, std::size_t length);

// True when bytes 19..26 of `header` (at least 27 bytes) are the expected
// device-descriptor start.
bool DeviceDescriptorMatches(std::span<const std::uint8_t> header);

// Vendor and product id from `header` (at least 31 bytes).
std::uint16_t VendorIdOf(std::span<const std::uint8_t> header);
std::uint16_t ProductIdOf(std::span<const std::uint8_t> header);

// The serial-number text of a string descriptor: bytes 2, 4, 6 ... of
// `descriptor`, one character each.
std::string SerialTextOf(std::span<const std::uint8_t> descriptor);

// An id as its field shows it: "%04X".
std::string IdText(std::uint16_t id);

// Reads `length` bytes of descriptor memory from `offset` into `output` with
// SCardControl(kReaderEscapeControlCode); `returned` gets the count the call
// reported. Returns the SCardControl status; a length over 256, or over
// output.size(), returns kMemoryReadTooLong without sending anything.
LONG ReaderMemoryRead(pcsc::PcscApi& pcsc, SCARDHANDLE card, std::uint16_t offset, std::size_t length,
                      std::span<std::uint8_t> output, DWORD& returned);

// Reads the identity into `identity` (reset to FFFF, FFFF and no serial
// first). Returns true on success, false when a read fails, the device
// descriptor does not match (ids stay FFFF) or the serial range is reversed
// (the ids read stay). A serial range longer than its 128-byte buffer is
// clipped to it.
bool ReadReaderIdentity(pcsc::PcscApi& pcsc, SCARDHANDLE card, ReaderIdentity& identity);

}  // namespace quillon
