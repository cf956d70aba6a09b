// The InPhone dialog driven offscreen through its real widgets.
#include "dialogs/inphone_dlg.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dialogs/inphone_reset.h"
#include "framework/dialog_driver.h"
#include "framework/scripted_user_interface.h"
#include "tests/dialogs_ui/fake_card_pcsc.h"

namespace {

using dialogs::CInPhoneDlg;
using testsupport::Bytes;
namespace ids = dialogs::inphone;
namespace driver = framework::driver;

// The card handle given to every dialog built here; each recorded Control call must carry this
// same value back.
constexpr SCARDHANDLE kCard = 0x2207;

// The ten edit fields whose texts Texts() snapshots, so a whole-dialog comparison can show that
// nothing changed.
const int kEdits[] = {ids::kIdReadAddr,  ids::kIdWriteAddr, ids::kIdReadLength, ids::kIdWriteLength, ids::kIdMoveLength,
                      ids::kIdKey1Plain, ids::kIdKey2Plain, ids::kIdKey1Cipher, ids::kIdKey2Cipher,  ids::kIdResponse};

// Each test gets a fresh fake PC/SC layer and scripted UI, and SetUp starts a modeless dialog over
// them.
class InPhoneDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog_ = std::make_unique<CInPhoneDlg>(kCard, nullptr, ui_, pcsc_);
    dialog_->StartModeless();
  }

  // Keys the snapshot by control id, so two snapshots compare equal only if every listed field
  // holds the same text.
  std::map<int, std::string> Texts() const {
    std::map<int, std::string> texts;
    for (const int id : kEdits) texts[id] = dialog_->GetItemText(id);
    return texts;
  }

  std::vector<std::string> log_;
  // Built from log_, so log_ has to be declared first; dialog_ is declared last, so it is
  // destroyed before the fake and the UI it refers to.
  testsupport::FakeCardPcsc pcsc_{log_};
  framework::ScriptedUserInterface ui_;
  std::unique_ptr<CInPhoneDlg> dialog_;
};

TEST_F(InPhoneDialog, OpensWithTheTemplateAndItsInitialTexts) {
  EXPECT_EQ(dialog_->Template().id, 136);
  EXPECT_EQ(dialog_->Template().width, 217);
  EXPECT_EQ(dialog_->Template().height, 244);
  EXPECT_EQ(dialog_->Caption(), "InPhone Card Control");
  const std::map<int, std::string> expected = {
      {ids::kIdReadAddr, ""},
      {ids::kIdWriteAddr, ""},
      {ids::kIdReadLength, "10"},
      {ids::kIdWriteLength, "4"},
      {ids::kIdMoveLength, "5"},
      {ids::kIdKey1Plain, "65 13 56 98 84 55"},
      {ids::kIdKey2Plain, "65 13 56 98 84 55"},
      {ids::kIdKey1Cipher, ""},
      {ids::kIdKey2Cipher, ""},
      {ids::kIdResponse, ""},
  };
  EXPECT_EQ(Texts(), expected);
  EXPECT_FALSE(dialog_->IsItemEnabled(ids::kIdReadAddr));
  EXPECT_FALSE(dialog_->IsItemEnabled(ids::kIdWriteAddr));
  // Treats every id from kIdReset to kIdAuthenKey2 as a button; the streamed id names the control
  // that failed.
  for (int id = ids::kIdReset; id <= ids::kIdAuthenKey2; ++id) EXPECT_TRUE(dialog_->IsItemEnabled(id)) << id;
  const auto* response = dialog_->Template().Find(ids::kIdResponse);
  ASSERT_NE(response, nullptr);
  // The response box accepts typing, and the reset test relies on that to plant text in it.
  EXPECT_FALSE(framework::Has(response->style, framework::Style::ReadOnly));
  EXPECT_TRUE(framework::Has(response->style, framework::Style::MultiLine));
  // Opening the dialog alone sends nothing to the card.
  EXPECT_TRUE(pcsc_.Calls().empty());
}

TEST_F(InPhoneDialog, TwoResetsMakeTwoIdenticalRequestsAndShowNothing) {
  // Whatever the reader says: neither result is shown.
  for (const LONG result : {LONG{SCARD_S_SUCCESS}, static_cast<LONG>(SCARD_E_UNSUPPORTED_FEATURE)}) {
    // The log is a fixture member shared by every pass, so it is cleared before each pass builds
    // its own fake and dialog.
    log_.clear();
    testsupport::FakeCardPcsc pcsc(log_);
    pcsc.controlResult = result;
    CInPhoneDlg dialog(kCard, nullptr, ui_, pcsc);
    dialog.StartModeless();
    // Gives the response box known text, so the test can see whether either reset result replaced
    // it.
    driver::Type(dialog, ids::kIdResponse, "typed by the user");

    driver::Click(dialog, ids::kIdReset);
    driver::Click(dialog, ids::kIdReset);

    // One Control call per click, with no retry and no batching; the loop below checks that both
    // calls are identical.
    ASSERT_EQ(pcsc.Calls().size(), 2u);
    for (const auto& call : pcsc.Calls()) {
      EXPECT_EQ(call.name, "Control");
      EXPECT_EQ(call.card, kCard);
      EXPECT_EQ(call.value, DWORD{0x207D});
      EXPECT_EQ(call.input, (Bytes{0x01, 0x00, 0x00, 0x00}));
      EXPECT_EQ(call.capacity, 64u);
    }
    EXPECT_EQ(dialog.GetItemText(ids::kIdResponse), "typed by the user");
    EXPECT_TRUE(ui_.Messages().empty());
    EXPECT_FALSE(dialog.Ended().has_value());
  }
}

// Clicks every button from kIdRead to kIdAuthenKey2; none of them reaches the card, shows a
// message, edits a field or ends the dialog.
TEST_F(InPhoneDialog, TheOtherButtonsDoNothing) {
  const auto before = Texts();
  for (int id = ids::kIdRead; id <= ids::kIdAuthenKey2; ++id) driver::Click(*dialog_, id);
  EXPECT_TRUE(pcsc_.Calls().empty());
  EXPECT_TRUE(ui_.Messages().empty());
  EXPECT_EQ(Texts(), before);
  EXPECT_FALSE(dialog_->Ended().has_value());
}

// Cancel is the one button here that ends the dialog, and it records kIdCancel as the result.
TEST_F(InPhoneDialog, CancelEndsTheDialog) {
  driver::Click(*dialog_, framework::kIdCancel);
  EXPECT_EQ(dialog_->Ended(), std::optional<int>(framework::kIdCancel));
}

}  // namespace
