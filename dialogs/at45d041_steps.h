// The AT45D041 dialog's command table and the steps of its one handler that
// need no widgets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace dialogs::at45d041 {

inline constexpr std::size_t kWriteBufferSize = 2048;
inline constexpr std::size_t kReadBufferSize = 2048;
inline constexpr int kFirstCommandId = 1105;
inline constexpr int kLastCommandId = 1122;

// What a command sends besides its opcode.
enum class WriteLength { kNone, kData };        // 0, or the converted "Data to Write"
enum class ReadLength { kNone, kField, kOne };  // 0, the "Data Length to Read" field, or 1

struct Command {
  int id;
  const char* caption;
  std::uint8_t opcode;
  WriteLength write;
  ReadLength read;
};

// The eighteen commands, identifiers 1105 to 1122 in order.
std::span<const Command> Commands();
// The command of a button; null outside 1105..1122.
const Command* FindCommand(int id);

// The byte count of a converted "Data to Write" text, cut to the write buffer.
std::uint32_t WriteCount(std::int32_t convertedCount);
std::uint32_t WriteLengthOf(const Command& command, std::uint32_t dataCount);
std::uint32_t ReadLengthOf(const Command& command, std::uint32_t lengthField);

// "AT45D041Cmd[%x] Success!\r\n=========================\r\n" and the dump of
// the received bytes, of which never more than the read buffer is shown.
std::string SuccessText(std::uint8_t opcode, std::span<const std::uint8_t> readBuffer, std::uint32_t received);
// "AT45D041Cmd[0x%02X] FAIL! 0x%X\r\n"
std::string FailText(std::uint8_t opcode, std::uint32_t result);

}  // namespace dialogs::at45d041
