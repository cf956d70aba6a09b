/*
 * Builds the reader's 256-byte descriptor memory image and its 8-byte firmware version reply.
 * BuildDescriptorMemory starts from erased bytes and writes a three-byte header, zeroing the rest
 * of the header area. It then places an 18-byte USB device descriptor at offset 19 and a UTF-16LE
 * serial-number string descriptor at offset 64. Its start and end offsets are recorded in bytes 10
 * and 11. BuildFirmwareVersion only packs its arguments, with 16-bit fields low byte first.
 */
#include "emulator/reader_identity.h"

#include <algorithm>

namespace emulator {

namespace {

constexpr std::uint8_t kSignature[] = {0xA5, 0x5A};  // a programmed configuration block
constexpr std::uint8_t kLayoutVersion = 0x01;
constexpr std::uint8_t kStringDescriptorType = 0x03;
constexpr std::uint16_t kDeviceRelease = 0x0100;
constexpr std::uint8_t kManufacturerString = 1;
constexpr std::uint8_t kProductString = 2;
constexpr std::uint8_t kSerialString = 3;
constexpr std::uint8_t kConfigurations = 1;

// Low and High split a 16-bit value into the little-endian byte order that USB descriptors use;
// for 0x1234, Low gives 0x34 and High gives 0x12.
std::uint8_t Low(std::uint16_t v) {
  return static_cast<std::uint8_t>(v & 0xFF);
}
std::uint8_t High(std::uint16_t v) {
  return static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

std::vector<std::uint8_t> BuildDescriptorMemory(std::uint16_t vendorId, std::uint16_t productId,
                                                std::string_view serialNumber) {
  // Bytes after the serial descriptor are never written, so they keep the erased value.
  std::vector<std::uint8_t> memory(kDescriptorMemorySize, kErasedByte);
  memory[0] = kSignature[0];
  memory[1] = kSignature[1];
  memory[2] = kLayoutVersion;
  // Zeroes bytes 3 to 9, between the header and the serial start offset at byte 10.
  std::fill(memory.begin() + 3, memory.begin() + static_cast<std::ptrdiff_t>(kOffsetSerialStart), 0x00);
  // Zeroes bytes 12 to 18, from just past the serial end offset up to the device descriptor.
  std::fill(memory.begin() + static_cast<std::ptrdiff_t>(kOffsetSerialEnd + 1),
            memory.begin() + static_cast<std::ptrdiff_t>(kOffsetDeviceDescriptor), 0x00);

  const std::uint8_t device[kDeviceDescriptorSize] = {0x12,
                                                      0x01,
                                                      0x10,
                                                      0x01,
                                                      0x00,
                                                      0x00,
                                                      0x00,
                                                      0x08,  // length, type, USB 1.10, class 0, packet size 8
                                                      Low(vendorId),
                                                      High(vendorId),
                                                      Low(productId),
                                                      High(productId),
                                                      Low(kDeviceRelease),
                                                      High(kDeviceRelease),
                                                      kManufacturerString,
                                                      kProductString,
                                                      kSerialString,
                                                      kConfigurations};
  std::copy(std::begin(device), std::end(device),
            memory.begin() + static_cast<std::ptrdiff_t>(kOffsetDeviceDescriptor));

  // The count of UTF-16 characters that fit after the two-byte descriptor header: (256 - 64 - 2) /
  // 2 = 95. A longer serial number is cut to 95 characters.
  const std::size_t room = (kDescriptorMemorySize - kSerialDescriptorAt - 2) / 2;
  const std::size_t chars = std::min(serialNumber.size(), room);
  // The descriptor length counts its own two header bytes, so "AB" gives 2 + 2*2 = 6.
  const std::size_t length = 2 + 2 * chars;
  std::size_t at = kSerialDescriptorAt;
  memory[at++] = static_cast<std::uint8_t>(length);
  memory[at++] = kStringDescriptorType;
  for (std::size_t i = 0; i < chars; ++i) {
    // Each ASCII character becomes one UTF-16LE code unit: its byte followed by a zero high byte.
    memory[at++] = static_cast<std::uint8_t>(serialNumber[i]);
    memory[at++] = 0x00;
  }
  memory[kOffsetSerialStart] = static_cast<std::uint8_t>(kSerialDescriptorAt);
  // Stores the exclusive end offset, so a two-character serial gives 64 + 6 = 70.
  memory[kOffsetSerialEnd] = static_cast<std::uint8_t>(kSerialDescriptorAt + length);
  return memory;
}

std::array<std::uint8_t, 8> BuildFirmwareVersion(std::uint16_t vendorId, std::uint16_t year, std::uint8_t month,
                                                 std::uint8_t day, std::array<std::uint8_t, 2> version) {
  return {Low(vendorId), High(vendorId), Low(year), High(year), month, day, version[0], version[1]};
}

}  // namespace emulator
