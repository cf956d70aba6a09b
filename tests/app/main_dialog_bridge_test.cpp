// The main dialog over the serial bridge and the reader emulator on a
// pseudo-terminal: start-up, card-type selection, the card monitor, the
// settings file with its reconnections, the About box and teardown.
// The test program is bound to the bridge's libpcsclite.so.1 (LD_LIBRARY_PATH).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "app/app_texts.h"
#include "app/dialog_watch.h"
#include "app/quillon_dlg.h"
#include "app/templates/main_template.h"
#include "cardlib/card_library.h"
#include "dialogs/asyn_card_dlg.h"
#include "dialogs/at24c_dlg.h"
#include "dialogs/inphone_dlg.h"
#include "dialogs/sle4442_dlg.h"
#include "dialogs/text_conversions.h"
#include "emulator/card_catalog.h"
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

// Template id that WhenDialogOpens waits for when a system command should bring up the About box.
// SystemCommandsSixteenToThirtyOneOpenTheAboutBox uses it.
constexpr int kAboutTemplate = 100;

// Each test gets its own temporary folder for the settings file, an emulator on a pseudo-terminal
// that the PORTS section points at, a recording PC/SC layer and a scripted user interface that
// collects message boxes. Members are destroyed in reverse order of declaration, so here_ and
// emulator_ go before folder_, whose path both were given.
class MainDialogOverBridge : public ::testing::Test {
 protected:
  // A fatal assertion here ends the test before any emulator or dialog is started, so a program
  // bound to the wrong pcsc-lite fails at once instead of mid-test.
  void SetUp() override {
    // The bridge exports this; the platform's pcsc-lite does not.
    ASSERT_NE(dlsym(RTLD_DEFAULT, "SCardGetDllVersion"), nullptr) << "not bound to the bridge's libpcsclite.so.1";
    // Every test starts on a T=1 processor card. Tests that need another card change it with
    // SelectCard before they start the dialog.
    StartEmulator(emulator::CardKind::kProcessorT1);
  }

  // The order matters: WritePort reads the device path from emulator_, so the emulator must exist
  // first. The ASSERT returns only from this helper, but it still records the fatal failure.
  void StartEmulator(emulator::CardKind card) {
    emulator::Options options;
    options.card = card;
    emulator_ = emulator::ReaderEmulator::Start(options);
    ASSERT_NE(emulator_, nullptr);
    WritePort("COM1");
    // The tests read the settings the dialog writes from settingsFile() in the temporary folder,
    // so the dialog runs with that folder as its current folder.
    here_ = std::make_unique<CurrentFolder>(folder_.path());
  }

  // Maps a port name in the PORTS section to the emulator's device.
  // ListChangesWriteTheFileAndReconnect uses this to put the same reader behind "COM3".
  void WritePort(const char* port) {
    platform::WriteProfileString(settingsFile(), "PORTS", port, emulator_->DevicePath());
  }

  std::filesystem::path settingsFile() const { return folder_.path() / "VORELINK.INI"; }
  // Returns -1 for a missing key, so a test can tell "never written" apart from any value the
  // dialog stored.
  int Setting(const char* key) const { return platform::ReadProfileInt(settingsFile(), "SETTING", key, -1); }

  // Built on the fixture's recording PC/SC layer and scripted user interface. StartModeless
  // returns with the dialog running, so the test thread can drive it. The unique_ptr lets a test
  // destroy it at a chosen point, as the teardown test does.
  std::unique_ptr<CQuillonDlg> StartDialog() {
    auto dialog = std::make_unique<CQuillonDlg>(pcsc_, nullptr, ui_);
    dialog->StartModeless();
    return dialog;
  }

  // Builds the expected caption by loading the card library and asking it for its version,
  // independently of the dialog. A nonzero return gives a fixed text instead.
  static std::string ExpectedCaption() {
    const cardlib::EntryPointTable table = cardlib::ResolveEntryPoints(cardlib::LoadCardLibrary());
    // The zero fill keeps the buffer terminated for the string append below when the call writes
    // fewer than six bytes.
    char version[6] = {};
    if (table.Orvex_GetDllVersion(4, version) != 0) return "library version unavailable";
    return std::string("VX3170 Demo AP V1.3.1.0 DLL Version: V") + version;
  }

  TempFolder folder_;
  std::unique_ptr<emulator::ReaderEmulator> emulator_;
  std::unique_ptr<CurrentFolder> here_;
  RecordingPcsc pcsc_;
  framework::ScriptedUserInterface ui_;
};

// On start the single emulated reader is listed and selected, and its firmware text fills the
// status line. The streamed front() runs only when the expectation fails, that is, only when there
// is at least one message, so it never reads an empty list.
TEST_F(MainDialogOverBridge, StartUpSelectsTheReaderAndShowsItsFirmware) {
  auto dialog = StartDialog();
  EXPECT_EQ(dialog->Caption(), ExpectedCaption());
  EXPECT_EQ(dialog->ListCount(main_ids::kReaderList), 1);
  EXPECT_EQ(dialog->Selection(main_ids::kReaderList), 0);
  EXPECT_EQ(dialog->GetItemText(main_ids::kStatusLine), "VID:2F1C Year:2026 Month:03 Day:18 Ver:0130");
  EXPECT_TRUE(ui_.Messages().empty()) << ui_.MessageTexts().front();

  EXPECT_TRUE(dialog->IsItemEnabled(main_ids::kCardTypeList));
  EXPECT_TRUE(dialog->IsItemEnabled(main_ids::kGetReaderInfo));
  EXPECT_TRUE(dialog->IsItemEnabled(main_ids::kWriteFirmware));
  // The firmware button is enabled but hidden.
  EXPECT_FALSE(dialog->IsItemShown(main_ids::kWriteFirmware));
  // No card button is enabled until a card type is chosen.
  EXPECT_TRUE(EnabledCardButtons(*dialog).empty());
  EXPECT_TRUE(dialog->MonitorRunning());
  EXPECT_EQ(dialog->ListText(main_ids::kBaudRateList, dialog->Selection(main_ids::kBaudRateList)), "38400");
  EXPECT_EQ(dialog->ListText(main_ids::kComPortList, dialog->Selection(main_ids::kComPortList)), "COM1");

  // The first reader selection wrote the file before it connected.
  EXPECT_EQ(Setting("ComNumber"), 1);
  EXPECT_EQ(Setting("BaudRate"), 38400);
  // bBaudSel stores the baud list's index: 3 for "38400" here, and 2 for "19200" in
  // ListChangesWriteTheFileAndReconnect.
  EXPECT_EQ(Setting("bBaudSel"), 3);
  EXPECT_EQ(Setting("MonitorCard"), 1);
  EXPECT_EQ(Setting("TimeOut"), 2000);

  // Items are pairs of command id and text. The About entry sits at command 16, the low end of the
  // range that SysCommand opens the box for.
  const auto menu = dialog->SystemMenuItems();
  EXPECT_NE(std::find(menu.begin(), menu.end(), std::pair<unsigned, std::string>{16, "&About Quillon..."}), menu.end());
}

// The library name given cannot be loaded. Readers are still enumerated, but none is selected, the
// caption falls back to its short form and no Connect is made.
TEST_F(MainDialogOverBridge, WithoutTheCardLibraryReadersAreListedButNoneIsSelected) {
  CQuillonDlg dialog(pcsc_, nullptr, ui_, "libOrvexEMV-missing.so");
  dialog.StartModeless();
  EXPECT_EQ(dialog.ListCount(main_ids::kReaderList), 1);
  EXPECT_EQ(dialog.Selection(main_ids::kReaderList), -1);
  EXPECT_EQ(dialog.Caption(), "VX3170 Demo.");
  EXPECT_FALSE(dialog.IsItemEnabled(main_ids::kCardTypeList));
  EXPECT_EQ(pcsc_.Count("Connect"), 0);
  EXPECT_TRUE(ui_.Messages().empty());
}

// Calls are cleared after start-up so only the reselection's calls are counted. The blanked status
// line proves the firmware query ran again, rather than the old text surviving.
TEST_F(MainDialogOverBridge, SelectingTheSameReaderAgainReconnectsOnAFreshContext) {
  auto dialog = StartDialog();
  pcsc_.ClearCalls();
  dialog->SetItemText(main_ids::kStatusLine, "");  // the firmware query fills it again
  Choose(*dialog, main_ids::kReaderList, 0);
  std::vector<std::string> names;
  for (const PcscCall& call : pcsc_.Calls()) {
    // Status calls are the monitor thread's passes, which can fall anywhere in the sequence, so
    // they are left out of the ordered check.
    if (call.name != "Status") names.push_back(call.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Disconnect", "ReleaseContext", "EstablishContext", "Connect"}));
  EXPECT_EQ(dialog->GetItemText(main_ids::kStatusLine), "VID:2F1C Year:2026 Month:03 Day:18 Ver:0130");
  EXPECT_TRUE(ui_.Messages().empty());
}

// kCardTypes pairs each list text with its button. Each selection must leave exactly that one
// button enabled, and all the others disabled.
TEST_F(MainDialogOverBridge, EachCardTypeEnablesExactlyItsButton) {
  auto dialog = StartDialog();
  for (std::size_t index = 0; index < kCardTypes.size(); ++index) {
    Choose(*dialog, main_ids::kCardTypeList, static_cast<int>(index));
    EXPECT_EQ(EnabledCardButtons(*dialog), std::vector<int>{kCardTypes[index].buttonId}) << kCardTypes[index].listText;
  }
  EXPECT_TRUE(ui_.Messages().empty());
}

// The protocol values 2 and 1 are SCARD_PROTOCOL_T1 and SCARD_PROTOCOL_T0.
TEST_F(MainDialogOverBridge, AsynchronousCardShowsAtrAndProtocol) {
  struct Case {
    emulator::CardKind card;
    const char* protocolText;
    DWORD protocol;
  };
  for (const Case& c :
       {Case{emulator::CardKind::kProcessorT1, "T1", 2}, Case{emulator::CardKind::kProcessorT0, "T0", 1}}) {
    // The card is chosen before the dialog starts, so its connection sees that card. Each pass
    // builds a fresh dialog, and the dialog from the pass before is destroyed at the end of its
    // iteration.
    emulator_->SelectCard(c.card);
    auto dialog = StartDialog();
    Choose(*dialog, main_ids::kCardTypeList, 0);
    EXPECT_EQ(dialog->GetItemText(main_ids::kAtrText), AtrTextOf(c.card));
    EXPECT_EQ(dialog->GetItemText(main_ids::kProtocolText), c.protocolText);
    EXPECT_EQ(ActiveProtocol(*dialog), c.protocol);
    EXPECT_EQ(EnabledCardButtons(*dialog), std::vector<int>{main_ids::kApduButton});
  }
}

TEST_F(MainDialogOverBridge, MonitorTextsOfEarlierPassesDoNotOverwriteTheSelection) {
  // Until a card type is chosen the bridge reports no powered card and the
  // monitor clears the texts on every pass. Passes made while the user-interface
  // thread is busy leave their texts queued; the card-type selection then shows
  // the ATR, and the queued texts, older than it, must not wipe it.
  auto dialog = StartDialog();
  const std::string atr = AtrTextOf(emulator::CardKind::kProcessorT1);
  // Waiting for one Status call shows the monitor thread is running before the user-interface
  // thread is blocked.
  ASSERT_TRUE(WaitUntil([&] { return pcsc_.Count("Status") >= 1; }));
  const int passesBefore = pcsc_.Count("Status");
  // Sleeping blocks this thread, which is the user-interface thread. Monitor passes continue, as
  // the growing Status count shows, but their texts can only queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(350));  // busy: nothing delivered
  ASSERT_GT(pcsc_.Count("Status"), passesBefore);
  Choose(*dialog, main_ids::kCardTypeList, 0);
  // Running the event loop delivers the queued texts. The checks below pass only if they are
  // dropped as older than the selection.
  Spin(std::chrono::milliseconds(300));
  EXPECT_EQ(dialog->GetItemText(main_ids::kAtrText), atr);
  EXPECT_EQ(dialog->GetItemText(main_ids::kProtocolText), "T1");
}

TEST_F(MainDialogOverBridge, AFailedCardModeSwitchKeepsTheButtons) {
  // A short poll limit keeps the bridge's waits for the lost answers brief.
  platform::WriteProfileString(settingsFile(), "SETTING", "TimeOut", "200");
  auto dialog = StartDialog();
  Choose(*dialog, main_ids::kCardTypeList, 0);
  ASSERT_EQ(EnabledCardButtons(*dialog), std::vector<int>{main_ids::kApduButton});
  pcsc_.ClearCalls();
  // Every answer to the switch that follows the reconnection is lost, retries included.
  pcsc_.afterConnect = [this] { emulator_->DropNextAnswer(3); };
  Choose(*dialog, main_ids::kCardTypeList, 4);  // "AT88SC card"
  // Cleared at once, so later connections in this test are unaffected.
  pcsc_.afterConnect = nullptr;
  // The failed switch leaves the earlier button enabled and the texts blank. No ColdReset shows
  // that no reset was tried after the switch failed.
  EXPECT_EQ(EnabledCardButtons(*dialog), std::vector<int>{main_ids::kApduButton});
  EXPECT_EQ(dialog->GetItemText(main_ids::kAtrText), "");
  EXPECT_EQ(dialog->GetItemText(main_ids::kProtocolText), "");
  EXPECT_EQ(pcsc_.Count("ColdReset"), 0);
  EXPECT_TRUE(ui_.Messages().empty());
}

TEST_F(MainDialogOverBridge, ACardOfAnotherFamilyEnablesTheButtonButShowsNoAtr) {
  // The reader takes the switch, but the processor card in the slot stays
  // what it is and does not answer the reset of an AT24C card.
  emulator_->PinCard(true);
  auto dialog = StartDialog();
  pcsc_.ClearCalls();
  Choose(*dialog, main_ids::kCardTypeList, 1);  // "AT24C card"
  // The reader took the switch: family 2 here, against 1 after the asynchronous selection in
  // CardTypeSelectionReconnectsInOrder.
  EXPECT_EQ(emulator_->CardFamily(), 2);
  EXPECT_EQ(EnabledCardButtons(*dialog), std::vector<int>{main_ids::kAt24cButton});
  // The power cycle ran exactly once even though no ATR came back.
  EXPECT_EQ(pcsc_.Count("PowerDown"), 1);
  EXPECT_EQ(pcsc_.Count("ColdReset"), 1);
  EXPECT_EQ(dialog->GetItemText(main_ids::kAtrText), "");
  EXPECT_EQ(dialog->GetItemText(main_ids::kProtocolText), "");
  EXPECT_TRUE(ui_.Messages().empty());
}

// Removal must blank both texts. Reinsertion must bring back the same ATR with one reset, done by
// the monitor thread on the existing connection.
TEST_F(MainDialogOverBridge, MonitorClearsARemovedCardAndResetsAnInsertedOneOnce) {
  auto dialog = StartDialog();
  Choose(*dialog, main_ids::kCardTypeList, 0);
  const std::string atr = AtrTextOf(emulator::CardKind::kProcessorT1);
  ASSERT_EQ(dialog->GetItemText(main_ids::kAtrText), atr);

  emulator_->RemoveCard();
  EXPECT_TRUE(WaitUntil([&] {
    return dialog->GetItemText(main_ids::kAtrText).empty() && dialog->GetItemText(main_ids::kProtocolText).empty();
  }));

  // Cleared so only the reinsertion's ColdReset is counted.
  pcsc_.ClearCalls();
  emulator_->InsertCard();
  EXPECT_TRUE(WaitUntil([&] { return dialog->GetItemText(main_ids::kAtrText) == atr; }));
  EXPECT_EQ(dialog->GetItemText(main_ids::kProtocolText), "T1");
  // Further passes must not reset again: the count stays at one for one insertion.
  Spin(std::chrono::milliseconds(500));  // several more passes
  EXPECT_EQ(pcsc_.Count("ColdReset"), 1);
  for (const PcscCall& call : pcsc_.Calls()) {
    if (call.name == "ColdReset") {
      // The test thread is the user-interface thread, so a different thread id means the monitor
      // made the reset.
      EXPECT_NE(call.thread, std::this_thread::get_id()) << "reset by the monitor";
    }
  }
  // The monitor kept the connection: the card button still gets a live handle.
  EXPECT_NE(CardHandle(*dialog), 0u);
  // No Disconnect proves the monitor reset the card without dropping the connection.
  EXPECT_EQ(pcsc_.Count("Disconnect"), 0);
}

TEST_F(MainDialogOverBridge, TextsStayWhileACardDialogIsOpen) {
  auto dialog = StartDialog();
  Choose(*dialog, main_ids::kCardTypeList, 0);
  const std::string atr = dialog->GetItemText(main_ids::kAtrText);
  ASSERT_FALSE(atr.empty());

  bool opened = false;
  // The handler runs inside the modal loop that Click enters below, so the checks in it see the
  // dialog while the APDU dialog is up.
  WhenDialogOpens(dialogs::asyn_card::kTemplateId, [&](framework::Dialog& apdu) {
    opened = true;
    // The button holds the card access event while its dialog is open.
    EXPECT_EQ(dialog->CardAccessEvent().WaitFor(0), platform::WaitResult::TimedOut);
    pcsc_.ClearCalls();
    emulator_->RemoveCard();
    // The card is gone, but while the event is held no pass runs. So the texts keep the old card's
    // values and no Status call is made.
    Spin(std::chrono::milliseconds(600));
    EXPECT_EQ(dialog->GetItemText(main_ids::kAtrText), atr);
    EXPECT_EQ(dialog->GetItemText(main_ids::kProtocolText), "T1");
    EXPECT_EQ(pcsc_.Count("Status"), 0) << "no monitor pass while the dialog is open";
    // Closing the APDU dialog returns Click, and the button handler gives the event back.
    Click(apdu, framework::kIdCancel);
  });
  Click(*dialog, main_ids::kApduButton);
  // Shows that the handler ran; otherwise the checks inside it would be skipped silently.
  EXPECT_TRUE(opened);
  // Given back: the monitor runs again and clears the texts of the removed card.
  EXPECT_TRUE(WaitUntil([&] { return dialog->GetItemText(main_ids::kAtrText).empty(); }));
}

TEST_F(MainDialogOverBridge, InPhoneButtonOpensItsDialogOnTheConnection) {
  auto dialog = StartDialog();
  Choose(*dialog, main_ids::kCardTypeList, 5);  // "INPHONE card"
  ASSERT_EQ(EnabledCardButtons(*dialog), std::vector<int>{main_ids::kInPhoneButton});
  bool opened = false;
  WhenDialogOpens(dialogs::inphone::kTemplateId, [&](framework::Dialog& inphone) {
    opened = true;
    EXPECT_EQ(dialog->CardAccessEvent().WaitFor(0), platform::WaitResult::TimedOut);
    Click(inphone, framework::kIdCancel);
  });
  Click(*dialog, main_ids::kInPhoneButton);
  EXPECT_TRUE(opened);
  // The event was given back.
  ASSERT_EQ(dialog->CardAccessEvent().WaitFor(1000), platform::WaitResult::Signalled);
  dialog->CardAccessEvent().Set();
}

TEST_F(MainDialogOverBridge, ListChangesWriteTheFileAndReconnect) {
  // The mapping is written before start, so choosing "COM3" reaches the same emulated reader.
  WritePort("COM3");  // the same emulated reader on port 3
  auto dialog = StartDialog();
  pcsc_.ClearCalls();
  Choose(*dialog, main_ids::kComPortList, 2);  // "COM3"
  EXPECT_EQ(Setting("ComNumber"), 3);
  // Each list change makes exactly one Connect: one after the port and one more after the speed.
  EXPECT_EQ(pcsc_.Count("Connect"), 1);
  Choose(*dialog, main_ids::kBaudRateList, 2);  // "19200"
  EXPECT_EQ(pcsc_.Count("Connect"), 2);
  EXPECT_EQ(Setting("ComNumber"), 3);
  EXPECT_EQ(Setting("BaudRate"), 19200);
  EXPECT_EQ(Setting("bBaudSel"), 2);
  EXPECT_EQ(Setting("MonitorCard"), 1);
  EXPECT_EQ(Setting("TimeOut"), 2000);
  EXPECT_TRUE(ui_.Messages().empty()) << ui_.MessageTexts().front();
  // The emulator saw the host switch to 19200, so the speed reached the serial line, not just the
  // file.
  EXPECT_EQ(emulator_->HostSpeed(), 19200u);
}

TEST_F(MainDialogOverBridge, AReaderThatCannotBeReachedIsReportedAndTheStatusLineStays) {
  // COM5 maps to a path that does not exist in the temporary folder, so connecting there must
  // fail.
  platform::WriteProfileString(settingsFile(), "PORTS", "COM5", (folder_.path() / "no-such-port").string());
  auto dialog = StartDialog();
  const std::string statusLine = dialog->GetItemText(main_ids::kStatusLine);
  ASSERT_FALSE(statusLine.empty());
  // Each box is shown while the handler holds the card access event: the
  // monitor makes no pass for as long as the box is up.
  std::vector<bool> heldWhileShown;
  std::vector<int> passesWhileShown;
  // The callback runs while each message box is shown, standing in for the user dismissing it.
  ui_.OnMessage([&](const framework::ShownMessage&) {
    // WaitFor(0) timing out means the dialog's handler holds the event. If the probe succeeds, it
    // took the event itself, and the next line gives it back.
    const bool held = dialog->CardAccessEvent().WaitFor(0) == platform::WaitResult::TimedOut;
    if (!held) dialog->CardAccessEvent().Set();  // the probe took it: give it back
    heldWhileShown.push_back(held);
    const int before = pcsc_.Count("Status");
    // Any monitor pass during this spin would show as extra Status calls.
    Spin(std::chrono::milliseconds(300));  // the box's own event loop
    passesWhileShown.push_back(pcsc_.Count("Status") - before);
  });
  Choose(*dialog, main_ids::kComPortList, 4);  // "COM5"
  // Two boxes were shown, the connect failure and the firmware failure, and both were up with the
  // event held and no monitor pass.
  EXPECT_EQ(heldWhileShown, (std::vector<bool>{true, true}));
  EXPECT_EQ(passesWhileShown, (std::vector<int>{0, 0}));
  const std::vector<framework::ShownMessage>& shown = ui_.Messages();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].kind, framework::MessageKind::App);
  EXPECT_EQ(shown[0].text, "Error! Failed to connect to smartcard reader");
  // The firmware query still follows, on the null handle.
  EXPECT_EQ(shown[1].kind, framework::MessageKind::Dialog);
  EXPECT_EQ(shown[1].caption, "VX3170 Demo.");
  EXPECT_EQ(shown[1].text, "Orvex_CmdGetFirmwareVersion FAIL.");
  // The failed reader leaves the previous reader's status line in place.
  EXPECT_EQ(dialog->GetItemText(main_ids::kStatusLine), statusLine);
  EXPECT_EQ(CardHandle(*dialog), 0u);
  // The new port is saved even though its connection failed.
  EXPECT_EQ(Setting("ComNumber"), 5);
}

// EMV mode first connects direct to set certification mode on the reader, then reconnects shared.
// The expected list pins each Connect's share mode and each Disconnect's disposition, in order.
TEST_F(MainDialogOverBridge, EmvModeSwitchesCertificationAndReconnectsShared) {
  auto dialog = StartDialog();
  pcsc_.ClearCalls();
  dialog->OnEmvMode();
  EXPECT_EQ(emulator_->CertificationMode(), 1);
  std::vector<std::pair<std::string, DWORD>> connections;
  for (const PcscCall& call : pcsc_.Calls()) {
    if (call.name == "Connect" || call.name == "Disconnect") connections.emplace_back(call.name, call.argument);
  }
  const std::vector<std::pair<std::string, DWORD>> expected = {{"Disconnect", SCARD_LEAVE_CARD},
                                                               {"Connect", SCARD_SHARE_DIRECT},
                                                               {"Disconnect", SCARD_LEAVE_CARD},
                                                               {"Connect", SCARD_SHARE_SHARED}};
  EXPECT_EQ(connections, expected);
  // The mode switch leaves a live shared handle with T=1 active.
  EXPECT_NE(CardHandle(*dialog), 0u);
  EXPECT_EQ(ActiveProtocol(*dialog), static_cast<DWORD>(SCARD_PROTOCOL_T1));
  EXPECT_TRUE(ui_.Messages().empty());
}

TEST_F(MainDialogOverBridge, AnUnknownSpeedCodeLeavesTheBaudListEmptyAndSavesNoSelection) {
  // 7 is not a known speed code. The dialog selects nothing in the baud list and rewrites the
  // file: BaudRate 38400, bBaudSel 255, and the TimeOut it read.
  platform::WriteProfileString(settingsFile(), "SETTING", "bBaudSel", "7");
  platform::WriteProfileString(settingsFile(), "SETTING", "TimeOut", "3000");
  auto dialog = StartDialog();
  EXPECT_EQ(dialog->Selection(main_ids::kBaudRateList), -1);
  EXPECT_EQ(Setting("BaudRate"), 38400);
  EXPECT_EQ(Setting("bBaudSel"), 255);
  EXPECT_EQ(Setting("TimeOut"), 3000);
}

TEST_F(MainDialogOverBridge, AReadOnlyFileIsMadeWritableAndKeepsItsValues) {
  platform::WriteProfileString(settingsFile(), "SETTING", "TimeOut", "4000");
  // A read-only file must still take the dialog's writes. Starting the dialog sets the owner write
  // bit and keeps TimeOut while writing ComNumber and MonitorCard.
  ASSERT_EQ(chmod(settingsFile().c_str(), 0444), 0);
  auto dialog = StartDialog();
  struct stat status {};
  ASSERT_EQ(stat(settingsFile().c_str(), &status), 0);
  EXPECT_NE(status.st_mode & S_IWUSR, 0u);
  EXPECT_EQ(Setting("ComNumber"), 1);
  EXPECT_EQ(Setting("MonitorCard"), 1);
  EXPECT_EQ(Setting("TimeOut"), 4000);
}

TEST_F(MainDialogOverBridge, SystemCommandsSixteenToThirtyOneOpenTheAboutBox) {
  auto dialog = StartDialog();
  // 16 and 31 are the ends of the range that opens the box; 0x40 lies outside it. A failed case
  // shows which command failed through the streamed value.
  for (unsigned command : {16u, 31u, 0x40u}) {
    bool opened = false;
    WhenDialogOpens(
        kAboutTemplate,
        [&](framework::Dialog& about) {
          opened = true;
          Click(about, framework::kIdOk);
        },
        {}, std::chrono::milliseconds(300));
    dialog->SysCommand(command);
    Spin(std::chrono::milliseconds(350));
    // command < 0x20 holds for 16 and 31 only, so only those two must have opened the box.
    EXPECT_EQ(opened, command < 0x20) << command;
  }
}

// Teardown runs on the user-interface thread. Its last two calls must be Disconnect with
// SCARD_LEAVE_CARD and then ReleaseContext. Any call from another thread must be a monitor Status,
// and nothing may come after the teardown.
TEST_F(MainDialogOverBridge, TeardownStopsTheMonitorBeforeItClosesTheConnection) {
  auto dialog = StartDialog();
  Choose(*dialog, main_ids::kCardTypeList, 0);
  Spin(std::chrono::milliseconds(300));  // monitor passes
  pcsc_.ClearCalls();
  const std::thread::id ui = std::this_thread::get_id();
  dialog->EndDialog(framework::kIdCancel);
  // Delivers what EndDialog queued before the dialog object is destroyed.
  QCoreApplication::processEvents();
  dialog.reset();
  const std::vector<PcscCall> calls = pcsc_.Calls();
  ASSERT_GE(calls.size(), 2u);
  const PcscCall& disconnect = calls[calls.size() - 2];
  const PcscCall& release = calls.back();
  EXPECT_EQ(disconnect.name, "Disconnect");
  EXPECT_EQ(disconnect.argument, static_cast<DWORD>(SCARD_LEAVE_CARD));
  EXPECT_EQ(release.name, "ReleaseContext");
  EXPECT_EQ(disconnect.thread, ui);
  EXPECT_EQ(release.thread, ui);
  for (const PcscCall& call : calls) {
    if (call.thread != ui) {
      EXPECT_EQ(call.name, "Status");
    }
  }
  // Gives a monitor that outlived the dialog time to make a call the next check would catch.
  Spin(std::chrono::milliseconds(250));
  EXPECT_EQ(pcsc_.Calls().size(), calls.size()) << "no call after teardown";
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

TEST_F(MainDialogOverBridge, MemoryCardButtonsOpenTheirDialogsOnTheConnection) {
  auto dialog = StartDialog();
  // Index 3 of the card-type list is the SLE4432/42 entry, which enables only the SLE4442 button
  // and shows that card's ATR.
  Choose(*dialog, main_ids::kCardTypeList, 3);  // "SLE4432/42"
  ASSERT_EQ(EnabledCardButtons(*dialog), std::vector<int>{main_ids::kSle4442Button});
  EXPECT_EQ(dialog->GetItemText(main_ids::kAtrText), AtrTextOf(emulator::CardKind::kSle4442));
  bool opened = false;
  WhenDialogOpens(dialogs::sle4442::kTemplateId, [&](framework::Dialog& sle4442) {
    opened = true;
    EXPECT_EQ(dialog->CardAccessEvent().WaitFor(0), platform::WaitResult::TimedOut);
    pcsc_.ClearCalls();
    // Initialize power-cycles the card through the main dialog's PC/SC calls.
    Click(sle4442, dialogs::sle4442::kIdInitialize);
    EXPECT_EQ(pcsc_.Count("PowerDown"), 1);
    EXPECT_EQ(pcsc_.Count("ColdReset"), 1);
    // rfind with position 0 only matches at the start, so this is a starts-with test on the
    // response.
    EXPECT_EQ(sle4442.GetItemText(dialogs::sle4442::kIdResponse).rfind("Initialize Card successfully!", 0), 0u);
    Click(sle4442, dialogs::sle4442::kIdVerify);
    EXPECT_EQ(sle4442.GetItemText(dialogs::sle4442::kIdResponse), "PIN Number verified successfully!");
    // Escape closes the memory-card dialog the same way Cancel closes the others.
    framework::driver::PressKey(sle4442, Qt::Key_Escape);
  });
  Click(*dialog, main_ids::kSle4442Button);
  EXPECT_TRUE(opened);

  Choose(*dialog, main_ids::kCardTypeList, 1);  // "AT24C card"
  ASSERT_EQ(EnabledCardButtons(*dialog), std::vector<int>{main_ids::kAt24cButton});
  opened = false;
  WhenDialogOpens(dialogs::at24c::kTemplateId, [&](framework::Dialog& at24c) {
    opened = true;
    Click(at24c, dialogs::at24c::kIdRead);
    EXPECT_EQ(at24c.GetItemText(dialogs::at24c::kIdEeprom),
              "AT24CxxCmd_Read Success!\r\n==================================\r\n"
              "0000:  FF FF FF FF FF FF FF FF ");
    // Equal counts mean each BeginTransaction of the read was paired with an EndTransaction.
    EXPECT_EQ(pcsc_.Count("BeginTransaction"), pcsc_.Count("EndTransaction"));
    Click(at24c, framework::kIdCancel);
  });
  Click(*dialog, main_ids::kAt24cButton);
  EXPECT_TRUE(opened);
  // The last dialog handed the card access event back. Set releases it again for the monitor and
  // for teardown.
  ASSERT_EQ(dialog->CardAccessEvent().WaitFor(1000), platform::WaitResult::Signalled);
  dialog->CardAccessEvent().Set();
}

}  // namespace
}  // namespace quillon
