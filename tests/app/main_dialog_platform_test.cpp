// The main dialog on the platform's own pcsc-lite: without its service, and
// with a service that has no reader.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>

#include "app/quillon_dlg.h"
#include "app/templates/main_template.h"
#include "framework/dialog_driver.h"
#include "framework/scripted_user_interface.h"
#include "platform/profile_file.h"
#include "tests/app/dialog_test_support.h"
#include "tests/app/recording_pcsc.h"
#include "tests/app/temp_folder.h"

extern char** environ;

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

// pcscd in the foreground as a process of its own, stopped by its id.
class PcscdProcess {
 public:
  PcscdProcess() {
    std::filesystem::create_directories("/run/pcscd");
    char program[] = "pcscd";
    char foreground[] = "-f";
    char* argv[] = {program, foreground, nullptr};
    if (posix_spawnp(&pid_, "pcscd", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~PcscdProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 300 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  PcscdProcess(const PcscdProcess&) = delete;
  PcscdProcess& operator=(const PcscdProcess&) = delete;

  // Waits until the service answers a context request.
  bool Ready() const {
    if (pid_ <= 0) return false;
    return WaitUntil([] {
      SCARDCONTEXT context = 0;
      if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS) return false;
      SCardReleaseContext(context);
      return true;
    });
  }

 private:
  pid_t pid_ = -1;
};

TEST(MainDialogWithPcscd, NoReaderLeavesEverythingDisabledAndTheComListStillSaves) {
  PcscdProcess pcscd;
  ASSERT_TRUE(pcscd.Ready()) << "pcscd did not start";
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
