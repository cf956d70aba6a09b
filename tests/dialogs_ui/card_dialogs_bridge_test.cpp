// The two card dialogs end to end: real widgets offscreen, the PC/SC calls
// of the bound library (the serial bridge), the reader emulator behind it.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "dialogs/asyn_card_dlg.h"
#include "dialogs/inphone_dlg.h"
#include "framework/dialog_driver.h"
#include "framework/scripted_user_interface.h"
#include "tests/orvexemv/card_library_over_bridge.h"

namespace {

using dialogs::CAsynCardDlg;
using dialogs::CInPhoneDlg;
namespace driver = framework::driver;

// The processor card, reset; these dialogs make PC/SC calls of their own and
// need no card command library.
class CardDialogsOverBridge : public testsupport::CardLibraryOverBridge {
 protected:
  void SetUp() override { StartReader(ReaderStart().WithoutCardLibrary()); }

  framework::ScriptedUserInterface ui_;
};

TEST_F(CardDialogsOverBridge, ApduDialogSendsGetChallengeAndShowsTheAnswerAfterTheBox) {
  EXPECT_EQ(protocol_, DWORD{SCARD_PROTOCOL_T1});
  CAsynCardDlg dialog(reader_->Card(), protocol_, nullptr, ui_);
  dialog.StartModeless();
  std::vector<std::string> responseWhileShown;
  ui_.OnMessage([&](const framework::ShownMessage&) {
    responseWhileShown.push_back(dialog.GetItemText(dialogs::asyn_card::kIdResponse));
  });

  driver::Type(dialog, dialogs::asyn_card::kIdApduText, "00 84\n00 00 08");
  driver::Click(dialog, dialogs::asyn_card::kIdSendApdu);

  EXPECT_EQ(ui_.MessageTexts(), (std::vector<std::string>{"Send command successfully !"}));
  EXPECT_EQ(responseWhileShown, (std::vector<std::string>{""}));
  const std::string response = dialog.GetItemText(dialogs::asyn_card::kIdResponse);
  EXPECT_TRUE(std::regex_match(response, std::regex("0000:  ([0-9A-F]{2} ){8}90 00 "))) << response;
}

TEST_F(CardDialogsOverBridge, ApduDialogDefaultSelectThenFailureThenRecovery) {
  CAsynCardDlg dialog(reader_->Card(), protocol_, nullptr, ui_);
  dialog.StartModeless();

  // The default text, a SELECT of 3F00 in the GSM class: the card answers that
  // response data are waiting; the dialog shows that and asks for nothing more.
  driver::Click(dialog, dialogs::asyn_card::kIdSendApdu);
  EXPECT_TRUE(
      std::regex_match(dialog.GetItemText(dialogs::asyn_card::kIdResponse), std::regex("0000:  9F [0-9A-F]{2} ")))
      << dialog.GetItemText(dialogs::asyn_card::kIdResponse);

  reader_->Emulator().RemoveCard();
  driver::Type(dialog, dialogs::asyn_card::kIdApduText, "00 84 00 00 08");
  driver::Click(dialog, dialogs::asyn_card::kIdSendApdu);
  EXPECT_EQ(dialog.GetItemText(dialogs::asyn_card::kIdResponse), "Failed SCardTransmit\n");

  reader_->Emulator().InsertCard();
  DWORD protocol = 0;
  ASSERT_EQ(reader_->ColdReset(protocol), SCARD_S_SUCCESS);
  driver::Click(dialog, dialogs::asyn_card::kIdSendApdu);
  EXPECT_TRUE(std::regex_match(dialog.GetItemText(dialogs::asyn_card::kIdResponse),
                               std::regex("0000:  ([0-9A-F]{2} ){8}90 00 ")))
      << dialog.GetItemText(dialogs::asyn_card::kIdResponse);

  EXPECT_EQ(ui_.MessageTexts(), (std::vector<std::string>{"Send command successfully !", "Send command error !",
                                                          "Send command successfully !"}));
}

TEST_F(CardDialogsOverBridge, ApduDialogRefusesOverLongTextBeforeTheReader) {
  CAsynCardDlg dialog(reader_->Card(), protocol_, nullptr, ui_);
  dialog.StartModeless();
  const std::uint64_t frames = reader_->Emulator().FramesReceived();
  driver::Type(dialog, dialogs::asyn_card::kIdApduText, std::string(802, '0'));
  driver::Click(dialog, dialogs::asyn_card::kIdSendApdu);
  ASSERT_EQ(ui_.Messages().size(), 1u);
  EXPECT_EQ(ui_.Messages()[0].kind, framework::MessageKind::App);
  EXPECT_EQ(reader_->Emulator().FramesReceived(), frames);
  EXPECT_EQ(dialog.GetItemText(dialogs::asyn_card::kIdResponse), "");
}

TEST_F(CardDialogsOverBridge, InPhoneResetLeavesTheDialogAsItIs) {
  CInPhoneDlg dialog(reader_->Card(), nullptr, ui_);
  dialog.StartModeless();
  const std::uint64_t frames = reader_->Emulator().FramesReceived();
  driver::Click(dialog, dialogs::inphone::kIdReset);
  driver::Click(dialog, dialogs::inphone::kIdReset);
  // The bridge knows no reader request under this control code and answers it
  // without the reader; either way nothing is shown.
  EXPECT_EQ(reader_->Emulator().FramesReceived(), frames);
  EXPECT_EQ(dialog.GetItemText(dialogs::inphone::kIdResponse), "");
  EXPECT_TRUE(ui_.Messages().empty());
  EXPECT_FALSE(dialog.Ended().has_value());
}

}  // namespace
