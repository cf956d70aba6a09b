/*
 * Tests the text layer of profiles on in-memory strings, with no files. ProfileTextToInt parses
 * values, FindProfileValue looks up a key in a section, and SetProfileValue returns new text with
 * one key set. Each test walks a table of cases, and SCOPED_TRACE labels which row failed. The
 * write tests compare whole output strings, so line ends, blank lines, spelling and comments are
 * pinned byte for byte.
 */
#include "platform/profile_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace platform {
namespace {

TEST(ProfileTextTest, ValuesReadAsIntegers) {
  const struct {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"38400", 38400},
      {"  12", 12},
      {"\t7", 7},
      {"+5", 5},
      {"-20", -20},
      {"12ab", 12},
      {"3 4", 3},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"+-5", 0},
      {"- 5", 0},
      {"0x10", 0},
      {"260", 260},
      {"2147483647", 2147483647},
      {"4294967295", -1},  // wraps modulo 2^32: read as unsigned it is the same value
      {"4294967296", 0},
      {"-2147483648", INT32_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ProfileTextToInt(c.text), c.value);
  }
}

TEST(ProfileTextTest, FindsValuesByCaseInsensitiveNames) {
  // The text holds a key before any section, a header with spaces inside and around its brackets,
  // padded key and value, a commented key, a line without '=', and a second [SETTING] block whose
  // last line has no line end.
  const std::string content =
      "; settings written by hand\r\n"
      "ComNumber=9\r\n"  // before any section: belongs to none
      "[Other]\r\n"
      "BaudRate=1200\r\n"
      "  [ setting ]  \r\n"
      "  comnumber  =  4  \r\n"
      ";BaudRate=300\r\n"
      "Blank=\r\n"
      "noise line\r\n"
      "BAUDRATE=19200\r\n"
      "[SETTING]\n"
      "TimeOut=500";
  const struct {
    const char* section;
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"SETTING", "ComNumber", "4"},
      {"Setting", "BaudRate", "19200"},
      {"SETTING", "Blank", ""},
      {"SETTING", "TimeOut", "500"},
      {"other", "baudrate", "1200"},
      {"SETTING", "MonitorCard", std::nullopt},
      {"Missing", "ComNumber", std::nullopt},
      {"SETTING", ";BaudRate", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    const std::optional<std::string_view> found = FindProfileValue(content, c.section, c.key);
    // The presence check comes first, so the text is compared only when both sides have a value.
    ASSERT_EQ(found.has_value(), c.value.has_value());
    if (found) {
      EXPECT_EQ(*found, *c.value);
    }
  }
}

TEST(ProfileTextTest, SettingValuesKeepsEverythingElse) {
  const struct {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  } cases[] = {
      {"empty file", "", "SETTING", "ComNumber", "1", "[SETTING]\nComNumber=1\n"},
      {"replace keeps spelling and comments", "; c\n[setting]\n  comNUMBER = 3 ; x\nBaudRate=9600\n", "SETTING",
       "ComNumber", "4", "; c\n[setting]\n  comNUMBER=4\nBaudRate=9600\n"},
      {"append at end of its section, before blank lines and the next section",
       "[SETTING]\nComNumber=1\n; note\n\n[PORTS]\nCOM1=/dev/pts/3\n", "setting", "BaudRate", "38400",
       "[SETTING]\nComNumber=1\n; note\nBaudRate=38400\n\n[PORTS]\nCOM1=/dev/pts/3\n"},
      {"append to an empty section", "[SETTING]\n[PORTS]\n", "SETTING", "TimeOut", "2000",
       "[SETTING]\nTimeOut=2000\n[PORTS]\n"},
      {"append after a last line without line end", "[SETTING]\nComNumber=1", "SETTING", "BaudRate", "4800",
       "[SETTING]\nComNumber=1\nBaudRate=4800\n"},
      {"new section at the end, CR LF kept", "[PORTS]\r\nCOM1=/dev/pts/3\r\n", "SETTING", "ComNumber", "1",
       "[PORTS]\r\nCOM1=/dev/pts/3\r\n\r\n[SETTING]\r\nComNumber=1\r\n"},
      {"new section after a blank last line", "[PORTS]\n\n", "SETTING", "ComNumber", "1",
       "[PORTS]\n\n[SETTING]\nComNumber=1\n"},
      {"new section after a last line without line end", "; only a comment", "SETTING", "ComNumber", "1",
       "; only a comment\n\n[SETTING]\nComNumber=1\n"},
      {"a commented key is not the key", "[SETTING]\n;ComNumber=2\n", "SETTING", "ComNumber", "5",
       "[SETTING]\n;ComNumber=2\nComNumber=5\n"},
      {"first of two same-named sections", "[A]\nx=1\n[B]\n[a]\ny=2\n", "A", "y", "3", "[A]\nx=1\n[B]\n[a]\ny=3\n"},
      {"missing key goes to the first same-named section", "[A]\nx=1\n[B]\n[a]\ny=2\n", "A", "z", "3",
       "[A]\nx=1\nz=3\n[B]\n[a]\ny=2\n"},
      {"new section after a CR LF cut short", "[PORTS]\nCOM3=/dev/ttyUSB0\r", "SETTING", "ComNumber", "3",
       "[PORTS]\nCOM3=/dev/ttyUSB0\r\n\n[SETTING]\nComNumber=3\n"},
      {"append after a CR LF cut short", "[S]\r\nk=1\r", "S", "j", "5", "[S]\r\nk=1\r\nj=5\r\n"},
      {"replace a key whose CR LF is cut short", "[S]\nk=1\r", "S", "k", "2", "[S]\nk=2\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SetProfileValue(c.before, c.section, c.key, c.value), c.after);
  }
}

// Writing one key never changes what another key reads, however the file's
// lines end (found by fuzzing: a CR at the very end of the file used to
// belong to the last value until a write appended an LF to it).
TEST(ProfileTextTest, WritingAKeyLeavesOtherValuesAsTheyRead) {
  const struct {
    const char* name;
    const char* content;
    const char* section;  // of the key that is read
    const char* key;
    const char* value;  // what it reads before and after
  } cases[] = {
      {"last line cut short after its CR", "[PORTS]\nCOM3=/dev/ttyUSB0\r", "PORTS", "COM3", "/dev/ttyUSB0"},
      {"CR LF file cut short", "[PORTS]\r\nCOM1=/dev/pts/3\r", "PORTS", "COM1", "/dev/pts/3"},
      {"last line without line end", "[PORTS]\nCOM1=/dev/pts/3", "PORTS", "COM1", "/dev/pts/3"},
      {"CR inside a value stays", "[PORTS]\nCOM1=a\rb\n", "PORTS", "COM1", "a\rb"},
      {"same section, cut short", "[SETTING]\nTimeOut=50\r", "SETTING", "TimeOut", "50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(FindProfileValue(c.content, c.section, c.key), std::optional<std::string_view>(c.value));
    // Every case writes ComNumber in SETTING, which is a different key from the one read, so any
    // change in the read value comes from the write alone.
    const std::string written = SetProfileValue(c.content, "SETTING", "ComNumber", "3");
    EXPECT_EQ(FindProfileValue(written, c.section, c.key), std::optional<std::string_view>(c.value));
    EXPECT_EQ(FindProfileValue(written, "SETTING", "ComNumber"), std::optional<std::string_view>("3"));
  }
}

TEST(ProfileTextTest, KeysAppendInTheOrderTheyAreWritten) {
  std::string content = "[PORTS]\nCOM1=/dev/pts/3\n";
  const char* keys[] = {"ComNumber", "BaudRate", "bBaudSel", "MonitorCard", "TimeOut"};
  const char* values[] = {"1", "38400", "3", "1", "2000"};
  // Each key is missing when written, so each is appended after the one before it. The first write
  // also creates [SETTING] after a blank line.
  for (int i = 0; i < 5; ++i) content = SetProfileValue(content, "SETTING", keys[i], values[i]);
  EXPECT_EQ(content,
            "[PORTS]\nCOM1=/dev/pts/3\n\n[SETTING]\nComNumber=1\nBaudRate=38400\nbBaudSel=3\nMonitorCard=1\n"
            "TimeOut=2000\n");
  // Writing them again changes values only, in place.
  content = SetProfileValue(content, "setting", "BAUDRATE", "19200");
  EXPECT_EQ(content,
            "[PORTS]\nCOM1=/dev/pts/3\n\n[SETTING]\nComNumber=1\nBaudRate=19200\nbBaudSel=3\nMonitorCard=1\n"
            "TimeOut=2000\n");
}

TEST(ProfileTextTest, LinesOfAnyLength) {
  const std::string longValue(100000, '7');
  // A 100000-character value and a 200000-character comment show that lookups and writes put no
  // limit on line length.
  const std::string longComment = ";" + std::string(200000, 'c') + "\n";
  std::string content = longComment + "[S]\nk=" + longValue + "\n";
  ASSERT_TRUE(FindProfileValue(content, "S", "k").has_value());
  EXPECT_EQ(FindProfileValue(content, "S", "k")->size(), longValue.size());
  content = SetProfileValue(content, "S", "k", "1");
  EXPECT_EQ(content, longComment + "[S]\nk=1\n");
}

}  // namespace
}  // namespace platform
