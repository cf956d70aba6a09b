// Intel HEX text for tests: records with a right (or a chosen wrong)
// checksum, lines ended CR LF unless asked otherwise.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quillon::testing_hex {

inline constexpr std::uint8_t kData = 0x00;
inline constexpr std::uint8_t kEnd = 0x01;
inline constexpr std::uint8_t kExtendedSegment = 0x02;
inline constexpr std::uint8_t kExtendedLinear = 0x04;

// One record line. `checksumDelta` is added to the right checksum (0: right).
inline std::string Record(std::uint16_t address, const std::vector<std::uint8_t>& data, std::uint8_t type = kData,
                          const char* lineEnd = "\r\n", int checksumDelta = 0) {
  std::string line = ":";
  char pair[3];
  unsigned sum = 0;
  auto add = [&](std::uint8_t byte) {
    std::snprintf(pair, sizeof pair, "%02X", byte);
    line += pair;
    sum += byte;
  };
  add(static_cast<std::uint8_t>(data.size()));
  add(static_cast<std::uint8_t>(address >> 8));
  add(static_cast<std::uint8_t>(address & 0xFF));
  add(type);
  for (std::uint8_t byte : data) add(byte);
  const auto checksum = static_cast<std::uint8_t>(0x100 - (sum & 0xFF) + checksumDelta);
  std::snprintf(pair, sizeof pair, "%02X", checksum);
  line += pair;
  return line + lineEnd;
}

inline std::string EndRecord(const char* lineEnd = "\r\n") {
  return Record(0, {}, kEnd, lineEnd);
}

// `count` bytes counting up from `first`.
inline std::vector<std::uint8_t> Counting(std::size_t count, std::uint8_t first = 0) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

// Records of at most 16 bytes holding `data` from `address` on.
inline std::string DataRecords(std::uint16_t address, const std::vector<std::uint8_t>& data,
                               const char* lineEnd = "\r\n") {
  std::string text;
  for (std::size_t at = 0; at < data.size(); at += 16) {
    const std::size_t n = std::min<std::size_t>(16, data.size() - at);
    text += Record(static_cast<std::uint16_t>(address + at),
                   std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(at),
                                             data.begin() + static_cast<std::ptrdiff_t>(at + n)),
                   kData, lineEnd);
  }
  return text;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace quillon::testing_hex
