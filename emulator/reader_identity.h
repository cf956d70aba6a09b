// What the reader keeps about itself: the descriptor memory (its USB device
// descriptor and serial-number string descriptor) and the firmware version.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace emulator {

// Descriptor memory layout.
inline constexpr std::size_t kDescriptorMemorySize = 256;
inline constexpr std::size_t kOffsetSerialStart = 10;  // start of the serial-number string descriptor
inline constexpr std::size_t kOffsetSerialEnd = 11;    // its end (exclusive)
inline constexpr std::size_t kOffsetDeviceDescriptor = 19;
inline constexpr std::size_t kDeviceDescriptorSize = 18;
inline constexpr std::size_t kOffsetVendorId = 27;  // inside the device descriptor, low byte first
inline constexpr std::size_t kOffsetProductId = 29;
inline constexpr std::size_t kSerialDescriptorAt = 64;
inline constexpr std::uint8_t kErasedByte = 0xFF;

// Builds the descriptor memory. The serial number is ASCII; its UTF-16LE
// string descriptor must fit the memory (the caller bounds its length).
std::vector<std::uint8_t> BuildDescriptorMemory(std::uint16_t vendorId, std::uint16_t productId,
                                                std::string_view serialNumber);

// The 8-byte firmware version reply: vendor id and year low byte first, then
// month, day and the two version bytes.
std::array<std::uint8_t, 8> BuildFirmwareVersion(std::uint16_t vendorId, std::uint16_t year, std::uint8_t month,
                                                 std::uint8_t day, std::array<std::uint8_t, 2> version);

}  // namespace emulator
