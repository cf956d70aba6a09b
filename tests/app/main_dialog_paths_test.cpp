// The main dialog's paths that no well-behaved reader takes on request: the
// card-type selection and EMV mode when a context, a connection or an
// attribute read fails (answered by the test in place of the PC/SC call), the
// order of the reconnection, and what the APDU button hands to its dialog
// (the handle and the active protocol, also after a card is re-inserted).
// Over the serial bridge and the reader emulator; the program is bound to the
// bridge's libpcsclite.so.1.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "app/dialog_watch.h"
#include "app/templates/main_template.h"
#include "dialogs/apdu_exchange.h"
#include "dialogs/asyn_card_dlg.h"
#include "framework/dialog_driver.h"
#include "tests/app/bridge_dialog_fixture.h"
#include "tests/app/dialog_test_support.h"
#include "tests/app/transmit_watch.h"

namespace quillon {
namespace {

using framework::driver::Choose;
using framework::driver::Click;

constexpr int kAsynchronousCard = 0;  // list index of "Asynchronous card"
// Box text shown when establishing the PC/SC context fails.
constexpr const char* kServiceFailed = "Error! Failed to connect to smartcard service";
// Box text shown when connecting to the reader fails.
constexpr const char* kReaderFailed = "Error! Failed to connect to smartcard reader";

using Answer = std::function<std::optional<LONG>(const std::string&, DWORD)>;

// Fails the first call named `name` (with `argument`, when given) and passes the rest on.
Answer FailOnce(std::string name, LONG result, std::optional<DWORD> argument = std::nullopt) {
  // Shared so every copy of the returned lambda sees the same flag. After one match, later calls,
  // including identical ones, go to the real service.
  auto used = std::make_shared<bool>(false);
  return [=](const std::string& called, DWORD calledArgument) -> std::optional<LONG> {
    // nullopt lets the real PC/SC call run. An absent argument matches any argument value.
    if (*used || called != name || (argument && *argument != calledArgument)) return std::nullopt;
    *used = true;
    return result;
  };
}

class MainDialogPaths : public BridgeDialogTest {};

// One row per failure. The answer replaces PC/SC calls during the selection only, and the other
// fields describe what the dialog must show and keep afterwards.
struct SelectionFailureCase {
  const char* name;
  Answer answer;
  std::vector<std::string> messages;
  bool connected;    // a handle is left
  bool switched;     // "APDU" enabled
  bool atrShown;     // the ATR text holds the card's ATR
  const char* protocolText;
};

TEST_F(MainDialogPaths, CardTypeSelectionFailuresShowWhatTheyShould) {
  const std::string atr = AtrTextOf(emulator::CardKind::kProcessorT1);
  const std::vector<SelectionFailureCase> cases = {
      {"connect fails", FailOnce("Connect", SCARD_E_READER_UNAVAILABLE), {kReaderFailed}, false, false, false, ""},
      // The connect that follows on the null context is refused, as every PC/SC service refuses it.
      {"context re-establishment fails", FailOnce("EstablishContext", SCARD_E_NO_SERVICE),
       {kServiceFailed, kReaderFailed}, false, false, false, ""},
      {"current protocol unreadable: ATR only",
       FailOnce("GetAttrib", SCARD_E_UNSUPPORTED_FEATURE, SCARD_ATTR_CURRENT_PROTOCOL_TYPE), {}, true, true, true, ""},
      {"no current protocol and the types unreadable: ATR only",
       [](const std::string& called, DWORD attribute) -> std::optional<LONG> {
         if (called != "GetAttrib") return std::nullopt;
         // Read as nothing: no current protocol.
         if (attribute == SCARD_ATTR_CURRENT_PROTOCOL_TYPE) return SCARD_S_SUCCESS;
         // Any other attribute read, such as the protocol types, is refused.
         return SCARD_E_UNSUPPORTED_FEATURE;
       },
       {}, true, true, true, ""},
  };
  // Each case starts a fresh dialog with a clean message list. It first checks that start-up
  // connected without any box, so the failure comes from the selection alone.
  for (const SelectionFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    ui_.ClearMessages();
    auto dialog = StartDialog();
    ASSERT_NE(CardHandle(*dialog), 0u);
    ASSERT_TRUE(ui_.Messages().empty());
    // The answer is installed only around the selection. Start-up and the checks below use the
    // real calls.
    AnswerInstead(*dialog, c.answer);
    Choose(*dialog, main_ids::kCardTypeList, kAsynchronousCard);
    AnswerInstead(*dialog, nullptr);

    EXPECT_EQ(ui_.MessageTexts(), c.messages);
    // Every box in these cases is the application kind with the caption "Quillon".
    for (const framework::ShownMessage& shown : ui_.Messages()) {
      EXPECT_EQ(shown.kind, framework::MessageKind::App);
      EXPECT_EQ(shown.caption, "Quillon");
    }
    // A nonzero handle is the "connected" outcome.
    EXPECT_EQ(CardHandle(*dialog) != 0, c.connected);
    EXPECT_EQ(EnabledCardButtons(*dialog),
              c.switched ? std::vector<int>{main_ids::kApduButton} : std::vector<int>{});
    EXPECT_EQ(dialog->GetItemText(main_ids::kAtrText), c.atrShown ? atr : "");
    EXPECT_EQ(dialog->GetItemText(main_ids::kProtocolText), c.protocolText);
  }
}

TEST_F(MainDialogPaths, CardTypeSelectionReconnectsInOrder) {
  struct Case {
    const char* name;
    bool connectedBefore;
    std::vector<std::string> calls;
  };
  // Every selection ends with the same power cycle and protocol read, appended by then() after the
  // reconnection steps.
  const std::vector<std::string> reset = {"PowerDown", "ColdReset", "GetAttrib"};
  auto then = [&reset](std::vector<std::string> first) {
    first.insert(first.end(), reset.begin(), reset.end());
    return first;
  };
  const std::vector<Case> cases = {
      {"after a connection: fresh context", true,
       then({"Disconnect", "ReleaseContext", "EstablishContext", "Connect"})},
      {"after a failed connection: the context stays", false, then({"Connect"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dialog = StartDialog();
    // A Connect failure on reselecting the reader leaves no handle, which sets up the "failed
    // connection" case.
    if (!c.connectedBefore) {
      AnswerInstead(*dialog, FailOnce("Connect", SCARD_E_READER_UNAVAILABLE));
      Choose(*dialog, main_ids::kReaderList, 0);
      AnswerInstead(*dialog, nullptr);
      ASSERT_EQ(CardHandle(*dialog), 0u);
    }
    // Recorded to show that without a prior connection the selection keeps the context instead of
    // replacing it.
    const SCARDCONTEXT contextBefore = dialog->Session().context();
    pcsc_.ClearCalls();
    Choose(*dialog, main_ids::kCardTypeList, kAsynchronousCard);
    // The monitor's Status calls are left out, as they come at any point.
    EXPECT_EQ(CallsBesidesStatus(), c.calls);
    for (const PcscCall& call : pcsc_.Calls()) {
      if (call.name == "Connect") {
        // Card-type selection connects direct, leaves the card on disconnect and reads only the
        // current protocol.
        EXPECT_EQ(call.argument, static_cast<DWORD>(SCARD_SHARE_DIRECT));
      } else if (call.name == "Disconnect") {
        EXPECT_EQ(call.argument, static_cast<DWORD>(SCARD_LEAVE_CARD));
      } else if (call.name == "GetAttrib") {
        EXPECT_EQ(call.argument, static_cast<DWORD>(SCARD_ATTR_CURRENT_PROTOCOL_TYPE));
      }
    }
    if (!c.connectedBefore) {
      EXPECT_EQ(dialog->Session().context(), contextBefore);
    }
    // The card-mode switch went to the reader between the connect and the power-down.
    EXPECT_EQ(emulator_->CardFamily(), 1);
    EXPECT_EQ(dialog->GetItemText(main_ids::kProtocolText), "T1");
    ui_.ClearMessages();
  }
}

// When the direct connection fails, it is reported and certification mode stays off, with no
// shared connect after it. When the shared connection fails, nothing is reported, though the mode
// was already switched on. Both leave no handle.
TEST_F(MainDialogPaths, EmvModeFailures) {
  struct Case {
    const char* name;
    Answer answer;
    std::vector<std::string> messages;
    std::uint16_t certificationMode;
    std::vector<std::pair<std::string, DWORD>> connections;
  };
  const std::vector<Case> cases = {
      {"direct connection fails",
       FailOnce("Connect", SCARD_E_READER_UNAVAILABLE, SCARD_SHARE_DIRECT),
       {kReaderFailed},
       0,
       {{"Disconnect", SCARD_LEAVE_CARD}, {"Connect", SCARD_SHARE_DIRECT}}},
      {"shared connection fails: not reported",
       FailOnce("Connect", SCARD_E_SHARING_VIOLATION, SCARD_SHARE_SHARED),
       {},
       1,
       {{"Disconnect", SCARD_LEAVE_CARD},
        {"Connect", SCARD_SHARE_DIRECT},
        {"Disconnect", SCARD_LEAVE_CARD},
        {"Connect", SCARD_SHARE_SHARED}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_.ClearMessages();
    auto dialog = StartDialog();
    ASSERT_EQ(emulator_->CertificationMode(), 0);  // the first case leaves it off
    pcsc_.ClearCalls();
    AnswerInstead(*dialog, c.answer);
    dialog->OnEmvMode();  // its radio button stays hidden: the handler is run directly
    AnswerInstead(*dialog, nullptr);
    EXPECT_EQ(ui_.MessageTexts(), c.messages);
    EXPECT_EQ(emulator_->CertificationMode(), c.certificationMode);
    std::vector<std::pair<std::string, DWORD>> connections;
    for (const PcscCall& call : pcsc_.Calls()) {
      if (call.name == "Connect" || call.name == "Disconnect") connections.emplace_back(call.name, call.argument);
    }
    EXPECT_EQ(connections, c.connections);
    EXPECT_EQ(CardHandle(*dialog), 0u);
  }
}

// The APDU dialog must send on the main dialog's handle with the protocol active at the time. In
// the third case, that is the protocol of the shared connection EMV mode made after the selection.
TEST_F(MainDialogPaths, ApduButtonHandsTheHandleAndTheActiveProtocol) {
  struct Case {
    const char* name;
    emulator::CardKind card;
    bool emvMode;
    DWORD protocol;
  };
  const std::vector<Case> cases = {
      {"T=1 card", emulator::CardKind::kProcessorT1, false, SCARD_PROTOCOL_T1},
      {"T=0 card", emulator::CardKind::kProcessorT0, false, SCARD_PROTOCOL_T0},
      {"EMV mode after the selection: the shared connection's protocol", emulator::CardKind::kProcessorT1, true,
       SCARD_PROTOCOL_T1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emulator_->SelectCard(c.card);
    auto dialog = StartDialog();
    Choose(*dialog, main_ids::kCardTypeList, kAsynchronousCard);
    if (c.emvMode) dialog->OnEmvMode();
    ASSERT_EQ(EnabledCardButtons(*dialog), std::vector<int>{main_ids::kApduButton});
    const SCARDHANDLE card = CardHandle(*dialog);
    ASSERT_NE(card, 0u);
    ASSERT_EQ(ActiveProtocol(*dialog), c.protocol);
    ui_.ClearMessages();
    // One exchange is sent through the APDU dialog, and its transmit is watched to record handle,
    // protocol and result.
    const std::vector<WatchedTransmit> sent = SendFromApduDialog(*dialog);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].card, card);
    EXPECT_EQ(sent[0].protocol, c.protocol);
    EXPECT_EQ(sent[0].result, SCARD_S_SUCCESS);
    EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{dialogs::apdu::kSendSuccessMessage});
  }
}

// After a swap to a T=0 card, the monitor resets it on the same handle. The APDU dialog then gets
// T=0, not the T=1 of the first selection.
TEST_F(MainDialogPaths, ACardReInsertedIsResetByTheMonitorAndItsProtocolGoesToTheApduDialog) {
  auto dialog = StartDialog();
  Choose(*dialog, main_ids::kCardTypeList, kAsynchronousCard);
  ASSERT_EQ(ActiveProtocol(*dialog), static_cast<DWORD>(SCARD_PROTOCOL_T1));
  const SCARDHANDLE card = CardHandle(*dialog);

  emulator_->RemoveCard();
  // The blanked ATR text marks that the monitor has seen the removal before the other card goes
  // in.
  ASSERT_TRUE(WaitUntil([&] { return dialog->GetItemText(main_ids::kAtrText).empty(); }));
  // Another card, answering T=0, goes in: the monitor resets it on the same connection.
  emulator_->SelectCard(emulator::CardKind::kProcessorT0);
  ASSERT_TRUE(WaitUntil([&] { return dialog->GetItemText(main_ids::kProtocolText) == "T0"; }));
  EXPECT_EQ(dialog->GetItemText(main_ids::kAtrText), AtrTextOf(emulator::CardKind::kProcessorT0));
  EXPECT_EQ(ActiveProtocol(*dialog), static_cast<DWORD>(SCARD_PROTOCOL_T0));
  // The handle is unchanged: the monitor reset the card without reconnecting.
  EXPECT_EQ(CardHandle(*dialog), card);

  ui_.ClearMessages();
  const std::vector<WatchedTransmit> sent = SendFromApduDialog(*dialog);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].card, card);
  EXPECT_EQ(sent[0].protocol, static_cast<DWORD>(SCARD_PROTOCOL_T0));
  EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{dialogs::apdu::kSendSuccessMessage});
}

}  // namespace
}  // namespace quillon
