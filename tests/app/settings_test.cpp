// The settings file as the application reads and writes it, and the lists that stand for it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/bridge_settings.h"
#include "app/serial_lists.h"
#include "app/templates/main_template.h"
#include "platform/profile_file.h"
#include "tests/app/temp_folder.h"

namespace quillon {
namespace {

// Reads the whole file as text; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream stream(file);
  std::stringstream text;
  text << stream.rdbuf();
  return text.str();
}

// The default -12345 tells a missing key apart from any value the tests write.
int ReadSetting(const std::filesystem::path& folder, const char* key) {
  return platform::ReadProfileInt(SettingsFilePath(folder), kSettingsSection, key, -12345);
}

// A first load creates the file and gives 38400 baud at list index 3, port 1 at list index 0,
// monitoring off and a 2000 time-out.
TEST(SerialSettings, LoadWithoutFileCreatesItAndGivesThePresets) {
  TempFolder folder;
  BridgeSettings settings{};
  EXPECT_EQ(LoadSerialSettings(settings, folder.path()), SettingsResult::kOk);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "VORELINK.INI"));
  EXPECT_EQ(settings, (BridgeSettings{38400, 3, 1, 0, 2000}));
  EXPECT_EQ(BaudListIndexFor(settings), 3);
  EXPECT_EQ(ComListIndexFor(settings), 0);
}

// Section and key names in other letter cases are still read; 260 is 0x104, so ComNumber keeps its
// low eight bits, 4.
TEST(SerialSettings, LoadKeepsLowEightBitsAndTheFilesValues) {
  TempFolder folder;
  folder.Write("VORELINK.INI",
               "[Setting]\r\ncomnumber=260\r\nBaudRate=9600\r\nbBaudSel=1\r\nMonitorCard=1\r\nTimeOut=5000\r\n");
  BridgeSettings settings{};
  EXPECT_EQ(LoadSerialSettings(settings, folder.path()), SettingsResult::kOk);
  EXPECT_EQ(settings, (BridgeSettings{9600, 1, 4, 1, 5000}));
}

// Key order is checked through the positions where find locates each key, and the PORTS section
// written beforehand must survive the save.
TEST(SerialSettings, SaveWritesTheFiveKeysInOrderAndKeepsOtherSections) {
  TempFolder folder;
  folder.Write("VORELINK.INI", "[PORTS]\nCOM1=/dev/pts/9\n");
  EXPECT_EQ(SaveSerialSettings(BridgeSettings{19200, 2, 3, 1, 2000}, folder.path()), SettingsResult::kOk);
  const std::string text = ReadFile(folder.path() / "VORELINK.INI");
  EXPECT_NE(text.find("COM1=/dev/pts/9"), std::string::npos);
  const auto at = [&](const char* key) { return text.find(key); };
  ASSERT_NE(at("ComNumber=3"), std::string::npos) << text;
  EXPECT_LT(at("ComNumber=3"), at("BaudRate=19200"));
  EXPECT_LT(at("BaudRate=19200"), at("bBaudSel=2"));
  EXPECT_LT(at("bBaudSel=2"), at("MonitorCard=1"));
  EXPECT_LT(at("MonitorCard=1"), at("TimeOut=2000"));
}

// Saving never creates the file: with none present it reports kCannotOpen and leaves the folder
// empty.
TEST(SerialSettings, SaveWithoutFileWritesNothing) {
  TempFolder folder;
  EXPECT_EQ(SaveSerialSettings(BridgeSettings{38400, 3, 1, 1, 2000}, folder.path()), SettingsResult::kCannotOpen);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "VORELINK.INI"));
}

// A file made read-only with mode 0444 still loads, and the save afterwards must set the owner's
// write bit again before writing.
TEST(SerialSettings, ReadOnlyFileKeepsItsValuesAndIsMadeWritableBySave) {
  TempFolder folder;
  folder.Write("VORELINK.INI", "[SETTING]\nComNumber=2\nBaudRate=9600\nbBaudSel=1\nMonitorCard=1\nTimeOut=7000\n");
  const auto file = folder.path() / "VORELINK.INI";
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  BridgeSettings settings{};
  LoadSerialSettings(settings, folder.path());
  EXPECT_EQ(settings, (BridgeSettings{9600, 1, 2, 1, 7000}));

  // Feeding the indices derived from the settings back in must give the same values: bBaudSel 1
  // gives index 1, which gives 9600 again.
  TakeListSelections(BaudListIndexFor(settings), ComListIndexFor(settings), settings);
  EXPECT_EQ(SaveSerialSettings(settings, folder.path()), SettingsResult::kOk);
  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_NE(status.st_mode & S_IWUSR, 0u);
  EXPECT_EQ(ReadSetting(folder.path(), kKeyComNumber), 2);
  EXPECT_EQ(ReadSetting(folder.path(), kKeyBaudRate), 9600);
  EXPECT_EQ(ReadSetting(folder.path(), kKeyTimeOut), 7000);
}

// With no folder the presets match the first load except the time-out, which is 0 here rather than
// 2000.
TEST(SerialSettings, UnreadableFolderGivesThePresets) {
  BridgeSettings settings{};
  EXPECT_EQ(LoadSerialSettings(settings, std::filesystem::path{}), SettingsResult::kCannotOpen);
  EXPECT_EQ(settings, (BridgeSettings{38400, 3, 1, 0, 0}));
  EXPECT_EQ(SaveSerialSettings(settings, std::filesystem::path{}), SettingsResult::kCannotOpen);
}

// List index i of the baud list must show the text of kBaudRates[i], and the port list runs from
// COM1 to COM16.
TEST(SerialLists, SettingsMatchTheTemplatesLists) {
  // A list index stands for the speed and the port the template shows there.
  EXPECT_EQ(BaudRateItems(), (std::vector<std::string>{"4800", "9600", "19200", "38400"}));
  ASSERT_EQ(BaudRateItems().size(), kBaudRates.size());
  for (std::size_t i = 0; i < kBaudRates.size(); ++i) EXPECT_EQ(BaudRateItems()[i], std::to_string(kBaudRates[i]));
  const std::vector<std::string>& ports = ComPortItems();
  ASSERT_EQ(ports.size(), static_cast<std::size_t>(kComPortCount));
  EXPECT_EQ(ports.front(), "COM1");
  EXPECT_EQ(ports.back(), "COM16");
}

// Only bBaudSel 0 to 3 selects a baud entry, at the same index, and only ComNumber 1 to 16 selects
// a port, at ComNumber minus one; 0, 7, 17 and 255 give -1.
TEST(SerialLists, LoadedValuesOutsideTheListsSelectNothing) {
  struct Case {
    std::uint8_t bBaudSel;
    std::uint8_t comNumber;
    int baudIndex;
    int comIndex;
  };
  for (const Case& c :
       {Case{0, 1, 0, 0}, Case{3, 16, 3, 15}, Case{7, 0, -1, -1}, Case{4, 17, -1, -1}, Case{255, 255, -1, -1}}) {
    BridgeSettings settings{};
    settings.bBaudSel = c.bBaudSel;
    settings.ComNumber = c.comNumber;
    EXPECT_EQ(BaudListIndexFor(settings), c.baudIndex) << int{c.bBaudSel};
    EXPECT_EQ(ComListIndexFor(settings), c.comIndex) << int{c.comNumber};
  }
}

// A port index c becomes ComNumber c + 1; an index of -1 gives bBaudSel 255 with 38400 baud and
// ComNumber 0.
TEST(SerialLists, SelectionsBecomeTheSettingsToSave) {
  struct Case {
    int baudIndex;
    int comIndex;
    BridgeSettings expected;
  };
  const Case cases[] = {
      {0, 0, {4800, 0, 1, 1, 1234}},  {1, 2, {9600, 1, 3, 1, 1234}},      {2, 15, {19200, 2, 16, 1, 1234}},
      {3, 0, {38400, 3, 1, 1, 1234}}, {-1, -1, {38400, 255, 0, 1, 1234}},
  };
  for (const Case& c : cases) {
    // MonitorCard starts at 0 and every expected result has 1, so taking the selections also turns
    // monitoring on, while TimeOut 1234 is kept.
    BridgeSettings settings{1, 1, 1, 0, 1234};
    TakeListSelections(c.baudIndex, c.comIndex, settings);
    EXPECT_EQ(settings, c.expected) << c.baudIndex << " " << c.comIndex;
  }
}

}  // namespace
}  // namespace quillon
