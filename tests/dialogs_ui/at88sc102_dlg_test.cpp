// The AT88SC102 dialog: its operations without widgets against a scripted
// library, and the dialog offscreen through its real widgets (data exchange,
// validation, the keys).
#include "dialogs/at88sc102_dlg.h"

#include <gtest/gtest.h>

#include <QtCore/Qt>
#include <string>
#include <vector>

#include "framework/dialog_driver.h"
#include "framework/scripted_user_interface.h"
#include "tests/dialogs_ui/dialog_on_fake_library.h"
#include "tests/dialogs_ui/fake_memory_card_library.h"

namespace {

namespace ids = dialogs::at88sc102;
namespace fake = testsupport::fake_library;
namespace driver = framework::driver;
using dialogs::at88sc102::Members;
using dialogs::at88sc102::Operation;
using Bytes = std::vector<std::uint8_t>;

// Any nonzero status works as a failure here; the operations show FAIL for it.
constexpr SCARDHANDLE kCard = 0x3102;
constexpr OrvexStatus kFailure = 0xE0000105;
// This is the rule line each dump text puts between its header and the bytes.
const std::string kEquals = "====================================\r\n";

// The fake library keeps its state in fake::State(), which persists between calls, so it is reset
// before each test and again inside the loops.
class At88sc102Operations : public ::testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }
  // Runs one operation with the given members against the fake entry-point table and kCard.
  std::string Run(Operation operation, const Members& members = {}) {
    return dialogs::at88sc102::Run(operation, members, table_, kCard);
  }
  cardlib::EntryPointTable table_ = fake::Table();
};

// Each operation is run once succeeding and once failing. Each run must make exactly one call with
// the card, slot 0 and the values from the default Members: 10, 176 and 1408. Only OpBitGetAddr
// adds the address, and only to its OK text.
TEST_F(At88sc102Operations, EachButtonMakesItsCallAndShowsItsText) {
  struct Case {
    Operation operation;
    const char* call;
    std::vector<long> values;
    const char* ok;
    const char* fail;
  };
  const std::vector<Case> cases = {
      {Operation::kReset, "OpReset", {}, "Reset OK!\r\n", "Reset FAIL!\r\n"},
      {Operation::kSetFusPinLow, "SetFusPinLow", {}, "SetFusPinLow OK!\r\n", "SetFusPinLow FAIL!\r\n"},
      {Operation::kSetFusPinHigh, "SetFusPinHigh", {}, "SetFusPinHigh OK!\r\n", "SetFusPinHigh FAIL!\r\n"},
      {Operation::kSetRstPinLow, "SetRstPinLow", {}, "SetRstPinLow OK!\r\n", "SetRstPinLow FAIL!\r\n"},
      {Operation::kSetRstPinHigh, "SetRstPinHigh", {}, "SetRstPinHigh OK!\r\n", "SetRstPinHigh FAIL!\r\n"},
      {Operation::kSingleBitWrite, "OpSingleBitWrite", {}, "OpSingleBitWrite OK!\r\n", "OpSingleBitWrite FAIL!\r\n"},
      {Operation::kSingleBitErase, "OpSingleBitErase", {}, "OpSingleBitErase OK!\r\n", "OpSingleBitErase FAIL!\r\n"},
      {Operation::kBitsIncAddr, "OpBitsIncAddr", {10}, "OpBitsIncAddr OK!\r\n", "OpBitsIncAddr FAIL!\r\n"},
      {Operation::kBytesIncAddr, "OpBytesIncAddr", {176}, "OpBytesIncAddr OK!\r\n", "OpBytesIncAddr FAIL!\r\n"},
      {Operation::kBitsGotoAddr, "OpBitsGotoAddr", {1408}, "OpBitsGotoAddr OK!\r\n", "OpBitsGotoAddr FAIL!\r\n"},
      {Operation::kBitGetAddr,
       "OpBitGetAddr",
       {},
       "OpBitGetAddr OK!\r\nCurrent Bit Addr = 1408",
       "OpBitGetAddr FAIL!\r\n"},
  };
  for (const Case& c : cases) {
    for (const bool fails : {false, true}) {
      // Reset on every pass so the previous pass's call is not counted.
      fake::Reset();
      fake::State().result = fails ? kFailure : kOrvexOk;
      fake::State().address = 1408;
      EXPECT_EQ(Run(c.operation), fails ? c.fail : c.ok) << c.call;
      ASSERT_EQ(fake::State().calls.size(), 1u) << c.call;
      const fake::Call& call = fake::State().calls[0];
      EXPECT_EQ(call.name, c.call);
      EXPECT_EQ(call.card, kCard);
      EXPECT_EQ(call.slot, 0u);
      EXPECT_EQ(call.values, c.values) << c.call;
    }
  }
}

// The fake replies with bytes 0 to 31. Rows use a "0000 : " offset, with a blank before the colon,
// and each full row of sixteen ends in "\r\n". The dump always closes with one more "\r\n", so 16
// bytes end in two and 0 bytes leave only one. A failure shows the header alone.
TEST_F(At88sc102Operations, ReadsDumpExactlyTheCountAsked) {
  struct Case {
    const char* name;
    Operation operation;
    int count;
    OrvexStatus result;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"two bytes", Operation::kBytesRead, 2, kOrvexOk, "OpBytesRead OK!\r\n" + kEquals + "0000 : 00 01 \r\n"},
      {"a full row ends in two line ends", Operation::kBytesRead, 16, kOrvexOk,
       "OpBytesRead OK!\r\n" + kEquals + "0000 : 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \r\n\r\n"},
      {"seventeen", Operation::kBytesRead, 17, kOrvexOk,
       "OpBytesRead OK!\r\n" + kEquals + "0000 : 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \r\n0010 : 10 \r\n"},
      {"zero bytes", Operation::kBytesRead, 0, kOrvexOk, "OpBytesRead OK!\r\n" + kEquals + "\r\n"},
      {"bits", Operation::kBitsRead, 3, kOrvexOk, "Bits Read OK!\r\n" + kEquals + "0000 : 00 01 02 \r\n"},
      {"failure shows no dump", Operation::kBitsRead, 3, kFailure, "Bits Read FAIL!\r\n"},
  };
  for (const Case& c : cases) {
    fake::Reset();
    fake::State().result = c.result;
    for (int i = 0; i < 32; ++i) fake::State().reply.push_back(static_cast<std::uint8_t>(i));
    Members members;
    members.bytesReadCount = c.count;
    members.bitsReadCount = c.count;
    EXPECT_EQ(Run(c.operation, members), c.expected) << c.name;
    ASSERT_EQ(fake::State().calls.size(), 1u) << c.name;
    EXPECT_EQ(fake::State().calls[0].values, (std::vector<long>{c.count})) << c.name;
  }
}

// Byte reads accept 0..196 and bit reads 0..1568. Any count outside, including the int extremes,
// gets the FAIL text with no library call.
TEST_F(At88sc102Operations, ReadCountsBeyondTheMemoryAreRefusedBeforeTheCall) {
  struct Case {
    Operation operation;
    int count;
    bool called;
    const char* text;
  };
  const std::vector<Case> cases = {
      {Operation::kBytesRead, -1, false, "OpBytesRead FAIL!\r\n"},
      {Operation::kBytesRead, 197, false, "OpBytesRead FAIL!\r\n"},
      {Operation::kBytesRead, 2147483647, false, "OpBytesRead FAIL!\r\n"},
      {Operation::kBitsRead, -2147483647 - 1, false, "Bits Read FAIL!\r\n"},
      {Operation::kBitsRead, 1569, false, "Bits Read FAIL!\r\n"},
      {Operation::kBytesRead, 196, true, nullptr},
      {Operation::kBitsRead, 1568, true, nullptr},
  };
  for (const Case& c : cases) {
    fake::Reset();
    Members members;
    members.bytesReadCount = c.count;
    members.bitsReadCount = c.count;
    const std::string text = Run(c.operation, members);
    EXPECT_EQ(fake::State().calls.size(), c.called ? 1u : 0u) << c.count;
    if (c.text != nullptr) {
      EXPECT_EQ(text, c.text) << c.count;
    }
  }
}

// Write and compare send the converted bytes with their count. The dump shows the sent bytes in
// upper case whether or not the call succeeds. Text with no digits gives the "length = 0" line and
// no call.
TEST_F(At88sc102Operations, WriteAndCompareSendTheConvertedBytes) {
  struct Case {
    const char* name;
    Operation operation;
    std::string text;
    OrvexStatus result;
    std::string expected;
    Bytes sent;  // empty: no call
  };
  const std::vector<Case> cases = {
      {"write",
       Operation::kBytesWrite,
       "AA 55",
       kOrvexOk,
       "OpBytesWrite OK!\r\n" + kEquals + "0000 : AA 55 \r\n",
       {0xAA, 0x55}},
      {"a failed write still dumps its bytes",
       Operation::kBytesWrite,
       "AA 55",
       kFailure,
       "OpBytesWrite FAIL!\r\n" + kEquals + "0000 : AA 55 \r\n",
       {0xAA, 0x55}},
      {"compare",
       Operation::kBytesCompare,
       "5D 3A",
       kOrvexOk,
       "OpBytesComp OK!\r\n" + kEquals + "0000 : 5D 3A \r\n",
       {0x5D, 0x3A}},
      {"failed compare",
       Operation::kBytesCompare,
       "5d3b",
       kFailure,
       "OpBytesComp FAIL!\r\n" + kEquals + "0000 : 5D 3B \r\n",
       {0x5D, 0x3B}},
      {"empty write", Operation::kBytesWrite, "", kOrvexOk, "OpBytesWrite length = 0, ignore it\r\n", {}},
      {"blank compare", Operation::kBytesCompare, "  \r\n", kOrvexOk, "OpBytesComp length = 0, ignore it\r\n", {}},
  };
  for (const Case& c : cases) {
    fake::Reset();
    fake::State().result = c.result;
    Members members;
    members.writeData = c.text;
    members.compareData = c.text;
    EXPECT_EQ(Run(c.operation, members), c.expected) << c.name;
    if (c.sent.empty()) {
      EXPECT_TRUE(fake::State().calls.empty()) << c.name;
    } else {
      ASSERT_EQ(fake::State().calls.size(), 1u) << c.name;
      EXPECT_EQ(fake::State().calls[0].data, c.sent) << c.name;
      EXPECT_EQ(fake::State().calls[0].values, (std::vector<long>{static_cast<long>(c.sent.size())})) << c.name;
    }
  }
}

// 1200 digits would make 600 bytes, but the call gets 512 bytes and a count of 512. The dump's
// last row starts at 01F0.
TEST_F(At88sc102Operations, DataLongerThanTheBufferIsCutToIt) {
  Members members;
  members.writeData = std::string(2 * 600, '7');
  const std::string text = Run(Operation::kBytesWrite, members);
  ASSERT_EQ(fake::State().calls.size(), 1u);
  EXPECT_EQ(fake::State().calls[0].values, (std::vector<long>{512}));
  EXPECT_EQ(fake::State().calls[0].data, Bytes(512, 0x77));
  EXPECT_NE(text.find("01F0 : 77 "), std::string::npos);
  EXPECT_EQ(text.find("0200 : "), std::string::npos);
}

// --- The dialog through its widgets --------------------------------------------

class At88sc102Dialog : public testsupport::DialogOnFakeLibrary<dialogs::AT88SC102, kCard> {};

// The fields open with the Members defaults, and the numeric fields accept only digits.
TEST_F(At88sc102Dialog, OpensWithItsTemplateAndTheMembersInTheFields) {
  EXPECT_EQ(dialog_->Template().id, 139);
  EXPECT_EQ(dialog_->Template().width, 382);
  EXPECT_EQ(dialog_->Template().height, 347);
  EXPECT_EQ(dialog_->Caption(), "AT88SC102 Card Operation");
  EXPECT_EQ(Text(ids::kIdBitsReadCount), "10");
  EXPECT_EQ(Text(ids::kIdBitIncCount), "10");
  EXPECT_EQ(Text(ids::kIdBitGotoAddress), "1408");
  EXPECT_EQ(Text(ids::kIdByteIncCount), "176");
  EXPECT_EQ(Text(ids::kIdBytesReadCount), "2");
  EXPECT_EQ(Text(ids::kIdWriteData), "AA 55");
  EXPECT_EQ(Text(ids::kIdCompareData), "5D 3A");
  EXPECT_EQ(Text(ids::kIdResponse), "");
  // Digits only: what is not a digit cannot be typed.
  driver::Type(*dialog_, ids::kIdBitsReadCount, "-3x4");
  EXPECT_EQ(Text(ids::kIdBitsReadCount), "34");
}

// Each click uses the field values at that moment: goto sends 1408, and the typed 7 reaches
// OpBytesIncAddr. A success shows no message box.
TEST_F(At88sc102Dialog, ButtonsShowTheirOutcomeInTheResponseBox) {
  fake::State().address = 1408;
  driver::Click(*dialog_, ids::kIdBitsGotoAddr);
  EXPECT_EQ(Text(ids::kIdResponse), "OpBitsGotoAddr OK!\r\n");
  driver::Click(*dialog_, ids::kIdBitsGetCurAddr);
  EXPECT_EQ(Text(ids::kIdResponse), "OpBitGetAddr OK!\r\nCurrent Bit Addr = 1408");
  driver::Type(*dialog_, ids::kIdByteIncCount, "7");
  driver::Click(*dialog_, ids::kIdByteIncAddr);
  ASSERT_EQ(fake::State().calls.size(), 3u);
  EXPECT_EQ(fake::State().calls[0].values, (std::vector<long>{1408}));
  EXPECT_EQ(fake::State().calls[2].values, (std::vector<long>{7}));
  EXPECT_TRUE(ui_.Messages().empty());
}

// 1568 fails the 0..1567 check on the address field, so any button, Reset included, shows the
// range message. The operation still runs, goto sends 1568, and the field keeps its text.
TEST_F(At88sc102Dialog, AnAddressOutOfRangeShowsTheMessageAndTheCallStillRuns) {
  driver::Type(*dialog_, ids::kIdBitGotoAddress, "1568");
  for (const int button : {ids::kIdReset, ids::kIdBitsGotoAddr}) {
    ui_.ClearMessages();
    driver::Click(*dialog_, button);
    ASSERT_EQ(ui_.Messages().size(), 1u);
    EXPECT_EQ(ui_.Messages()[0].kind, framework::MessageKind::App);
    EXPECT_EQ(ui_.Messages()[0].text, "Enter an integer between 0 and 1567.");
    EXPECT_EQ(Text(ids::kIdBitGotoAddress), "1568");
  }
  ASSERT_EQ(fake::State().calls.size(), 2u);
  EXPECT_EQ(fake::State().calls[0].name, "OpReset");
  EXPECT_EQ(fake::State().calls[1].name, "OpBitsGotoAddr");
  EXPECT_EQ(fake::State().calls[1].values, (std::vector<long>{1568}));
}

// Fields are read in exchange order, and reading stops at the first field that holds no integer.
// The empty third field stops it, so the fourth keeps member 10, which is the value sent. The
// closing exchange then writes the members back, so the typed 25 is lost.
TEST_F(At88sc102Dialog, AFieldWithoutAnIntegerKeepsItsMemberAndTheOnesAfterIt) {
  driver::Type(*dialog_, ids::kIdByteIncCount, "");   // third in exchange order
  driver::Type(*dialog_, ids::kIdBitIncCount, "25");  // fourth: not read this time
  driver::Click(*dialog_, ids::kIdBitsIncAddr);
  EXPECT_EQ(ui_.MessageTexts(), (std::vector<std::string>{"Enter an integer."}));
  ASSERT_EQ(fake::State().calls.size(), 1u);
  EXPECT_EQ(fake::State().calls[0].values, (std::vector<long>{10}));
  // The closing exchange puts the members back.
  EXPECT_EQ(Text(ids::kIdByteIncCount), "176");
  EXPECT_EQ(Text(ids::kIdBitIncCount), "10");
  EXPECT_EQ(Text(ids::kIdResponse), "OpBitsIncAddr OK!\r\n");
}

// Return in a field and an explicit OK neither end the dialog nor make a call; only Cancel ends
// it.
TEST_F(At88sc102Dialog, EndsOnlyThroughCancelOrTheCloseBox) {
  dialog_->FocusItem(ids::kIdBitsReadCount);
  driver::PressKey(*dialog_, Qt::Key_Return);
  dialog_->SendCommand(framework::kIdOk);
  EXPECT_FALSE(dialog_->Ended().has_value());
  EXPECT_TRUE(ui_.Messages().empty());
  EXPECT_TRUE(fake::State().calls.empty());
  driver::Click(*dialog_, framework::kIdCancel);
  EXPECT_EQ(dialog_->Ended(), std::optional<int>(framework::kIdCancel));
}

}  // namespace
