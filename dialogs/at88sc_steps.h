// The AT88SC1608 dialog's steps that need no widgets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dialogs::at88sc {

inline constexpr std::size_t kUserWriteBufferSize = 256;
inline constexpr std::size_t kConfigWriteBufferSize = 2048;
inline constexpr std::size_t kReadBufferSize = 256;

// The byte count a write passes: the converted count cut to the write buffer,
// then as 8 bits (modulo 256).
std::uint8_t WriteCount(std::int32_t convertedCount, std::size_t bufferSize);

// "<name> Success!\r\n====================\r\n" and the dump of the bytes read.
std::string ReadSuccessText(std::string_view entryPoint, std::span<const std::uint8_t> bytes);

}  // namespace dialogs::at88sc
