// The conversions between typed text and bytes that every card dialog shares,
// and the ATR line of the main dialog. Pure functions: no state, no
// allocation of the caller's buffers, no errors; every input yields a result.
// Text is 8-bit; hexadecimal output is upper case, two digits per byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dialogs {

// Hexadecimal byte text to bytes. Blanks, CR and LF are dropped wherever they
// stand; nothing else is: every other character counts as a digit, unchecked
// (a character at or above 'A' as a signed 8-bit code is worth its code minus
// 55 once upper-cased, any other its code minus 48, and the byte keeps the low
// 8 bits of first * 16 + second). An odd digit count takes a leading '0':
// "123" is 01 23.
//
// Writes at most output.size() bytes, from the start, and leaves the rest of
// the buffer as it was (all of it for a text without digits). Returns the
// number of bytes the whole text converts to, which exceeds output.size() when
// the text holds more than fits: the caller refuses the input or uses the
// bytes written.
std::int32_t HexTextToBytes(std::span<std::uint8_t> output, std::string_view text);

// One field's characters to one number. Every character takes one 4-bit
// position, the last character the lowest; '0'-'9', 'A'-'F' and 'a'-'f' put
// their value there, any other character (a blank, 'x', 'G', a non-ASCII
// byte) leaves it zero: "1F" and "0x1F" are 0x1F, "1 F" is 0x10F. Of more
// than eight characters only the last eight count, since the leading
// positions lie above the 32-bit value. An empty field is 0.
std::uint32_t HexTextToNumber(std::string_view characters);

// Bytes to one line, "%02X" each, one blank between them: 3B 02 14 becomes
// "3B 02 14"; no bytes give "".
std::string BytesToHexText(std::span<const std::uint8_t> bytes);

// Bytes to a dump of 16 bytes a line. Each line starts with its offset from
// the first byte as "%04X:  " and every byte is "%02X " (blank included, also
// the last); lines are joined by CR LF. After the full lines one more line
// always begins with the remaining bytes, so 16 bytes end with "\r\n0010:  "
// and no bytes give "0000:  ".
std::string FormatHexDump(std::span<const std::uint8_t> bytes);

// Bytes to characters, one per byte; zero bytes are dropped and the blanks at
// the end removed.
std::string BytesToCharText(std::span<const std::uint8_t> bytes);

}  // namespace dialogs
