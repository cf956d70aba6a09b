// Quillon when the reader hangs up or the card is pulled: while the main
// dialog monitors, during a reset (the card-type selection's and the
// monitor's), and while the APDU dialog is open. The failure shows as the
// main dialog and the APDU dialog show failures (a reader that hung up shows
// at the next operation that talks to it: the bridge answers status queries
// from what it last knew), every handler returns within the bridge's
// time-outs, and the bench works again once the card is back or the reader is
// back and selected again. Over the serial bridge and the reader emulator; the
// program is bound to the bridge's libpcsclite.so.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "dialogs/apdu_exchange.h"
#include "tests/app/bridge_dialog_fixture.h"
#include "tests/app/dialog_test_support.h"

namespace quillon {
namespace {

using framework::driver::Choose;

constexpr int kAsynchronousCard = 0;
constexpr const char* kReaderFailed = "Error! Failed to connect to smartcard reader";
const std::string kFirmwareStatusLine = "VID:2F1C Year:2026 Month:03 Day:18 Ver:0130";
// Far beyond what the bridge's answer limit (300 ms here, three sends) allows a
// handler: a handler still running by then hangs.
constexpr auto kHandlerLimit = std::chrono::seconds(20);

enum class Fault { kCardPulled, kReaderHangsUp };

// Runs `handler` and checks that it came back within kHandlerLimit.
template <typename Handler>
void WithinLimit(Handler&& handler) {
  const auto start = std::chrono::steady_clock::now();
  handler();
  EXPECT_LT(std::chrono::steady_clock::now() - start, kHandlerLimit) << "a handler waited beyond the time-outs";
}

std::string WithoutCarriageReturns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

class QuillonUnderFaults : public BridgeDialogTest {
 protected:
  void Inflict(Fault fault) {
    if (fault == Fault::kCardPulled) {
      emulator_->RemoveCard();
    } else {
      emulator_->HangUp();
    }
  }

  // What brings the bench back: the card put back (the monitor resets it;
  // or, with `reselectCardType`, the user chooses the card type again), or a
  // reader plugged in again and selected again, then the card type.
  void BringBack(Fault fault, CQuillonDlg& dialog, bool reselectCardType = false) {
    if (fault == Fault::kCardPulled) {
      emulator_->InsertCard();
      if (reselectCardType) WithinLimit([&] { Choose(dialog, main_ids::kCardTypeList, kAsynchronousCard); });
    } else {
      ASSERT_TRUE(ReplaceReader());
      WithinLimit([&] { Choose(dialog, main_ids::kReaderList, 0); });
      EXPECT_EQ(dialog.GetItemText(main_ids::kStatusLine), kFirmwareStatusLine);
      WithinLimit([&] { Choose(dialog, main_ids::kCardTypeList, kAsynchronousCard); });
    }
    EXPECT_TRUE(WaitUntil([&] { return dialog.GetItemText(main_ids::kAtrText) == atr_; }));
    EXPECT_EQ(dialog.GetItemText(main_ids::kProtocolText), "T1");
  }

  // The bench works: an APDU goes through the APDU dialog.
  void ExpectApduWorks(CQuillonDlg& dialog) {
    ui_.ClearMessages();
    const std::vector<WatchedTransmit> sent = SendFromApduDialog(dialog);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].result, SCARD_S_SUCCESS);
    EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{dialogs::apdu::kSendSuccessMessage});
  }

  std::unique_ptr<CQuillonDlg> StartWithCardShown() {
    auto dialog = StartDialog();
    Choose(*dialog, main_ids::kCardTypeList, kAsynchronousCard);
    EXPECT_EQ(dialog->GetItemText(main_ids::kAtrText), atr_);
    return dialog;
  }

  const std::string atr_ = AtrTextOf(emulator::CardKind::kProcessorT1);
};

TEST_F(QuillonUnderFaults, WhileTheMonitorWatchesAPulledCardClearsTheTexts) {
  auto dialog = StartWithCardShown();
  ui_.ClearMessages();
  emulator_->RemoveCard();
  EXPECT_TRUE(WaitUntil([&] {
    return dialog->GetItemText(main_ids::kAtrText).empty() && dialog->GetItemText(main_ids::kProtocolText).empty();
  }));
  EXPECT_TRUE(dialog->MonitorRunning());
  EXPECT_TRUE(ui_.Messages().empty()) << "the monitor shows no message";
  BringBack(Fault::kCardPulled, *dialog);
  ExpectApduWorks(*dialog);
}

TEST_F(QuillonUnderFaults, WhileTheMonitorWatchesAReaderThatHungUpShowsAtTheNextSelection) {
  auto dialog = StartWithCardShown();
  ui_.ClearMessages();
  emulator_->HangUp();
  // The bridge answers the status query from what it last knew of the card,
  // without a word on the line: the texts stay.
  Spin(std::chrono::milliseconds(500));
  EXPECT_TRUE(dialog->MonitorRunning());
  EXPECT_TRUE(ui_.Messages().empty()) << "the monitor shows no message";
  EXPECT_EQ(dialog->GetItemText(main_ids::kAtrText), atr_);
  // The next card-type selection cannot connect to the reader that is gone.
  WithinLimit([&] { Choose(*dialog, main_ids::kCardTypeList, kAsynchronousCard); });
  EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{kReaderFailed});
  EXPECT_EQ(CardHandle(*dialog), 0u);
  EXPECT_EQ(dialog->GetItemText(main_ids::kAtrText), "");
  // The monitor's passes on the null handle keep failing quietly.
  Spin(std::chrono::milliseconds(300));
  EXPECT_EQ(ui_.Messages().size(), 1u);
  BringBack(Fault::kReaderHangsUp, *dialog);
  ExpectApduWorks(*dialog);
}

TEST_F(QuillonUnderFaults, DuringTheCardTypeSelectionsResetTheAtrStaysEmpty) {
  for (const Fault fault : {Fault::kCardPulled, Fault::kReaderHangsUp}) {
    SCOPED_TRACE(fault == Fault::kCardPulled ? "card pulled" : "reader hangs up");
    auto dialog = StartDialog();
    ui_.ClearMessages();
    // At the cold reset, after the reader took the card family and the card was powered down.
    AnswerInstead(*dialog, [this, fault, done = false](const std::string& name, DWORD) mutable -> std::optional<LONG> {
      if (name == "ColdReset" && !done) {
        done = true;
        Inflict(fault);
      }
      return std::nullopt;
    });
    WithinLimit([&] { Choose(*dialog, main_ids::kCardTypeList, kAsynchronousCard); });
    AnswerInstead(*dialog, nullptr);
    // The reader took the family: its button is enabled; no reset, so no ATR.
    EXPECT_EQ(EnabledCardButtons(*dialog), std::vector<int>{main_ids::kApduButton});
    EXPECT_EQ(dialog->GetItemText(main_ids::kAtrText), "");
    EXPECT_EQ(dialog->GetItemText(main_ids::kProtocolText), "");
    EXPECT_TRUE(ui_.Messages().empty()) << "a failed reset shows no message";
    Spin(std::chrono::milliseconds(300));
    EXPECT_EQ(dialog->GetItemText(main_ids::kAtrText), "");
    BringBack(fault, *dialog);
    ExpectApduWorks(*dialog);
  }
}

TEST_F(QuillonUnderFaults, DuringTheMonitorsResetTheTextsStayEmptyUntilTheCardComesBack) {
  for (const Fault fault : {Fault::kCardPulled, Fault::kReaderHangsUp}) {
    SCOPED_TRACE(fault == Fault::kCardPulled ? "card pulled" : "reader hangs up");
    auto dialog = StartWithCardShown();
    emulator_->RemoveCard();
    ASSERT_TRUE(WaitUntil([&] { return dialog->GetItemText(main_ids::kAtrText).empty(); }));
    pcsc_.ClearCalls();
    ui_.ClearMessages();
    // The card goes in; while the monitor resets it, the fault strikes.
    AnswerInstead(*dialog, [this, fault, done = false](const std::string& name, DWORD) mutable -> std::optional<LONG> {
      if (name == "ColdReset" && !done) {
        done = true;
        Inflict(fault);
      }
      return std::nullopt;
    });
    emulator_->InsertCard();
    ASSERT_TRUE(WaitUntil([&] { return pcsc_.Count("ColdReset") >= 1; }));
    AnswerInstead(*dialog, nullptr);
    Spin(std::chrono::milliseconds(400));
    EXPECT_EQ(dialog->GetItemText(main_ids::kAtrText), "");
    EXPECT_EQ(dialog->GetItemText(main_ids::kProtocolText), "");
    EXPECT_TRUE(dialog->MonitorRunning());
    EXPECT_TRUE(ui_.Messages().empty());
    for (const PcscCall& call : pcsc_.Calls()) {
      EXPECT_NE(call.thread, std::this_thread::get_id()) << "only the monitor worked: " << call.name;
    }
    BringBack(fault, *dialog);
    ExpectApduWorks(*dialog);
  }
}

TEST_F(QuillonUnderFaults, WhileTheApduDialogIsOpenTheSendFailsAndTheBenchComesBack) {
  for (const Fault fault : {Fault::kCardPulled, Fault::kReaderHangsUp}) {
    SCOPED_TRACE(fault == Fault::kCardPulled ? "card pulled" : "reader hangs up");
    auto dialog = StartWithCardShown();
    ui_.ClearMessages();
    std::string response;
    std::vector<WatchedTransmit> sent;
    WithinLimit([&] { sent = SendFromApduDialog(*dialog, "00 84 00 00 08", [&] { Inflict(fault); }, &response); });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].result, SCARD_S_SUCCESS);
    EXPECT_EQ(WithoutCarriageReturns(response), dialogs::apdu::kTransmitFailedResponse);
    ASSERT_EQ(ui_.Messages().size(), 1u);
    EXPECT_EQ(ui_.Messages()[0].kind, framework::MessageKind::Dialog);
    EXPECT_EQ(ui_.Messages()[0].text, dialogs::apdu::kSendErrorMessage);
    // The event is given back and the monitor runs again. Whether the bridge
    // learnt of a pulled card depends on who read the reader's notice first:
    // its slot monitor, or the failing transmission, which skips it. The
    // user's remedy is the same either way: put the card back and choose
    // the card type again.
    EXPECT_EQ(dialog->CardAccessEvent().WaitFor(1000), platform::WaitResult::Signalled);
    dialog->CardAccessEvent().Set();
    EXPECT_TRUE(dialog->MonitorRunning());
    EXPECT_EQ(ui_.Messages().size(), 1u);
    BringBack(fault, *dialog, /*reselectCardType=*/true);
    ExpectApduWorks(*dialog);
  }
}

}  // namespace
}  // namespace quillon
