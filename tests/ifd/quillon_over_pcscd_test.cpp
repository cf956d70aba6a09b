// Quillon's main dialog, offscreen, on the system's PC/SC library with a
// pcscd of the test's own serving the serial reader through the reader
// driver: the reader is listed and selected, the card command library's
// escape requests reach the reader (firmware version), and choosing a card
// type power-cycles the card and shows its ATR and protocol.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>

#include "app/quillon_dlg.h"
#include "app/templates/main_template.h"
#include "dialogs/text_conversions.h"
#include "emulator/card_catalog.h"
#include "emulator/reader_emulator.h"
#include "framework/dialog_driver.h"
#include "framework/scripted_user_interface.h"
#include "tests/app/dialog_test_support.h"
#include "tests/app/recording_pcsc.h"
#include "tests/app/temp_folder.h"
#include "tests/ifd/pcscd_service.h"

namespace quillon {
namespace {

class QuillonOverPcscd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The drop-in library exports this; the system's pcsc-lite does not.
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "SCardGetDllVersion"), nullptr) << "bound to the drop-in, not the system library";
    emulator_ = emulator::ReaderEmulator::Start({});
    ASSERT_NE(emulator_, nullptr);
    ASSERT_TRUE(service_.Start(folder_.path(), emulator_->DevicePath(), IFD_DRIVER_PATH)) << service_.Failure();
    here_ = std::make_unique<CurrentFolder>(folder_.path());
  }
  void TearDown() override {
    here_.reset();
    service_.Stop();
    if (emulator_) emulator_->Stop();
  }

  TempFolder folder_;
  std::unique_ptr<emulator::ReaderEmulator> emulator_;
  ifd_tests::PcscdService service_;
  std::unique_ptr<CurrentFolder> here_;
  RecordingPcsc pcsc_;
  framework::ScriptedUserInterface ui_;
};

TEST_F(QuillonOverPcscd, StartUpShowsTheFirmwareAndACardTypeShowsTheAtr) {
  CQuillonDlg dialog(pcsc_, nullptr, ui_);
  dialog.StartModeless();
  EXPECT_TRUE(ui_.Messages().empty()) << ui_.MessageTexts().front();
  ASSERT_EQ(dialog.ListCount(main_ids::kReaderList), 1);
  EXPECT_EQ(dialog.ListText(main_ids::kReaderList, 0), ifd_tests::kServiceReaderName);
  EXPECT_EQ(dialog.Selection(main_ids::kReaderList), 0);
  EXPECT_EQ(dialog.GetItemText(main_ids::kStatusLine), "VID:2F1C Year:2026 Month:03 Day:18 Ver:0130");
  EXPECT_TRUE(dialog.IsItemEnabled(main_ids::kCardTypeList));

  framework::driver::Choose(dialog, main_ids::kCardTypeList, 0);
  EXPECT_TRUE(ui_.Messages().empty()) << ui_.MessageTexts().front();
  EXPECT_EQ(dialog.GetItemText(main_ids::kAtrText),
            dialogs::BytesToHexText(emulator::MakeCard(emulator::CardKind::kProcessorT1)->Atr()));
  EXPECT_EQ(dialog.GetItemText(main_ids::kProtocolText), "T1");
  EXPECT_EQ(EnabledCardButtons(dialog), std::vector<int>{main_ids::kApduButton});
  EXPECT_TRUE(service_.Running());
}

}  // namespace
}  // namespace quillon
