// The memory-card dialogs' steps without widgets: result lines, read lengths
// and the texts of the SLE4418/28 dialog.
#include <gtest/gtest.h>

#include <vector>

#include "dialogs/at45d041_steps.h"
#include "dialogs/at88sc_steps.h"
#include "dialogs/memory_card_texts.h"
#include "dialogs/sle4428_steps.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(MemoryCardTexts, ResultLines) {
  struct Case {
    const char* name;
    std::uint32_t result;
    const char* text;
  };
  const Case cases[] = {
      {"SLE4428Cmd_WriteEraseWithPB", 0, "SLE4428Cmd_WriteEraseWithPB Success!\r\n"},
      {"SLE4428Cmd_WriteEraseWithPB", 0xE0000105, "SLE4428Cmd_WriteEraseWithPB FAIL: 0xE0000105\r\n"},
      {"AT88SC1608Cmd_VerifyPassword", 0x1, "AT88SC1608Cmd_VerifyPassword FAIL: 0x1\r\n"},
      {"X", 0x8010000C, "X FAIL: 0x8010000C\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(dialogs::ResultLine(c.name, c.result), c.text);
}

// ClampReadLength and ShownCount agree in every case: values up to 1030 pass through unchanged,
// and anything larger, up to 0xFFFFFFFF, becomes 1030.
TEST(Sle4428Steps, ReadLengthsClampToTheBuffers) {
  using dialogs::sle4428::ClampReadLength;
  using dialogs::sle4428::ShownCount;
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 0},       {1, 1},       {1024, 1024},
                                                           {1030, 1030}, {1031, 1030}, {0xFFFFFFFF, 1030}};
  for (const auto& [typed, sent] : cases) {
    EXPECT_EQ(ClampReadLength(typed), sent) << typed;
    EXPECT_EQ(ShownCount(typed), sent) << typed;
  }
}

// Read9BitsText takes each byte of the second vector as the high part of the matching value, so
// 0xA5 with 1 gives "01A5". Each value is four hex digits and two blanks, and a blank line follows
// the header only when there are values. After every tenth value a "\r\n" starts a new line, so
// eleven values give a line of ten and then a line of one.
TEST(Sle4428Steps, NineBitValuesTenALine) {
  using dialogs::sle4428::Read9BitsText;
  EXPECT_EQ(Read9BitsText(Bytes{0xA5, 0x33, 0x00}, Bytes{1, 0, 0}),
            "SLE4428Cmd_Read9Bits Success!\r\n\r\n01A5  0033  0000  ");
  EXPECT_EQ(Read9BitsText(Bytes{0xFF}, Bytes{0}), "SLE4428Cmd_Read9Bits Success!\r\n\r\n00FF  ");
  EXPECT_EQ(Read9BitsText(Bytes{}, Bytes{}), "SLE4428Cmd_Read9Bits Success!\r\n");
  const Bytes eleven(11, 0x01);
  std::string expected = "SLE4428Cmd_Read9Bits Success!\r\n\r\n";
  for (int i = 0; i < 10; ++i) expected += "0001  ";
  expected += "\r\n0001  ";
  EXPECT_EQ(Read9BitsText(eleven, Bytes(11, 0)), expected);
}

// Only reasons 0, 1 and 2 add an ErrorReason sentence; 3 and the largest value leave just the
// success line. The three sentences end differently: with a line end, with nothing, and with a
// blank.
TEST(Sle4428Steps, VerifyReasons) {
  const std::string success = "SLE4428Cmd_VerifyPSCAndEraseErrorCounter Success!\r\n";
  const std::pair<std::uint32_t, std::string> cases[] = {
      {0, success + "ErrorReason: No Error!\r\n"},
      {1, success + "ErrorReason: PSC byte incorrect or other error!"},
      {2, success + "ErrorReason: The error counter is zero. "},
      {3, success},
      {0xFFFFFFFF, success},
  };
  for (const auto& [reason, text] : cases) EXPECT_EQ(dialogs::sle4428::VerifyReasonText(reason), text) << reason;
}

// CountText writes hexadecimal with no prefix and no padding, so 1024 gives "400".
TEST(Sle4428Steps, CountInHexadecimal) {
  EXPECT_EQ(dialogs::sle4428::CountText(0), "0");
  EXPECT_EQ(dialogs::sle4428::CountText(16), "10");
  EXPECT_EQ(dialogs::sle4428::CountText(1024), "400");
}

namespace at45 = dialogs::at45d041;

// For each button id from 1105 to 1122, this checks the opcode, the write length when 24 data
// bytes were converted, and the read length when the length field holds 0x15. Only 0x82, 0x84,
// 0x85 and 0x87 take the data count as their write length. Only 0x52, 0x54 and 0x56 take the field
// as their read length, and 0x57 reads one byte.
TEST(At45d041Steps, CommandTableFromButtonToOpcodeAndLengths) {
  struct Case {
    int id;
    std::uint8_t opcode;
    std::uint32_t writeLength;  // with 24 data bytes
    std::uint32_t readLength;   // with the field at 0x15
  };
  const Case cases[] = {
      {1105, 0x52, 0, 0x15}, {1106, 0x54, 0, 0x15}, {1107, 0x56, 0, 0x15}, {1108, 0x53, 0, 0},  {1109, 0x55, 0, 0},
      {1110, 0x60, 0, 0},    {1111, 0x61, 0, 0},    {1112, 0x84, 24, 0},   {1113, 0x87, 24, 0}, {1114, 0x83, 0, 0},
      {1115, 0x86, 0, 0},    {1116, 0x88, 0, 0},    {1117, 0x89, 0, 0},    {1118, 0x82, 24, 0}, {1119, 0x85, 24, 0},
      {1120, 0x58, 0, 0},    {1121, 0x59, 0, 0},    {1122, 0x57, 0, 1},
  };
  // The table has exactly the eighteen listed commands, so none can exist outside this list.
  ASSERT_EQ(at45::Commands().size(), std::size(cases));
  for (const Case& c : cases) {
    const at45::Command* command = at45::FindCommand(c.id);
    ASSERT_NE(command, nullptr) << c.id;
    EXPECT_EQ(command->opcode, c.opcode) << c.id;
    EXPECT_EQ(at45::WriteLengthOf(*command, 24), c.writeLength) << c.id;
    EXPECT_EQ(at45::ReadLengthOf(*command, 0x15), c.readLength) << c.id;
  }
  // Ids outside 1105..1122 give nullptr, which callers must check before dereferencing.
  EXPECT_EQ(at45::FindCommand(1104), nullptr);
  EXPECT_EQ(at45::FindCommand(1123), nullptr) << "Test Read Speed has no command";
  EXPECT_EQ(at45::ReadLengthOf(*at45::FindCommand(1122), 0x200), 1u) << "the status is one byte whatever the field";
}

// WriteCount keeps the converted count within 0..2048: negative counts become 0 and larger counts
// become 2048.
TEST(At45d041Steps, DataCutToTheWriteBuffer) {
  const std::pair<std::int32_t, std::uint32_t> cases[] = {{0, 0},       {-1, 0},      {24, 24},
                                                          {2048, 2048}, {2049, 2048}, {0x7FFFFFFF, 2048}};
  for (const auto& [converted, count] : cases) EXPECT_EQ(at45::WriteCount(converted), count) << converted;
}

// The success header shows the opcode as two hex digits with no prefix, while the failure text
// shows it with 0x. The dump takes the smaller of the received length and the buffer size, so 1000
// with a three-byte buffer dumps three bytes.
TEST(At45d041Steps, SuccessAndFailureTexts) {
  const Bytes read = {0x01, 0x02, 0x03};
  EXPECT_EQ(at45::SuccessText(0x52, read, 3),
            "AT45D041Cmd[52] Success!\r\n=========================\r\n0000:  01 02 03 ");
  EXPECT_EQ(at45::SuccessText(0x84, read, 0), "AT45D041Cmd[84] Success!\r\n=========================\r\n0000:  ");
  EXPECT_EQ(at45::SuccessText(0x57, read, 1000), at45::SuccessText(0x57, read, 3))
      << "a received length beyond the buffer shows the buffer only";
  EXPECT_EQ(at45::FailText(0x86, 0xE0000104), "AT45D041Cmd[0x86] FAIL! 0xE0000104\r\n");
  EXPECT_EQ(at45::FailText(0x0A, 0x1), "AT45D041Cmd[0x0A] FAIL! 0x1\r\n");
}

// Negative counts give 0. Counts below the buffer size keep only their low eight bits, so 300 with
// a 2048 buffer gives 44 and 2047 gives 255. Every count here that is at or above the buffer size
// gives 0.
TEST(At88scSteps, WriteCountCutToTheBufferThenEightBits) {
  using dialogs::at88sc::WriteCount;
  struct Case {
    std::int32_t converted;
    std::size_t buffer;
    std::uint8_t count;
  };
  const Case cases[] = {
      {0, 256, 0},   {-3, 256, 0},    {5, 256, 5},     {255, 256, 255}, {256, 256, 0},
      {300, 256, 0}, {300, 2048, 44}, {2048, 2048, 0}, {5000, 2048, 0}, {2047, 2048, 255},
  };
  for (const Case& c : cases) EXPECT_EQ(WriteCount(c.converted, c.buffer), c.count) << c.converted << " " << c.buffer;
}

// The read text is the name with " Success!", a rule of twenty '=' characters, then the dump. An
// empty read still ends with the "0000:  " offset.
TEST(At88scSteps, ReadTextIsHeaderRuleAndDump) {
  EXPECT_EQ(dialogs::at88sc::ReadSuccessText("AT88SC1608Cmd_ReadConfigurationZone", Bytes{0x31, 0x36}),
            "AT88SC1608Cmd_ReadConfigurationZone Success!\r\n====================\r\n0000:  31 36 ");
  EXPECT_EQ(dialogs::at88sc::ReadSuccessText("AT88SC1608Cmd_ReadUserZone", Bytes{}),
            "AT88SC1608Cmd_ReadUserZone Success!\r\n====================\r\n0000:  ");
}

}  // namespace
