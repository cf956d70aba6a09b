// The main dialog on the platform's own pcsc-lite: without its service, and
// with a service of the test's own that serves no reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/quillon_dlg.h"
#include "app/templates/main_template.h"
#include "framework/dialog_driver.h"
#include "framework/scripted_user_interface.h"
#include "platform/profile_file.h"
#include "tests/app/dialog_test_support.h"
#include "tests/app/pcscd_process.h"
#include "tests/app/recording_pcsc.h"
#include "tests/app/scripted_pcsc.h"
#include "tests/app/temp_folder.h"

namespace quillon {
namespace {

void ExpectNoReaderState(const CQuillonDlg& dialog) {
  EXPECT_EQ(dialog.ListCount(main_ids::kReaderList), 0);
  EXPECT_EQ(dialog.Selection(main_ids::kReaderList), -1);
  EXPECT_FALSE(dialog.IsItemEnabled(main_ids::kCardTypeList));
  EXPECT_FALSE(dialog.IsItemEnabled(main_ids::kGetReaderInfo));
  EXPECT_TRUE(EnabledCardButtons(dialog).empty());
  EXPECT_TRUE(dialog.MonitorRunning());
  EXPECT_EQ(dialog.Session().context(), 0u);
}

// The test entry points the client library at a socket nobody serves.
TEST(MainDialogWithoutService, ReportsTheServiceAndListsNoReader) {
  TempFolder folder;
  CurrentFolder here(folder.path());
  RecordingPcsc pcsc;
  framework::ScriptedUserInterface ui;
  CQuillonDlg dialog(pcsc, nullptr, ui);
  dialog.StartModeless();
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].kind, framework::MessageKind::App);
  EXPECT_EQ(ui.Messages()[0].text, "Error! Failed to connect to smartcard service");
  EXPECT_EQ(ui.Messages()[0].caption, "Quillon");
  ExpectNoReaderState(dialog);
  // The monitor's passes on the null handle fail and keep both texts empty.
  EXPECT_TRUE(WaitUntil([&] { return pcsc.Count("Status") >= 2; }));
  EXPECT_EQ(dialog.GetItemText(main_ids::kAtrText), "");
  EXPECT_EQ(dialog.GetItemText(main_ids::kProtocolText), "");
}

// The service lists no reader, whatever the machine has.
TEST(MainDialogScripted, NoReaderLeavesEverythingDisabledAndTheMonitorClearsTheTexts) {
  TempFolder folder;
  CurrentFolder here(folder.path());
  ScriptedPcsc pcsc;
  pcsc.statusResult = SCARD_E_INVALID_HANDLE;  // a status query on the null handle
  framework::ScriptedUserInterface ui;
  CQuillonDlg dialog(pcsc, nullptr, ui);
  dialog.StartModeless();
  EXPECT_TRUE(ui.Messages().empty());
  ExpectNoReaderState(dialog);
  dialog.SetItemText(main_ids::kAtrText, "stale");
  EXPECT_TRUE(WaitUntil([&] { return dialog.GetItemText(main_ids::kAtrText).empty(); }));
  dialog.StopCardMonitor();
  ASSERT_GE(pcsc.log.size(), 4u);
  const std::vector<std::string> start(pcsc.log.begin(), pcsc.log.begin() + 3);
  EXPECT_EQ(start, (std::vector<std::string>{"EstablishContext", "ListReaders", "ReleaseContext"}));
  for (std::size_t i = 3; i < pcsc.log.size(); ++i) EXPECT_EQ(pcsc.log[i], "Status");
}

// The names pcscd lists, in one text; empty when it lists none.
std::string ListedReaders() {
  SCARDCONTEXT context = 0;
  if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS) return "?";
  char* list = nullptr;
  DWORD length = SCARD_AUTOALLOCATE;
  std::string names;
  if (SCardListReaders(context, nullptr, reinterpret_cast<LPSTR>(&list), &length) == SCARD_S_SUCCESS) {
    names.assign(list, length);
    SCardFreeMemory(context, list);
  }
  SCardReleaseContext(context);
  return names;
}

TEST(MainDialogWithPcscd, NoReaderLeavesEverythingDisabledAndTheComListStillSaves) {
  // A configuration folder of the test's own, empty: readers configured on the
  // machine (Debian's vsmartcard-vpcd adds two) are not served.
  TempFolder configuration;
  PcscdProcess pcscd(configuration.path());
  ASSERT_TRUE(pcscd.locked()) << "another pcscd kept " << kPcscdLockFile;
  ASSERT_TRUE(pcscd.Ready()) << "pcscd did not start";
  if (const std::string listed = ListedReaders(); !listed.empty()) {
    // pcscd always serves USB readers found by hot-plug; the case without any
    // reader is also run on scripted answers (MainDialogScripted).
    GTEST_SKIP() << "a USB reader is attached to this machine: " << listed;
  }
  TempFolder folder;
  CurrentFolder here(folder.path());
  RecordingPcsc pcsc;
  framework::ScriptedUserInterface ui;
  CQuillonDlg dialog(pcsc, nullptr, ui);
  dialog.StartModeless();
  EXPECT_TRUE(ui.Messages().empty());
  ExpectNoReaderState(dialog);

  framework::driver::Choose(dialog, main_ids::kComPortList, 1);  // "COM2"
  const auto file = folder.path() / "VORELINK.INI";
  EXPECT_EQ(platform::ReadProfileInt(file, "SETTING", "ComNumber", -1), 2);
  EXPECT_EQ(platform::ReadProfileInt(file, "SETTING", "MonitorCard", -1), 1);
  EXPECT_EQ(pcsc.Count("Connect"), 0);
  EXPECT_FALSE(dialog.IsItemEnabled(main_ids::kCardTypeList));
}

}  // namespace
}  // namespace quillon
