/*
 * Builds the reader's descriptor-memory read requests, sends them through SCardControl and decodes
 * the answers into vendor id, product id and serial text. ReadReaderIdentity drives the rest: it
 * reads the header, checks the device descriptor, takes both ids, then reads the serial range that
 * the header points to. The helpers read only from the spans they are given and hold no state.
 */
#include "app/reader_identity.h"

#include <algorithm>
#include <cstdio>

#include "app/app_texts.h"

namespace quillon {
namespace {

// The fixed first two bytes of every memory read request.
constexpr std::uint8_t kVendorRequestType = 0x40;
constexpr std::uint8_t kDescriptorMemoryRead = 0xC3;
constexpr std::uint8_t kLowByteMask = 0xFF;

constexpr std::size_t kOffsetSerialStart = 10;
constexpr std::size_t kOffsetSerialEnd = 11;
constexpr std::size_t kOffsetDeviceDescriptor = 19;
constexpr std::array<std::uint8_t, 8> kDeviceDescriptorStart = {0x12, 0x01, 0x10, 0x01, 0x00, 0x00, 0x00, 0x08};
constexpr std::size_t kOffsetVendorId = 27;
constexpr std::size_t kOffsetProductId = 29;
// The characters start after the string descriptor's length and type bytes,
// and the low byte of each UTF-16LE character is kept.
constexpr std::size_t kFirstCharacter = 2;
constexpr std::size_t kCharacterStep = 2;

// Low byte first: bytes 0x34, 0x12 at `offset` give 0x1234.
std::uint16_t LittleEndian16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

}  // namespace

// Offset 0x0128 with length 20 gives 40 C3 28 01 00 00 14 00. Only the low 8 bits of the length
// fit the request.
std::array<std::uint8_t, kMemoryReadRequestSize> MemoryReadRequest(std::uint16_t offset, std::size_t length) {
  return {kVendorRequestType,
          kDescriptorMemoryRead,
          static_cast<std::uint8_t>(offset & kLowByteMask),
          static_cast<std::uint8_t>(offset >> 8),
          0,
          0,
          static_cast<std::uint8_t>(length & kLowByteMask),
          0};
}

bool DeviceDescriptorMatches(std::span<const std::uint8_t> header) {
  // A header shorter than 27 bytes is rejected here rather than read past its end.
  if (header.size() < kOffsetDeviceDescriptor + kDeviceDescriptorStart.size()) return false;
  return std::equal(kDeviceDescriptorStart.begin(), kDeviceDescriptorStart.end(),
                    header.begin() + kOffsetDeviceDescriptor);
}

std::uint16_t VendorIdOf(std::span<const std::uint8_t> header) {
  // A header too short to hold both id bytes yields kUnknownId instead of an out-of-range read.
  return header.size() < kOffsetVendorId + 2 ? kUnknownId : LittleEndian16(header, kOffsetVendorId);
}

std::uint16_t ProductIdOf(std::span<const std::uint8_t> header) {
  return header.size() < kOffsetProductId + 2 ? kUnknownId : LittleEndian16(header, kOffsetProductId);
}

std::string SerialTextOf(std::span<const std::uint8_t> descriptor) {
  std::string text;
  // Only the even bytes from 2 on are visited, so the high byte of each UTF-16LE character is
  // skipped. For example, 08 03 'A' 00 'B' 00 00 00 gives "AB".
  for (std::size_t i = kFirstCharacter; i < descriptor.size(); i += kCharacterStep) {
    // The field shows its text up to the first zero character.
    if (descriptor[i] == 0) break;
    text.push_back(static_cast<char>(descriptor[i]));
  }
  return text;
}

std::string IdText(std::uint16_t id) {
  // Eight bytes hold the four hex digits plus the terminator. snprintf truncates rather than
  // overflows.
  char text[8];
  std::snprintf(text, sizeof text, texts::kIdFormat, static_cast<unsigned>(id));
  return text;
}

LONG ReaderMemoryRead(pcsc::PcscApi& pcsc, SCARDHANDLE card, std::uint16_t offset, std::size_t length,
                      std::span<std::uint8_t> output, DWORD& returned) {
  // Cleared first, so a rejected length reports 0 bytes.
  returned = 0;
  // A 300-byte request, or a 64-byte one into a 32-byte span, returns 255 and sends nothing.
  if (length > kMaxMemoryRead || length > output.size()) return kMemoryReadTooLong;
  const auto request = MemoryReadRequest(offset, length);
  // The span is cut to `length`, so the control call is offered exactly that much room.
  return pcsc.Control(card, kReaderEscapeControlCode, request, output.first(length), returned);
}

bool ReadReaderIdentity(pcsc::PcscApi& pcsc, SCARDHANDLE card, ReaderIdentity& identity) {
  identity = ReaderIdentity{};
  // Both reads share one buffer, as the reader's layout allows: the serial
  // range is read over the header once its values are taken.
  std::array<std::uint8_t, kSerialDescriptorBufferSize> buffer{};
  DWORD returned = 0;
  // The header fills the first 37 bytes of the 128-byte buffer.
  if (ReaderMemoryRead(pcsc, card, 0, kIdentityHeaderLength, buffer, returned) != SCARD_S_SUCCESS) return false;
  if (!DeviceDescriptorMatches(buffer)) return false;
  identity.vendorId = VendorIdOf(buffer);
  identity.productId = ProductIdOf(buffer);

  // Both offsets are copied out now, because the second read overwrites these bytes.
  const std::uint8_t start = buffer[kOffsetSerialStart];
  const std::uint8_t end = buffer[kOffsetSerialEnd];
  if (start > end) return false;
  // A range longer than the buffer is clipped to it.
  const std::size_t length = std::min<std::size_t>(end - start, buffer.size());
  if (ReaderMemoryRead(pcsc, card, start, length, buffer, returned) != SCARD_S_SUCCESS) return false;
  // The text is decoded over `length` bytes, not over the count that the call reported in
  // `returned`.
  identity.serialNumber = SerialTextOf(std::span<const std::uint8_t>(buffer).first(length));
  return true;
}

}  // namespace quillon
