// The SLE4418/28 dialog's steps that need no widgets: read lengths, and the
// texts the response box shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace dialogs::sle4428 {

// The read buffers of "Read 8 Bits" and "Read 9 Bits".
inline constexpr std::size_t kReadBufferSize = 1030;
// Values a line of the "Read 9 Bits" answer.
inline constexpr std::size_t kValuesPerLine = 10;

// A typed read length, clamped to the read buffers before the call.
std::uint32_t ClampReadLength(std::uint32_t length);
// The part of a buffer a returned count may show: never past the buffer.
std::size_t ShownCount(std::uint32_t count);

// "SLE4428Cmd_Read9Bits Success!\r\n", then per byte "%04X  " of the
// protection byte shifted left by 8 plus the data byte, a "\r\n" before
// every tenth value (the first included).
std::string Read9BitsText(std::span<const std::uint8_t> data, std::span<const std::uint8_t> protectionBits);

// The success line of "Verify PSC and Erase Error Count" followed by the
// reason's text (none for an unknown reason).
std::string VerifyReasonText(std::uint32_t reason);

// The count as the ReplyLen field shows it: "%X".
std::string CountText(std::uint32_t count);

}  // namespace dialogs::sle4428
