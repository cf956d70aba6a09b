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

#include "app/quillon_dlg.h"
#include "dialogs/text_conversions.h"
#include "emulator/card_catalog.h"
#include "emulator/reader_emulator.h"
#include "framework/scripted_user_interface.h"
#include "platform/profile_file.h"
#include "tests/app/recording_pcsc.h"
#include "tests/app/temp_folder.h"

namespace quillon {

class BridgeDialogTest : public ::testing::Test {
 protected:
  // A short answer limit keeps the bridge's waits for lost answers brief.
  static constexpr const char* kAnswerLimitMs = "300";

  void SetUp() override {
    // The bridge exports this; the platform's pcsc-lite does not.
    ASSERT_NE(dlsym(RTLD_DEFAULT, "SCardGetDllVersion"), nullptr) << "not bound to the bridge's libpcsclite.so.1";
    emulator::Options options;
    options.card = emulator::CardKind::kProcessorT1;
    emulator_ = emulator::ReaderEmulator::Start(options);
    ASSERT_NE(emulator_, nullptr);
    platform::WriteProfileString(SettingsFile(), "PORTS", "COM1", emulator_->DevicePath());
    platform::WriteProfileString(SettingsFile(), "SETTING", "TimeOut", kAnswerLimitMs);
    here_ = std::make_unique<CurrentFolder>(folder_.path());
  }

  std::filesystem::path SettingsFile() const { return folder_.path() / "VORELINK.INI"; }

  std::unique_ptr<CQuillonDlg> StartDialog() {
    auto dialog = std::make_unique<CQuillonDlg>(pcsc_, nullptr, ui_);
    dialog->StartModeless();
    return dialog;
  }

  // The monitor reads and writes these under the card access event; so do tests.
  static DWORD ActiveProtocol(CQuillonDlg& dialog) {
    dialog.CardAccessEvent().Wait();
    const DWORD protocol = dialog.Session().activeProtocol();
    dialog.CardAccessEvent().Set();
    return protocol;
  }
  static SCARDHANDLE CardHandle(CQuillonDlg& dialog) {
    dialog.CardAccessEvent().Wait();
    const SCARDHANDLE card = dialog.Session().card();
    dialog.CardAccessEvent().Set();
    return card;
  }
  // Changes the recorder's answers while the monitor cannot be in a call.
  void AnswerInstead(CQuillonDlg& dialog, std::function<std::optional<LONG>(const std::string&, DWORD)> answer) {
    dialog.CardAccessEvent().Wait();
    pcsc_.answerInstead = std::move(answer);
    dialog.CardAccessEvent().Set();
  }

  static std::string AtrTextOf(emulator::CardKind kind) {
    return dialogs::BytesToHexText(emulator::MakeCard(kind)->Atr());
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
