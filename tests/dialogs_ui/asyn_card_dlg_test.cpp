// The APDU dialog driven offscreen through its real widgets, with the PC/SC
// calls scripted.
#include "dialogs/asyn_card_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <string>
#include <vector>

#include "dialogs/apdu_exchange.h"
#include "framework/dialog_driver.h"
#include "framework/scripted_user_interface.h"
#include "tests/dialogs_ui/fake_card_pcsc.h"

namespace {

using dialogs::CAsynCardDlg;
using framework::MessageKind;
using testsupport::Bytes;
namespace ids = dialogs::asyn_card;
namespace driver = framework::driver;

// The tests check this handle reaches the transmit call unchanged.
constexpr SCARDHANDLE kCard = 0x4411;

class AsynCardDialog : public ::testing::Test {
 protected:
  // The dialog gets the card, protocol T1, no parent, the scripted UI and the fake PC/SC. Starting
  // it modeless lets the tests drive it without blocking.
  void SetUp() override {
    dialog_ = std::make_unique<CAsynCardDlg>(kCard, DWORD{SCARD_PROTOCOL_T1}, nullptr, ui_, pcsc_);
    dialog_->StartModeless();
    // What the response box shows at the moment each message box is up.
    ui_.OnMessage([this](const framework::ShownMessage&) {
      responseWhileMessageShown_.push_back(dialog_->GetItemText(ids::kIdResponse));
    });
  }

  std::vector<std::string> log_;
  testsupport::FakeCardPcsc pcsc_{log_};
  framework::ScriptedUserInterface ui_;
  // dialog_ is declared after ui_ and pcsc_, so it is destroyed before the objects it holds.
  std::unique_ptr<CAsynCardDlg> dialog_;
  std::vector<std::string> responseWhileMessageShown_;
};

// Besides the template and caption, this checks that stress-test and stop are hidden and disabled
// and that the response box is read-only and multi-line. The APDU box lacks WantReturn, which is
// why Return ends the dialog in the Enter test below. Opening the dialog makes no PC/SC call.
TEST_F(AsynCardDialog, OpensWithTheTemplateAndTheSelectOfTheMasterFile) {
  const framework::DialogTemplate& t = dialog_->Template();
  EXPECT_EQ(t.id, 137);
  EXPECT_EQ(dialog_->Caption(), "Asynchronous Card Operation");
  EXPECT_EQ(t.width, 248);
  EXPECT_EQ(t.height, 247);
  EXPECT_EQ(dialog_->GetItemText(ids::kIdApduText), "A0 A4 00 00 02 3F 00");
  EXPECT_EQ(dialog_->GetItemText(ids::kIdResponse), "");
  EXPECT_TRUE(dialog_->IsItemEnabled(ids::kIdSendApdu));
  EXPECT_TRUE(dialog_->IsItemShown(ids::kIdSendApdu));
  for (const int hidden : {ids::kIdStressTest, ids::kIdStop}) {
    EXPECT_FALSE(dialog_->IsItemShown(hidden)) << hidden;
    EXPECT_FALSE(dialog_->IsItemEnabled(hidden)) << hidden;
  }
  const auto* response = t.Find(ids::kIdResponse);
  ASSERT_NE(response, nullptr);
  EXPECT_TRUE(framework::Has(response->style, framework::Style::ReadOnly));
  EXPECT_TRUE(framework::Has(response->style, framework::Style::MultiLine));
  const auto* apdu = t.Find(ids::kIdApduText);
  ASSERT_NE(apdu, nullptr);
  EXPECT_FALSE(framework::Has(apdu->style, framework::Style::WantReturn));
  EXPECT_EQ(apdu->limit, 0);
  EXPECT_TRUE(pcsc_.Calls().empty());
}

// The default text is sent as seven bytes. The response box is still empty while the success box
// is up and gets the dump afterwards.
TEST_F(AsynCardDialog, DefaultTextIsSentAndTheBoxShowsBeforeTheDump) {
  pcsc_.transmitAnswers.push_back({SCARD_S_SUCCESS, {0x9F, 0x16}});
  driver::Click(*dialog_, ids::kIdSendApdu);
  ASSERT_EQ(pcsc_.Calls().size(), 3u);
  EXPECT_EQ(pcsc_.Calls()[1].input, (Bytes{0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00}));
  EXPECT_EQ(pcsc_.Calls()[1].card, kCard);
  EXPECT_EQ(pcsc_.Calls()[1].value, DWORD{SCARD_PROTOCOL_T1});

  ASSERT_EQ(ui_.Messages().size(), 1u);
  EXPECT_EQ(ui_.Messages()[0].kind, MessageKind::Dialog);
  EXPECT_EQ(ui_.Messages()[0].caption, "VX3170 Demo.");
  EXPECT_EQ(ui_.Messages()[0].text, "Send command successfully !");
  EXPECT_EQ(responseWhileMessageShown_, (std::vector<std::string>{""}));
  EXPECT_EQ(dialog_->GetItemText(ids::kIdResponse), "0000:  9F 16 ");
  EXPECT_EQ(log_.back(), "End");
}

// Text with a line break becomes one APDU, and "A40" is padded to 0A 40. Calls 1 and 4 are the
// transmits of two Begin, Transmit, End triples.
TEST_F(AsynCardDialog, TwoLinesAndOddDigitsAsTyped) {
  driver::Type(*dialog_, ids::kIdApduText, "00 84\n00 00 08");
  pcsc_.transmitAnswers.push_back({SCARD_S_SUCCESS, {1, 2, 3, 4, 5, 6, 7, 8, 0x90, 0x00}});
  driver::Click(*dialog_, ids::kIdSendApdu);
  driver::Type(*dialog_, ids::kIdApduText, "A40");
  pcsc_.transmitAnswers.push_back({SCARD_S_SUCCESS, {0x6D, 0x00}});
  driver::Click(*dialog_, ids::kIdSendApdu);

  ASSERT_EQ(pcsc_.Calls().size(), 6u);
  EXPECT_EQ(pcsc_.Calls()[1].input, (Bytes{0x00, 0x84, 0x00, 0x00, 0x08}));
  EXPECT_EQ(pcsc_.Calls()[4].input, (Bytes{0x0A, 0x40}));
  // The second exchange replaced the first one's response, it did not add to it.
  EXPECT_EQ(responseWhileMessageShown_, (std::vector<std::string>{"", "0000:  01 02 03 04 05 06 07 08 90 00 "}));
  EXPECT_EQ(dialog_->GetItemText(ids::kIdResponse), "0000:  6D 00 ");
}

// A failed exchange leaves the dialog open, and the next click sends again.
TEST_F(AsynCardDialog, FailedTransmitThenAWorkingOne) {
  pcsc_.transmitAnswers.push_back({static_cast<LONG>(SCARD_W_REMOVED_CARD), {}});
  pcsc_.transmitAnswers.push_back({SCARD_S_SUCCESS, {0x90, 0x00}});
  driver::Click(*dialog_, ids::kIdSendApdu);
  EXPECT_EQ(dialog_->GetItemText(ids::kIdResponse), "Failed SCardTransmit\n");
  driver::Click(*dialog_, ids::kIdSendApdu);

  EXPECT_EQ(ui_.MessageTexts(), (std::vector<std::string>{"Send command error !", "Send command successfully !"}));
  // The failure text stands before its box; the dump comes after the box.
  EXPECT_EQ(responseWhileMessageShown_, (std::vector<std::string>{"Failed SCardTransmit\n", "Failed SCardTransmit\n"}));
  EXPECT_EQ(dialog_->GetItemText(ids::kIdResponse), "0000:  90 00 ");
  // Only PC/SC calls appear in this log, because the dialog's messages go to ui_.
  EXPECT_EQ(log_, (std::vector<std::string>{"Begin", "Transmit", "End", "Begin", "Transmit", "End"}));
  EXPECT_FALSE(dialog_->Ended().has_value());
}

// A first successful send fills the response box. Then 401 "5A " groups need 401 bytes, one over
// the send buffer, so that text is refused in the application's box. The earlier dump and the
// typed text both stay.
TEST_F(AsynCardDialog, OverLongTextIsRefusedInTheApplicationsBox) {
  pcsc_.transmitAnswers.push_back({SCARD_S_SUCCESS, {0x90, 0x00}});
  driver::Click(*dialog_, ids::kIdSendApdu);
  ui_.ClearMessages();
  responseWhileMessageShown_.clear();
  const std::size_t callsBefore = pcsc_.Calls().size();

  std::string text;
  for (int i = 0; i < 401; ++i) text += "5A ";
  driver::Type(*dialog_, ids::kIdApduText, text);
  driver::Click(*dialog_, ids::kIdSendApdu);

  ASSERT_EQ(ui_.Messages().size(), 1u);
  EXPECT_EQ(ui_.Messages()[0].kind, MessageKind::App);
  EXPECT_EQ(ui_.Messages()[0].caption, "Quillon");
  EXPECT_EQ(ui_.Messages()[0].text, dialogs::apdu::kTooLongMessage);
  EXPECT_EQ(pcsc_.Calls().size(), callsBefore);
  EXPECT_EQ(dialog_->GetItemText(ids::kIdResponse), "0000:  90 00 ");
  EXPECT_EQ(dialog_->GetItemText(ids::kIdApduText), text);
}

// Commands and clicks for the hidden buttons change nothing and make no call.
TEST_F(AsynCardDialog, HiddenButtonsDoNothing) {
  dialog_->SendCommand(ids::kIdStressTest);
  dialog_->SendCommand(ids::kIdStop);
  driver::Click(*dialog_, ids::kIdStressTest);
  EXPECT_TRUE(pcsc_.Calls().empty());
  EXPECT_TRUE(ui_.Messages().empty());
  EXPECT_EQ(dialog_->GetItemText(ids::kIdResponse), "");
  EXPECT_EQ(dialog_->GetItemText(ids::kIdApduText), "A0 A4 00 00 02 3F 00");
  EXPECT_FALSE(dialog_->Ended().has_value());
}

// Return in the APDU box ends the dialog with OK and sends nothing.
TEST_F(AsynCardDialog, EnterInTheApduBoxEndsTheDialogWithOk) {
  dialog_->FocusItem(ids::kIdApduText);
  driver::PressKey(*dialog_, Qt::Key_Return);
  EXPECT_EQ(dialog_->Ended(), std::optional<int>(framework::kIdOk));
  EXPECT_TRUE(pcsc_.Calls().empty());
}

// Cancel ends the dialog with kIdCancel and makes no PC/SC call.
TEST_F(AsynCardDialog, CancelEndsTheDialog) {
  driver::Click(*dialog_, framework::kIdCancel);
  EXPECT_EQ(dialog_->Ended(), std::optional<int>(framework::kIdCancel));
  EXPECT_TRUE(pcsc_.Calls().empty());
}

}  // namespace
