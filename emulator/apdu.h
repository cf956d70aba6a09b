// Command APDUs (ISO/IEC 7816-4): the four cases, short and extended length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace emulator {

struct Apdu {
  std::uint8_t cla = 0;
  std::uint8_t ins = 0;
  std::uint8_t p1 = 0;
  std::uint8_t p2 = 0;
  std::span<const std::uint8_t> data;  // command data (Lc bytes), a view into the command
  std::optional<std::size_t> le;       // expected length, 0 written as 256 (short) or 65536 (extended)
};

inline constexpr std::size_t kApduHeaderSize = 4;
// A short Le of 00 asks for up to this many bytes.
inline constexpr std::size_t kShortLeMax = 256;

// Splits a command into its fields. Empty when its length fits no case.
std::optional<Apdu> ParseApdu(std::span<const std::uint8_t> command);

// Status words.
namespace sw {
inline constexpr std::uint16_t kOk = 0x9000;
inline constexpr std::uint16_t kEndReached = 0x6282;  // fewer bytes than Le before the end of file
inline constexpr std::uint16_t kWrongLength = 0x6700;
inline constexpr std::uint16_t kNoCurrentEf = 0x6986;
inline constexpr std::uint16_t kConditionsNotSatisfied = 0x6985;
inline constexpr std::uint16_t kWrongData = 0x6A80;
inline constexpr std::uint16_t kFileNotFound = 0x6A82;
inline constexpr std::uint16_t kIncorrectP1P2 = 0x6A86;
inline constexpr std::uint16_t kWrongOffset = 0x6B00;
inline constexpr std::uint16_t kInsNotSupported = 0x6D00;
inline constexpr std::uint16_t kClaNotSupported = 0x6E00;
inline constexpr std::uint16_t kGsmFileNotFound = 0x9404;
inline constexpr std::uint16_t kGsmIncorrectP1P2 = 0x6B00;
inline constexpr std::uint8_t kBytesAvailable = 0x61;    // T=0: 61 xx, fetch with GET RESPONSE
inline constexpr std::uint8_t kGsmResponseReady = 0x9F;  // GSM: 9F xx, fetch with GET RESPONSE
}  // namespace sw

// Appends a status word, high byte first.
void AppendStatus(std::vector<std::uint8_t>& response, std::uint16_t status);

}  // namespace emulator
