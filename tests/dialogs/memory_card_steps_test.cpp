// The memory-card dialogs' steps without widgets: result lines, read lengths
// and the texts of the SLE4418/28 dialog.
#include <gtest/gtest.h>

#include <vector>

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

TEST(Sle4428Steps, ReadLengthsClampToTheBuffers) {
  using dialogs::sle4428::ClampReadLength;
  using dialogs::sle4428::ShownCount;
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 0}, {1, 1}, {1024, 1024}, {1030, 1030}, {1031, 1030}, {0xFFFFFFFF, 1030}};
  for (const auto& [typed, sent] : cases) {
    EXPECT_EQ(ClampReadLength(typed), sent) << typed;
    EXPECT_EQ(ShownCount(typed), sent) << typed;
  }
}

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

TEST(Sle4428Steps, CountInHexadecimal) {
  EXPECT_EQ(dialogs::sle4428::CountText(0), "0");
  EXPECT_EQ(dialogs::sle4428::CountText(16), "10");
  EXPECT_EQ(dialogs::sle4428::CountText(1024), "400");
}

}  // namespace
