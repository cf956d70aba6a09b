/*
 * These tests cover SendApdu, which turns typed text into one APDU, sends it inside a PC/SC
 * transaction and reports to an ApduView. FakeCardPcsc answers transmits from a script and records
 * each PC/SC call in the same log that RecordingView writes to, so one vector shows the order of
 * card calls and display calls. The send buffer holds 400 bytes and the receive capacity is 300.
 * Text needing more than 400 bytes is refused before any PC/SC call.
 */
#include "dialogs/apdu_exchange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dialogs_ui/fake_card_pcsc.h"

namespace {

using dialogs::apdu::SendApdu;
using dialogs::apdu::SendOutcome;
using testsupport::Bytes;
using testsupport::FakeCardPcsc;

// Any handle works with the fake; the tests check that this one reaches every call unchanged.
constexpr SCARDHANDLE kCard = 0x5A17;

// Records what the operation shows, in the same log as the PC/SC calls.
class RecordingView final : public dialogs::apdu::ApduView {
 public:
  explicit RecordingView(std::vector<std::string>& log) : log_(log) {}
  void SetResponse(const std::string& text) override {
    log_.push_back("Response");
    response = text;
  }
  void DialogMessage(const std::string& text) override { log_.push_back("DialogMessage:" + text); }
  void AppMessage(const std::string& text) override { log_.push_back("AppMessage:" + text); }

  // The "(untouched)" start value tells a view that was never written apart from one given an
  // empty text.
  std::string response = "(untouched)";

 private:
  // The log belongs to the test and must outlive the view.
  std::vector<std::string>& log_;
};

// log_ is declared first because pcsc_ and view_ are constructed with a reference to it.
class SendApduTest : public ::testing::Test {
 protected:
  std::vector<std::string> log_;
  FakeCardPcsc pcsc_{log_};
  RecordingView view_{log_};
};

// Each case gets a fresh fake and view so its calls start empty. The three calls are Begin,
// Transmit and End, and the Transmit carries the bytes. Line breaks do not split the text, and 799
// digits get a leading zero, which still fits 400 bytes.
TEST_F(SendApduTest, TextBecomesOneCommandInTheSendBuffer) {
  struct Case {
    std::string text;
    Bytes sent;
  };
  const std::vector<Case> cases = {
      {"A0 A4 00 00 02 3F 00", {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00}},
      {"00 84\r\n00 00 08", {0x00, 0x84, 0x00, 0x00, 0x08}},  // two lines, one APDU
      {"00 84\n00 00 08\n", {0x00, 0x84, 0x00, 0x00, 0x08}},
      {"A40", {0x0A, 0x40}},  // odd digit count: padded at the front
      {"", {}},               // sent as a command of zero bytes
      {"   \r\n", {}},
      {std::string(800, 'F'), Bytes(400, 0xFF)},  // exactly the send buffer
      {"1" + std::string(798, '0'),               // 799 digits: 400 bytes, the first 0x01
       [] {
         Bytes b(400, 0x00);
         b[0] = 0x01;
         return b;
       }()},
  };
  for (const auto& c : cases) {
    std::vector<std::string> log;
    FakeCardPcsc pcsc(log);
    RecordingView view(log);
    // Only the first 20 characters are printed, so a failure on the 800-character cases stays
    // readable.
    EXPECT_EQ(SendApdu(c.text, kCard, SCARD_PROTOCOL_T1, pcsc, view), SendOutcome::kSent) << c.text.substr(0, 20);
    ASSERT_EQ(pcsc.Calls().size(), 3u);
    EXPECT_EQ(pcsc.Calls()[1].input, c.sent) << c.text.substr(0, 20);
  }
}

// On success the message box comes before the response dump, and both fall between Begin and End.
// Transmit gets the protocol, a send PCI length of sizeof(SCARD_IO_REQUEST) and a capacity of 300.
// End leaves the card with SCARD_LEAVE_CARD.
TEST_F(SendApduTest, SuccessShowsTheMessageFirstThenTheDumpInsideOneTransaction) {
  pcsc_.transmitAnswers.push_back({SCARD_S_SUCCESS, {0x90, 0x00}});
  EXPECT_EQ(SendApdu("00 84 00 00 08", kCard, SCARD_PROTOCOL_T0, pcsc_, view_), SendOutcome::kSent);
  EXPECT_EQ(log_, (std::vector<std::string>{"Begin", "Transmit", "DialogMessage:Send command successfully !",
                                            "Response", "End"}));
  EXPECT_EQ(view_.response, "0000:  90 00 ");

  const auto& transmit = pcsc_.Calls()[1];
  EXPECT_EQ(transmit.card, kCard);
  EXPECT_EQ(transmit.value, DWORD{SCARD_PROTOCOL_T0});
  EXPECT_EQ(transmit.pciLength, DWORD{sizeof(SCARD_IO_REQUEST)});
  EXPECT_EQ(pcsc_.lastReceivePciLength, DWORD{sizeof(SCARD_IO_REQUEST)});
  EXPECT_EQ(transmit.capacity, 300u);
  EXPECT_EQ(pcsc_.Calls()[0].card, kCard);
  EXPECT_EQ(pcsc_.Calls()[2].card, kCard);
  EXPECT_EQ(pcsc_.Calls()[2].value, DWORD{SCARD_LEAVE_CARD});
}

// The protocol reaches the transmit call unchanged, even values that are not single protocols.
TEST_F(SendApduTest, ProtocolIsCopiedWhateverItsValue) {
  for (const DWORD protocol : {DWORD{0}, DWORD{1}, DWORD{2}, DWORD{3}, DWORD{0x80000002}}) {
    std::vector<std::string> log;
    FakeCardPcsc pcsc(log);
    RecordingView view(log);
    SendApdu("00", kCard, protocol, pcsc, view);
    ASSERT_EQ(pcsc.Calls().size(), 3u);
    EXPECT_EQ(pcsc.Calls()[1].value, protocol);
  }
}

// On failure the order is reversed: the response text is set first, then the error box appears.
TEST_F(SendApduTest, FailedTransmitSetsTheTextThenShowsTheErrorThenEndsTheTransaction) {
  pcsc_.transmitAnswers.push_back({static_cast<LONG>(SCARD_W_REMOVED_CARD), {}});
  EXPECT_EQ(SendApdu("00 84 00 00 08", kCard, SCARD_PROTOCOL_T1, pcsc_, view_), SendOutcome::kTransmitFailed);
  EXPECT_EQ(log_,
            (std::vector<std::string>{"Begin", "Transmit", "Response", "DialogMessage:Send command error !", "End"}));
  EXPECT_EQ(view_.response, "Failed SCardTransmit\n");
}

TEST_F(SendApduTest, AfterAFailedTransmitTheNextOneWorks) {
  // The fake consumes its answers in order, one per transmit.
  pcsc_.transmitAnswers.push_back({static_cast<LONG>(SCARD_E_NOT_TRANSACTED), {}});
  pcsc_.transmitAnswers.push_back({SCARD_S_SUCCESS, {0x01, 0x02, 0x61, 0x10}});
  EXPECT_EQ(SendApdu("00 84 00 00 08", kCard, SCARD_PROTOCOL_T1, pcsc_, view_), SendOutcome::kTransmitFailed);
  EXPECT_EQ(SendApdu("00 84 00 00 08", kCard, SCARD_PROTOCOL_T1, pcsc_, view_), SendOutcome::kSent);
  // Each exchange is bracketed by its own transaction; 61 xx is shown, not followed up.
  EXPECT_EQ(log_, (std::vector<std::string>{"Begin", "Transmit", "Response", "DialogMessage:Send command error !",
                                            "End", "Begin", "Transmit", "DialogMessage:Send command successfully !",
                                            "Response", "End"}));
  EXPECT_EQ(view_.response, "0000:  01 02 61 10 ");
}

// A failed Begin is not reported: the transmit still runs and the outcome is kSent.
TEST_F(SendApduTest, BeginningTheTransactionMayFail) {
  pcsc_.beginResult = static_cast<LONG>(SCARD_E_SHARING_VIOLATION);
  pcsc_.transmitAnswers.push_back({SCARD_S_SUCCESS, {0x90, 0x00}});
  EXPECT_EQ(SendApdu("00 84 00 00 08", kCard, SCARD_PROTOCOL_T1, pcsc_, view_), SendOutcome::kSent);
  EXPECT_EQ(view_.response, "0000:  90 00 ");
}

// 802 digits need 401 bytes, 801 digits pad to 802, and "00 " followed by 800 digits needs 401.
// Each text is refused with only the application message shown.
TEST_F(SendApduTest, TextBeyondTheSendBufferIsRefusedAndNothingIsSent) {
  for (const std::string& text :
       {std::string(802, '0'), std::string(801, 'A'), "00 " + std::string(800, '1'), std::string(4000, 'C')}) {
    std::vector<std::string> log;
    FakeCardPcsc pcsc(log);
    RecordingView view(log);
    EXPECT_EQ(SendApdu(text, kCard, SCARD_PROTOCOL_T1, pcsc, view), SendOutcome::kRefused);
    EXPECT_EQ(log, (std::vector<std::string>{std::string("AppMessage:") + dialogs::apdu::kTooLongMessage}));
    EXPECT_TRUE(pcsc.Calls().empty());
    EXPECT_EQ(view.response, "(untouched)");
  }
}

TEST_F(SendApduTest, DumpNeverReadsPastTheReceiveBuffer) {
  // The third field makes the fake report 5000 received bytes when only 300 exist.
  testsupport::TransmitAnswer answer{SCARD_S_SUCCESS, Bytes(300, 0xAB), 5000};
  pcsc_.transmitAnswers.push_back(answer);
  EXPECT_EQ(SendApdu("00 B0 00 00 00", kCard, SCARD_PROTOCOL_T1, pcsc_, view_), SendOutcome::kSent);
  // 300 bytes: 18 full lines and 12 bytes on the last.
  EXPECT_EQ(view_.response.rfind("\r\n012C:  "), std::string::npos);
  EXPECT_NE(view_.response.find("\r\n0120:  AB AB AB AB AB AB AB AB AB AB AB AB "), std::string::npos);
  // Nineteen lines each open with a seven-character offset, each byte takes three characters, and
  // 18 line breaks take two each: 133 + 900 + 36.
  EXPECT_EQ(view_.response.size(), 19 * 7 + 300 * 3 + 18 * 2);
}

}  // namespace
