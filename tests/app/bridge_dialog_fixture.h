// Fixture for driving the main dialog offscreen over the serial bridge and the
// reader emulator on a pseudo-terminal, with every PC/SC call the dialog makes
// recorded (and, where a test asks, answered by the test instead).
// The test program must be bound to the bridge's libpcsclite.so.1.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/dialog_watch.h"
#include "app/quillon_dlg.h"
#include "app/templates/main_template.h"
#include "dialogs/asyn_card_dlg.h"
#include "dialogs/text_conversions.h"
#include "emulator/card_catalog.h"
#include "emulator/reader_emulator.h"
#include "framework/dialog_driver.h"
#include "framework/scripted_user_interface.h"
#include "platform/profile_file.h"
#include "tests/app/dialog_test_support.h"
#include "tests/app/recording_pcsc.h"
#include "tests/app/temp_folder.h"
#include "tests/app/transmit_watch.h"

namespace quillon {

class BridgeDialogTest : public ::testing::Test {
 protected:
  // A short answer limit keeps the bridge's waits for lost answers brief.
  static constexpr const char* kAnswerLimitMs = "300";

  void SetUp() override {
    // The bridge exports this; the platform's pcsc-lite does not.
    ASSERT_NE(dlsym(RTLD_DEFAULT, "SCardGetDllVersion"), nullptr) << "not bound to the bridge's libpcsclite.so.1";
    ASSERT_TRUE(ReplaceReader());
    platform::WriteProfileString(SettingsFile(), "SETTING", "TimeOut", kAnswerLimitMs);
    here_ = std::make_unique<CurrentFolder>(folder_.path());
  }

  // A new reader (with a T=1 card) on a new terminal, which COM1 names from
  // now on: what a user has after plugging the reader back in.
  bool ReplaceReader() {
    emulator_.reset();
    emulator::Options options;
    options.card = emulator::CardKind::kProcessorT1;
    emulator_ = emulator::ReaderEmulator::Start(options);
    if (emulator_ == nullptr) return false;
    platform::WriteProfileString(SettingsFile(), "PORTS", "COM1", emulator_->DevicePath());
    return true;
  }

  std::filesystem::path SettingsFile() const { return folder_.path() / "VORELINK.INI"; }

  std::unique_ptr<CQuillonDlg> StartDialog() {
    auto dialog = std::make_unique<CQuillonDlg>(pcsc_, nullptr, ui_);
    dialog->StartModeless();
    return dialog;
  }

  // Changes the recorder's answers while the monitor cannot be in a call.
  void AnswerInstead(CQuillonDlg& dialog, std::function<std::optional<LONG>(const std::string&, DWORD)> answer) {
    dialog.CardAccessEvent().Wait();
    pcsc_.answerInstead = std::move(answer);
    dialog.CardAccessEvent().Set();
  }

  // Clicks "APDU", types `apdu` into the dialog, sends it and closes the
  // dialog; `during` runs in the open dialog before the send. Returns the
  // transmissions the dialog made; `response` gets the response box's text.
  std::vector<WatchedTransmit> SendFromApduDialog(CQuillonDlg& dialog, const std::string& apdu = "00 84 00 00 08",
                                                  const std::function<void()>& during = {},
                                                  std::string* response = nullptr) {
    ClearTransmits();
    bool opened = false;
    WhenDialogOpens(dialogs::asyn_card::kTemplateId, [&](framework::Dialog& card) {
      opened = true;
      if (during) during();
      framework::driver::Type(card, dialogs::asyn_card::kIdApduText, apdu);
      framework::driver::Click(card, dialogs::asyn_card::kIdSendApdu);
      if (response != nullptr) *response = card.GetItemText(dialogs::asyn_card::kIdResponse);
      framework::driver::Click(card, framework::kIdCancel);
    });
    framework::driver::Click(dialog, main_ids::kApduButton);
    EXPECT_TRUE(opened);
    return Transmits();
  }

  // The names of the recorded calls other than the monitor's status queries.
  std::vector<std::string> CallsBesidesStatus() const {
    std::vector<std::string> names;
    for (const PcscCall& call : pcsc_.Calls()) {
      if (call.name != "Status") names.push_back(call.name);
    }
    return names;
  }

  TempFolder folder_;
  std::unique_ptr<emulator::ReaderEmulator> emulator_;
  std::unique_ptr<CurrentFolder> here_;
  RecordingPcsc pcsc_;
  framework::ScriptedUserInterface ui_;
};

}  // namespace quillon
