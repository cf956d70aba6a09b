// "Get Reader Info" and "Write Firmware to Ram" in the main dialog, offscreen,
// over the serial bridge to the reader emulator on a pseudo-terminal. What
// reached the reader's firmware RAM is read back through the card command
// library's Orvex_CmdFirmwareRead on the dialog's own connection.
// The test program is bound to the bridge's libpcsclite.so.1 (LD_LIBRARY_PATH).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <memory>

#include "app/app_texts.h"
#include "app/hex_image.h"
#include "app/quillon_dlg.h"
#include "app/templates/main_template.h"
#include "emulator/reader_emulator.h"
#include "framework/dialog_driver.h"
#include "framework/scripted_user_interface.h"
#include "platform/profile_file.h"
#include "tests/app/dialog_test_support.h"
#include "tests/app/hex_records.h"
#include "tests/app/recording_pcsc.h"
#include "tests/app/temp_folder.h"

namespace quillon {
namespace {

using framework::driver::Click;
using namespace testing_hex;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kBlockSize = 256;
constexpr std::size_t kBlocks = 8;
// What the emulated reader answers to a refused request: the library's code
// for "refused" with the reader's status byte.
constexpr OrvexStatus kRefused = 0xE0000105;

class ReaderInfoAndFirmwareOverBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(dlsym(RTLD_DEFAULT, "SCardGetDllVersion"), nullptr) << "not bound to the bridge's libpcsclite.so.1";
    options_.vendorId = 0x1A2B;
    options_.productId = 0x3C4D;
    options_.serialNumber = "QX-2026-0815";
  }

  std::unique_ptr<CQuillonDlg> StartDialog() {
    if (!emulator_) {
      emulator_ = emulator::ReaderEmulator::Start(options_);
      if (!emulator_) return nullptr;
      platform::WriteProfileString(settingsFile(), "PORTS", "COM1", emulator_->DevicePath());
      here_ = std::make_unique<CurrentFolder>(folder_.path());
    }
    auto dialog = std::make_unique<CQuillonDlg>(pcsc_, nullptr, ui_);
    dialog->StartModeless();
    return dialog;
  }

  std::filesystem::path settingsFile() const { return folder_.path() / "VORELINK.INI"; }

  std::string HexFile(const std::string& text, const char* name = "image.hex") {
    const auto path = folder_.path() / name;
    WriteFile(path, text);
    return path.string();
  }

  // Firmware RAM block `index` as the library reads it back on the dialog's
  // connection, under the card access event as every card operation.
  static Bytes ReadBack(CQuillonDlg& dialog, std::uint32_t index) {
    dialog.CardAccessEvent().Wait();
    Bytes block(kBlockSize, 0xEE);
    std::uint32_t length = 0;
    const OrvexStatus result = dialog.Session().cardCommands().Orvex_CmdFirmwareRead(
        dialog.Session().card(), 0, index, kBlockSize, block.data(), &length);
    dialog.CardAccessEvent().Set();
    EXPECT_EQ(result, kOrvexOk) << index;
    EXPECT_EQ(length, kBlockSize) << index;
    return block;
  }

  static Bytes AllBlocks(CQuillonDlg& dialog) {
    Bytes all;
    for (std::uint32_t i = 0; i < kBlocks; ++i) {
      const Bytes block = ReadBack(dialog, i);
      all.insert(all.end(), block.begin(), block.end());
    }
    return all;
  }

  // Runs the firmware download with `path` chosen in the file dialog; the
  // messages shown, each with whether the card access event was held then.
  std::vector<std::pair<std::string, bool>> WriteFirmware(CQuillonDlg& dialog, std::optional<std::string> path) {
    std::vector<std::pair<std::string, bool>> shown;
    ui_.OnMessage([&](const framework::ShownMessage& message) {
      EXPECT_EQ(message.kind, framework::MessageKind::Dialog);
      EXPECT_EQ(message.caption, "VX3170 Demo.");
      const bool held = dialog.CardAccessEvent().WaitFor(0) == platform::WaitResult::TimedOut;
      if (!held) dialog.CardAccessEvent().Set();
      shown.emplace_back(message.text, held);
    });
    ui_.QueueOpenFile(std::move(path));
    dialog.SendCommand(main_ids::kWriteFirmware);
    ui_.OnMessage(nullptr);
    return shown;
  }

  emulator::Options options_;
  TempFolder folder_;
  std::unique_ptr<emulator::ReaderEmulator> emulator_;
  std::unique_ptr<CurrentFolder> here_;
  RecordingPcsc pcsc_;
  framework::ScriptedUserInterface ui_;
};

TEST_F(ReaderInfoAndFirmwareOverBridge, GetReaderInfoShowsTheReadersIdentity) {
  auto dialog = StartDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->IsItemEnabled(main_ids::kGetReaderInfo));
  dialog->SetItemText(main_ids::kProduct, "untouched");
  pcsc_.ClearCalls();
  Click(*dialog, main_ids::kGetReaderInfo);
  EXPECT_EQ(dialog->GetItemText(main_ids::kVendorId), "1A2B");
  EXPECT_EQ(dialog->GetItemText(main_ids::kProductId), "3C4D");
  EXPECT_EQ(dialog->GetItemText(main_ids::kSerialNumber), "QX-2026-0815");
  EXPECT_EQ(dialog->GetItemText(main_ids::kProduct), "untouched");
  EXPECT_EQ(dialog->GetItemText(main_ids::kManufacturer), "");
  EXPECT_TRUE(ui_.Messages().empty());
  // Two descriptor memory reads on the user-interface thread, nothing else.
  int reads = 0;
  for (const PcscCall& call : pcsc_.Calls()) {
    if (call.name == "Status") continue;
    EXPECT_EQ(call.name, "Control");
    EXPECT_EQ(call.argument, 0x003136B0u);
    EXPECT_EQ(call.thread, std::this_thread::get_id());
    ++reads;
  }
  EXPECT_EQ(reads, 2);
  // The event was given back.
  ASSERT_EQ(dialog->CardAccessEvent().WaitFor(1000), platform::WaitResult::Signalled);
  dialog->CardAccessEvent().Set();
}

TEST_F(ReaderInfoAndFirmwareOverBridge, AFailedDescriptorReadShowsFfffAndNoSerialNumber) {
  // A short poll limit keeps the bridge's wait for the missing answer brief.
  platform::WriteProfileString(settingsFile(), "SETTING", "TimeOut", "200");
  auto dialog = StartDialog();
  ASSERT_NE(dialog, nullptr);
  Click(*dialog, main_ids::kGetReaderInfo);
  ASSERT_EQ(dialog->GetItemText(main_ids::kVendorId), "1A2B");
  // The reader goes away: the descriptor memory read fails.
  emulator_->HangUp();
  pcsc_.ClearCalls();
  Click(*dialog, main_ids::kGetReaderInfo);
  EXPECT_EQ(dialog->GetItemText(main_ids::kVendorId), "FFFF");
  EXPECT_EQ(dialog->GetItemText(main_ids::kProductId), "FFFF");
  EXPECT_EQ(dialog->GetItemText(main_ids::kSerialNumber), "");
  EXPECT_TRUE(ui_.Messages().empty());
  bool failedRead = false;
  for (const PcscCall& call : pcsc_.Calls()) {
    if (call.name == "Control") failedRead = call.result != SCARD_S_SUCCESS;
  }
  EXPECT_TRUE(failedRead);
}

TEST_F(ReaderInfoAndFirmwareOverBridge, HundredBytesAtTheBaseWriteAllEightBlocks) {
  auto dialog = StartDialog();
  ASSERT_NE(dialog, nullptr);
  const Bytes data = Counting(100, 0x21);
  const auto shown = WriteFirmware(*dialog, HexFile(DataRecords(0xA000, data) + EndRecord()));
  EXPECT_TRUE(shown.empty()) << shown.front().first;
  EXPECT_EQ(emulator_->FirmwareBlocksWritten(), 8u);

  Bytes expected(kBlocks * kBlockSize, 0);
  std::copy(data.begin(), data.end(), expected.begin());
  expected[100] = XorBytes(data);
  EXPECT_EQ(AllBlocks(*dialog), expected);

  // The file dialog as the handler asks for it.
  ASSERT_EQ(ui_.OpenFileRequests().size(), 1u);
  const framework::FileOpenOptions& asked = ui_.OpenFileRequests().front();
  EXPECT_EQ(asked.filter, "HEX Files(*.hex;*.HEX)|*.hex;*.HEX|BIN Files(*.bin;*.BIN)|*.bin;*.BIN||");
  EXPECT_TRUE(asked.mustExist);
  EXPECT_EQ(asked.defaultExtension, "");
  EXPECT_EQ(asked.initialName, "");
}

TEST_F(ReaderInfoAndFirmwareOverBridge, RecordsBelowTheBaseAndWrongChecksumsLoadAsTheReaderDoes) {
  auto dialog = StartDialog();
  ASSERT_NE(dialog, nullptr);
  const Bytes first = Counting(16, 0x40);
  const std::string text =
      Record(0x9FF0, Bytes(16, 0xAA)) + Record(0xA000, first, kData, "\r\n", 5) + EndRecord();
  // A BIN file is read as Intel HEX all the same.
  const auto shown = WriteFirmware(*dialog, HexFile(text, "image.BIN"));
  EXPECT_TRUE(shown.empty()) << shown.front().first;
  Bytes expected(kBlockSize, 0);
  std::copy(first.begin(), first.end(), expected.begin());
  expected[16] = XorBytes(first);
  EXPECT_EQ(ReadBack(*dialog, 0), expected);
}

TEST_F(ReaderInfoAndFirmwareOverBridge, ABlockRefusedAtIndexThreeIsReportedAndNothingFollows) {
  auto dialog = StartDialog();
  ASSERT_NE(dialog, nullptr);
  emulator_->RefuseFirmwareBlock(3);
  Bytes data(2048);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i / kBlockSize + 1);
  const auto shown = WriteFirmware(*dialog, HexFile(DataRecords(0xA000, data) + EndRecord()));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, "Orvex_CmdFirmwareWrite FAIL: 0xE0000105, Index: 3");
  EXPECT_TRUE(shown[0].second) << "the box is up while the handler holds the card access event";
  EXPECT_EQ(kRefused, kOrvexRefusedBase | 0x05u);
  EXPECT_EQ(emulator_->FirmwareBlocksWritten(), 3u) << "blocks 0 to 2, no retry, nothing after";
  for (std::uint32_t i = 0; i < kBlocks; ++i) {
    EXPECT_EQ(ReadBack(*dialog, i), Bytes(kBlockSize, i < 3 ? static_cast<std::uint8_t>(i + 1) : 0)) << i;
  }
}

TEST_F(ReaderInfoAndFirmwareOverBridge, FilesThatCannotBeReadWriteNothing) {
  auto dialog = StartDialog();
  ASSERT_NE(dialog, nullptr);
  struct Case {
    const char* name;
    std::optional<std::string> path;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"cancelled", std::nullopt, {}},
      {"missing file", (folder_.path() / "missing.hex").string(), {"Open Hex File FAIL!"}},
      {"lines ended LF only",
       HexFile(Record(0xA000, Counting(16), kData, "\n") + Record(0xA010, Counting(16), kData, "\n") + EndRecord("\n"),
               "lf.hex"),
       {"Read Hex File FAIL!"}},
      {"count over 16", HexFile(Record(0xA000, Counting(17)) + EndRecord(), "count.hex"), {"Read Hex File FAIL!"}},
      {"past 0xFFFF", HexFile(Record(0xFFF8, Counting(16)) + EndRecord(), "past.hex"), {"Read Hex File FAIL!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto shown = WriteFirmware(*dialog, c.path);
    std::vector<std::string> texts;
    for (const auto& [text, held] : shown) {
      texts.push_back(text);
      EXPECT_TRUE(held);
    }
    EXPECT_EQ(texts, c.messages);
    EXPECT_EQ(emulator_->FirmwareBlocksWritten(), 0u);
    // The event is given back on every path.
    ASSERT_EQ(dialog->CardAccessEvent().WaitFor(1000), platform::WaitResult::Signalled);
    dialog->CardAccessEvent().Set();
  }
}

TEST_F(ReaderInfoAndFirmwareOverBridge, TheContextMenuEntryLoadsTheSampleFile) {
  auto dialog = StartDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->IsItemShown(main_ids::kWriteFirmware)) << "the button stays hidden";
  const auto menu = dialog->SystemMenuItems();
  const std::pair<unsigned, std::string> entry{0x20, "Write Firmware to RAM..."};
  ASSERT_NE(std::find(menu.begin(), menu.end(), entry), menu.end());

  // Through the real context menu: open it, choose the entry.
  ui_.QueueOpenFile(std::string(QUILLON_SOURCE_DIR) + "/docs/sample-firmware.hex");
  bool chosen = false;
  QTimer::singleShot(100, [&] {
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (popup == nullptr) return;
    for (QAction* action : popup->actions()) {
      if (action->text() == QString::fromLatin1("Write Firmware to RAM...")) {
        chosen = true;
        action->trigger();
      }
    }
    popup->close();
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), dialog->mapToGlobal(QPoint(10, 10)));
  QCoreApplication::sendEvent(dialog.get(), &event);
  ASSERT_TRUE(chosen);
  EXPECT_TRUE(ui_.Messages().empty());
  EXPECT_EQ(emulator_->FirmwareBlocksWritten(), 8u);

  // The sample holds 512 bytes at 0xA000 that begin with its name; their XOR
  // follows them.
  const Bytes all = AllBlocks(*dialog);
  const std::string name = "VX3170 sample firmware image 1.0";
  EXPECT_EQ(std::string(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(name.size())), name);
  EXPECT_EQ(all[512], XorBytes(std::span(all).first(512)));
  EXPECT_EQ(Bytes(all.begin() + 513, all.end()), Bytes(all.size() - 513, 0));

  // System commands compare without their low four bits; cancelling the file
  // dialog changes nothing.
  ui_.QueueOpenFile(std::nullopt);
  dialog->SysCommand(0x2F);
  EXPECT_EQ(ui_.OpenFileRequests().size(), 2u);
  EXPECT_EQ(emulator_->FirmwareBlocksWritten(), 8u);
  EXPECT_TRUE(ui_.Messages().empty());
}

TEST_F(ReaderInfoAndFirmwareOverBridge, TheEntryDoesNothingWhileTheButtonIsDisabled) {
  // Without the card command library no reader is selected, so button 1182
  // stays disabled and the entry, like the button, does nothing.
  emulator_ = emulator::ReaderEmulator::Start(options_);
  ASSERT_NE(emulator_, nullptr);
  platform::WriteProfileString(settingsFile(), "PORTS", "COM1", emulator_->DevicePath());
  here_ = std::make_unique<CurrentFolder>(folder_.path());
  CQuillonDlg dialog(pcsc_, nullptr, ui_, "libOrvexEMV-missing.so");
  dialog.StartModeless();
  ASSERT_FALSE(dialog.IsItemEnabled(main_ids::kWriteFirmware));
  ui_.QueueOpenFile(std::nullopt);
  dialog.SysCommand(kSysCommandWriteFirmware);
  EXPECT_TRUE(ui_.OpenFileRequests().empty());
  EXPECT_FALSE(dialog.IsItemEnabled(main_ids::kGetReaderInfo));
}

}  // namespace
}  // namespace quillon
