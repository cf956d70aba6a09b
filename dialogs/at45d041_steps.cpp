/*
 * Holds the eighteen AT45D041 commands as a constant table, each entry pairing a button identifier
 * with its caption, opcode and the kinds of write and read length it uses. It also turns a command
 * plus the dialog's converted inputs into the lengths and response text of one AT45D041Cmd call.
 * The template walks Commands() to lay out the buttons. The dialog's handler calls FindCommand,
 * WriteCount, WriteLengthOf and ReadLengthOf, then SuccessText or FailText.
 */
#include "dialogs/at45d041_steps.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "dialogs/text_conversions.h"

namespace dialogs::at45d041 {

namespace {

constexpr std::uint32_t kStatusReadLength = 1;

// Entries run in identifier order from 1105 to 1122, and the template stacks its buttons in this
// order. FindCommand returns pointers into this static array, so they stay valid for the program's
// life.
constexpr std::array<Command, 18> kCommands = {{
    {1105, "Main Memory Page Read", 0x52, WriteLength::kNone, ReadLength::kField},
    {1106, "Buffer 1 Read", 0x54, WriteLength::kNone, ReadLength::kField},
    {1107, "Buffer 2 Read", 0x56, WriteLength::kNone, ReadLength::kField},
    {1108, "Main Memory Page to Buffer 1 Xfr", 0x53, WriteLength::kNone, ReadLength::kNone},
    {1109, "Main Memory Page to Buffer 2 Xfr", 0x55, WriteLength::kNone, ReadLength::kNone},
    {1110, "Main Memory Page to Buffer 1 Comp.", 0x60, WriteLength::kNone, ReadLength::kNone},
    {1111, "Main Memory Page to Buffer 2 Comp.", 0x61, WriteLength::kNone, ReadLength::kNone},
    {1112, "Buffer 1 Write", 0x84, WriteLength::kData, ReadLength::kNone},
    {1113, "Buffer 2 Write", 0x87, WriteLength::kData, ReadLength::kNone},
    {1114, "B1 to Mem. Page Prog. with Erase", 0x83, WriteLength::kNone, ReadLength::kNone},
    {1115, "B2 to Mem. Page Prog. with Erase", 0x86, WriteLength::kNone, ReadLength::kNone},
    {1116, "B1 to Mem. Page Prog. without Erase", 0x88, WriteLength::kNone, ReadLength::kNone},
    {1117, "B2 to Mem. Page Prog. without Erase", 0x89, WriteLength::kNone, ReadLength::kNone},
    {1118, "Mem. Page Prog. Through B1", 0x82, WriteLength::kData, ReadLength::kNone},
    {1119, "Mem. Page Prog. Through B2", 0x85, WriteLength::kData, ReadLength::kNone},
    {1120, "Auto Page Rewrite Through B1", 0x58, WriteLength::kNone, ReadLength::kNone},
    {1121, "Auto Page Rewrite Through B2", 0x59, WriteLength::kNone, ReadLength::kNone},
    {1122, "Get Status Register", 0x57, WriteLength::kNone, ReadLength::kOne},
}};

}  // namespace

std::span<const Command> Commands() {
  return kCommands;
}

const Command* FindCommand(int id) {
  for (const Command& command : kCommands) {
    if (command.id == id) return &command;
  }
  return nullptr;
}

std::uint32_t WriteCount(std::int32_t convertedCount) {
  // A zero or negative conversion result gives 0. A positive one is capped at 2048, so 3000 gives
  // 2048.
  if (convertedCount <= 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::size_t>(static_cast<std::size_t>(convertedCount), kWriteBufferSize));
}

std::uint32_t WriteLengthOf(const Command& command, std::uint32_t dataCount) {
  return command.write == WriteLength::kData ? dataCount : 0;
}

std::uint32_t ReadLengthOf(const Command& command, std::uint32_t lengthField) {
  switch (command.read) {
    case ReadLength::kField:
      return lengthField;
    case ReadLength::kOne:
      return kStatusReadLength;
    case ReadLength::kNone:
      break;
  }
  // kNone breaks out of the switch and reaches this return of 0.
  return 0;
}

std::string SuccessText(std::uint8_t opcode, std::span<const std::uint8_t> readBuffer, std::uint32_t received) {
  char header[64];
  std::snprintf(header, sizeof header, "AT45D041Cmd[%x] Success!\r\n=========================\r\n",
                static_cast<unsigned>(opcode));
  // The received count is capped at the span's size, so a reported count of 5000 against the
  // 2048-byte buffer shows 2048 bytes.
  const std::size_t shown = std::min<std::size_t>(received, readBuffer.size());
  return header + FormatHexDump(readBuffer.first(shown));
}

std::string FailText(std::uint8_t opcode, std::uint32_t result) {
  char text[64];
  std::snprintf(text, sizeof text, "AT45D041Cmd[0x%02X] FAIL! 0x%X\r\n", static_cast<unsigned>(opcode),
                static_cast<unsigned>(result));
  return text;
}

}  // namespace dialogs::at45d041
