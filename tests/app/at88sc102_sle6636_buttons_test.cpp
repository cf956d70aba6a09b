// The "AT88SC102" and "SLE6636" card buttons: choosing the card type brings
// the family's emulated card, and the button opens its dialog on the main
// dialog's connection and card command table (over the serial bridge).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>

#include "app/dialog_watch.h"
#include "app/quillon_dlg.h"
#include "app/templates/main_template.h"
#include "dialogs/at88sc102_dlg.h"
#include "dialogs/sle6636_dlg.h"
#include "emulator/reader_emulator.h"
#include "framework/dialog_driver.h"
#include "framework/scripted_user_interface.h"
#include "platform/profile_file.h"
#include "tests/app/dialog_test_support.h"
#include "tests/app/recording_pcsc.h"
#include "tests/app/temp_folder.h"

namespace quillon {
namespace {

using framework::driver::Choose;
using framework::driver::Click;

// Positions in the card-type list that Choose selects; each test expects its position to leave
// exactly one card button enabled, the one it then clicks.
constexpr int kSle6636Index = 7;
constexpr int kAt88sc102Index = 8;

class MemoryCardButtons102And6636 : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops the fixture before any emulator or dialog exists when the program is not bound to the
    // bridge's library, which exports SCardGetDllVersion.
    ASSERT_NE(dlsym(RTLD_DEFAULT, "SCardGetDllVersion"), nullptr) << "not bound to the bridge's libpcsclite.so.1";
    emulator_ = emulator::ReaderEmulator::Start(emulator::Options{});
    ASSERT_NE(emulator_, nullptr);
    // Written before the dialog is created and started, so the dialog is never up while COM1 names
    // anything but the emulator's terminal.
    platform::WriteProfileString(folder_.path() / "VORELINK.INI", "PORTS", "COM1", emulator_->DevicePath());
    here_ = std::make_unique<CurrentFolder>(folder_.path());
    dialog_ = std::make_unique<CQuillonDlg>(pcsc_, nullptr, ui_);
    dialog_->StartModeless();
  }
  // Only the dialog goes here; the emulator, folder and recorder outlive it and are destroyed with
  // the fixture afterwards.
  void TearDown() override { dialog_.reset(); }

  // Opens the card dialog through its button, runs `act` in it, closes it.
  std::string InDialog(int button, int templateId, int responseId, const std::function<void(framework::Dialog&)>& act) {
    std::string response;
    bool opened = false;
    // Runs inside the card dialog once it opens; the response is read before Cancel closes it.
    WhenDialogOpens(templateId, [&](framework::Dialog& d) {
      opened = true;
      act(d);
      response = d.GetItemText(responseId);
      Click(d, framework::kIdCancel);
    });
    Click(*dialog_, button);
    // A button that opens nothing fails here and leaves the returned response empty.
    EXPECT_TRUE(opened);
    return response;
  }

  TempFolder folder_;
  std::unique_ptr<emulator::ReaderEmulator> emulator_;
  std::unique_ptr<CurrentFolder> here_;
  RecordingPcsc pcsc_;
  framework::ScriptedUserInterface ui_;
  std::unique_ptr<CQuillonDlg> dialog_;
};

TEST_F(MemoryCardButtons102And6636, At88sc102ButtonOpensItsDialogOnTheCard) {
  Choose(*dialog_, main_ids::kCardTypeList, kAt88sc102Index);
  ASSERT_EQ(EnabledCardButtons(*dialog_), std::vector<int>{main_ids::kAt88sc102Button});
  EXPECT_EQ(dialog_->GetItemText(main_ids::kAtrText), "3B 04 41 31 30 32");
  const std::string response = InDialog(main_ids::kAt88sc102Button, dialogs::at88sc102::kTemplateId,
                                        dialogs::at88sc102::kIdResponse, [](framework::Dialog& d) {
                                          Click(d, dialogs::at88sc102::kIdBitsGotoAddr);
                                          Click(d, dialogs::at88sc102::kIdBitsGetCurAddr);
                                        });
  // The dialog's text after going to an address and then reading the current bit address, its
  // lines joined by CR LF.
  EXPECT_EQ(response, "OpBitGetAddr OK!\r\nCurrent Bit Addr = 1408");
  // No message came up through the scripted user interface during the whole run.
  EXPECT_TRUE(ui_.Messages().empty());
}

TEST_F(MemoryCardButtons102And6636, Sle6636ButtonOpensItsDialogOnTheCard) {
  Choose(*dialog_, main_ids::kCardTypeList, kSle6636Index);
  ASSERT_EQ(EnabledCardButtons(*dialog_), std::vector<int>{main_ids::kSle6636Button});
  EXPECT_EQ(dialog_->GetItemText(main_ids::kAtrText), "3B 04 36 36 33 36");
  const std::string response =
      InDialog(main_ids::kSle6636Button, dialogs::sle6636::kTemplateId, dialogs::sle6636::kIdResponse,
               [](framework::Dialog& d) { Click(d, dialogs::sle6636::kIdReadMemory); });
  // The trailing blank after the one byte shown is part of the dialog's text.
  EXPECT_EQ(response, "ReadMemory OK.\r\n========\r\n0000:  66 ");
  EXPECT_TRUE(ui_.Messages().empty());
}

}  // namespace
}  // namespace quillon
