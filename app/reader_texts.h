// Texts the main dialog derives from what the reader and the library answer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cardlib/orvex_api.h"

namespace quillon {

// At most this many readers are kept; further names in the list are ignored.
inline constexpr std::size_t kMaxReaders = 16;
inline constexpr std::size_t kFirmwareVersionSize = 8;
// Orvex_GetDllVersion is asked for 4 characters into a zero-filled 6-byte buffer.
inline constexpr std::uint32_t kDllVersionLength = 4;
inline constexpr std::size_t kDllVersionBufferSize = 6;

// The names of a double-zero-terminated reader list of `length` characters,
// in list order, the first kMaxReaders of them. A list that lacks its final
// terminator ends at `length`.
std::vector<std::string> ParseReaderList(std::span<const char> list);

// The status line: "VID:%02X%02X Year:%02X%02X Month:%02X Day:%02X Ver:%02X%02X"
// filled with the version bytes in the order 1, 0, 3, 2, 4, 5, 6, 7 (vendor id
// and year are stored low byte first).
std::string FirmwareStatusLine(std::span<const std::uint8_t, kFirmwareVersionSize> version);

// The window caption after the library's version query: with the version
// text on success, without it otherwise. The text ends at its first zero byte
// or at the buffer's end.
std::string WindowCaption(OrvexStatus versionResult, std::span<const char, kDllVersionBufferSize> versionText);

}  // namespace quillon
