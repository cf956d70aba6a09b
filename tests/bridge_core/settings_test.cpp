// The settings file: defaults, kept widths, key order, read-only files, port
// names.
#include "bridge/core/settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "port_fixture.h"

namespace bridge {
namespace {

using testing::SettingsFolder;

// The exact text a save produces from all default values, with the keys in the order ComNumber,
// BaudRate, bBaudSel, MonitorCard, TimeOut; the first test compares the file with it byte for
// byte.
constexpr char kAllDefaults[] = "[SETTING]\nComNumber=1\nBaudRate=38400\nbBaudSel=3\nMonitorCard=0\nTimeOut=20000\n";

// Saves the way a connect does: ComNumber, bBaudSel and MonitorCard reach the file only through
// the word PackSettingsBytes builds, while BaudRate and TimeOut are passed as they are.
void SaveAsConnectDoes(const BridgeSettings& s) {
  SaveBridgeSettings(s.BaudRate, PackSettingsBytes(s), s.TimeOut);
}

// The checks are non-fatal, so one run reports every field that differs, not just the first.
void ExpectSettings(const BridgeSettings& s, std::uint8_t com, std::uint32_t baud, std::uint8_t sel,
                    std::uint8_t monitor, std::uint32_t timeOut) {
  EXPECT_EQ(s.ComNumber, com);
  EXPECT_EQ(s.BaudRate, baud);
  EXPECT_EQ(s.bBaudSel, sel);
  EXPECT_EQ(s.MonitorCard, monitor);
  EXPECT_EQ(s.TimeOut, timeOut);
}

TEST(Settings, NoFileGivesDefaultsAndTheSaveWritesAllKeysInOrder) {
  SettingsFolder folder;
  ASSERT_FALSE(std::filesystem::exists(folder.File()));
  BridgeSettings settings;
  // Set before the load, so the expected 1 shows that the load overwrites a field it finds no key
  // for instead of keeping the caller's value.
  settings.ComNumber = 9;
  ASSERT_EQ(LoadBridgeSettings(settings), kSuccess);
  ExpectSettings(settings, 1, 38400, 3, 0, 20000);
  EXPECT_TRUE(std::filesystem::exists(folder.File())) << "the load creates an empty file";
  // The file the load creates is empty; keys appear in it only after a save.
  EXPECT_EQ(folder.Read(), "");

  SaveAsConnectDoes(settings);
  EXPECT_EQ(folder.Read(), kAllDefaults);
}

TEST(Settings, MissingKeysTakeDefaultsAndLowEightBitsAreKept) {
  struct Case {
    const char* file;
    std::uint8_t com;
    std::uint32_t baud;
    std::uint8_t sel;
    std::uint8_t monitor;
    std::uint32_t timeOut;
  };
  // Eight-bit fields keep the low eight bits: 260 is 0x104 and gives 4, 257 gives 1, 513 gives 1.
  // Section and key names match in any case. -1 and -2 read back as 0xFFFFFFFF and 0xFFFFFFFE.
  // Keys under another section leave the defaults.
  const Case cases[] = {
      {"[SETTING]\nComNumber=4\n", 4, 38400, 3, 0, 20000},
      {"[SETTING]\nComNumber=260\n", 4, 38400, 3, 0, 20000},
      {"[setting]\ncomnumber=2\nbaudrate=9600\nbbaudsel=257\nmonitorcard=513\ntimeout=2000\n", 2, 9600, 1, 1, 2000},
      {"[SETTING]\nBaudRate=-1\nTimeOut=-2\n", 1, 0xFFFFFFFF, 3, 0, 0xFFFFFFFE},
      {"[OTHER]\nComNumber=7\n", 1, 38400, 3, 0, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Each case gets a fresh folder, so no file carries over from the case before.
    SettingsFolder folder;
    folder.Write(c.file);
    BridgeSettings settings;
    ASSERT_EQ(LoadBridgeSettings(settings), kSuccess);
    ExpectSettings(settings, c.com, c.baud, c.sel, c.monitor, c.timeOut);
  }
}

TEST(Settings, SaveAddsMissingKeysAndKeepsOtherSections) {
  SettingsFolder folder;
  folder.Write("[PORTS]\nCOM4=/dev/null\n[SETTING]\nComNumber=4\n");
  BridgeSettings settings;
  ASSERT_EQ(LoadBridgeSettings(settings), kSuccess);
  SaveAsConnectDoes(settings);
  // The missing keys are appended after the key already in the section, and the PORTS section
  // ahead of it stays untouched.
  EXPECT_EQ(folder.Read(),
            "[PORTS]\nCOM4=/dev/null\n[SETTING]\nComNumber=4\nBaudRate=38400\nbBaudSel=3\nMonitorCard=0\n"
            "TimeOut=20000\n");
}

TEST(Settings, PackedBytesAndSignedDecimalOfThirtyTwoBits) {
  BridgeSettings settings;
  settings.bBaudSel = 0x12;
  settings.ComNumber = 0x34;
  settings.MonitorCard = 0x56;
  // The bytes pack from low to high as bBaudSel, ComNumber, MonitorCard, leaving the top byte 0.
  EXPECT_EQ(PackSettingsBytes(settings), 0x00563412u);

  SettingsFolder folder;
  folder.Write("");
  // Unpacked the same way, 0xFF010203 gives bBaudSel 3, ComNumber 2 and MonitorCard 1; the top
  // byte 0xFF appears nowhere in the file. The baud rate 0xFFFFFFFF is written as the signed -1.
  ASSERT_EQ(SaveBridgeSettings(0xFFFFFFFF, 0xFF010203, 7), kSuccess);
  EXPECT_EQ(folder.Read(), "[SETTING]\nComNumber=2\nBaudRate=-1\nbBaudSel=3\nMonitorCard=1\nTimeOut=7\n");
  BridgeSettings back;
  ASSERT_EQ(LoadBridgeSettings(back), kSuccess);
  ExpectSettings(back, 2, 0xFFFFFFFF, 3, 1, 7);
}

TEST(Settings, SaveWithoutFileWritesNothing) {
  SettingsFolder folder;
  // With no file the save fails and creates none, unlike the load, which creates an empty one.
  EXPECT_EQ(SaveBridgeSettings(38400, 0x0103, 20000), kSettingsFileUnavailable);
  EXPECT_FALSE(std::filesystem::exists(folder.File()));
}

TEST(Settings, ReadOnlyFileKeepsItsValuesAndIsMadeWritableBySave) {
  SettingsFolder folder;
  folder.Write("[SETTING]\nComNumber=5\nTimeOut=1234\n");
  std::filesystem::permissions(folder.File(), std::filesystem::perms::owner_read | std::filesystem::perms::group_read,
                               std::filesystem::perm_options::replace);
  BridgeSettings settings;
  // The load reports the file unavailable but still fills in the values found in it.
  EXPECT_EQ(LoadBridgeSettings(settings), kSettingsFileUnavailable);
  ExpectSettings(settings, 5, 38400, 3, 0, 1234);

  EXPECT_EQ(SaveBridgeSettings(settings.BaudRate, PackSettingsBytes(settings), settings.TimeOut), kSuccess);
  // The two existing keys keep their place and the three missing ones follow them.
  EXPECT_EQ(folder.Read(), "[SETTING]\nComNumber=5\nTimeOut=1234\nBaudRate=38400\nbBaudSel=3\nMonitorCard=0\n");
  const auto perms = std::filesystem::status(folder.File()).permissions();
  EXPECT_NE(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
}

TEST(Settings, PortDevicesFromThePortsSectionOrBuiltIn) {
  SettingsFolder folder;
  // The comment line is skipped. The section [Ports] and the key " com1 " match despite case and
  // spaces, and the value is trimmed.
  folder.Write("; ports of this bench\n[Ports]\n com1 = /dev/pts/7 \nCOM3=/dev/ttyUSB0\n[SETTING]\nCOM2=/dev/x\n");
  EXPECT_EQ(PortDevicePath(1), "/dev/pts/7");
  EXPECT_EQ(PortDevicePath(3), "/dev/ttyUSB0");
  // A port with no key falls back to /dev/ttyS followed by its number less one; port 0 has no
  // device at all.
  EXPECT_EQ(PortDevicePath(2), "/dev/ttyS1") << "a COM key outside PORTS does not count";
  EXPECT_EQ(PortDevicePath(4), "/dev/ttyS3");
  EXPECT_EQ(PortDevicePath(0), "");
}

}  // namespace
}  // namespace bridge
