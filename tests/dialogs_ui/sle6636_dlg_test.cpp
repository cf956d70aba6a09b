// The SLE6636 dialog: its operations without widgets against a scripted
// library (range checks, calls, texts), and the dialog offscreen.
#include "dialogs/sle6636_dlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/dialog_driver.h"
#include "framework/scripted_user_interface.h"
#include "tests/dialogs_ui/dialog_on_fake_library.h"
#include "tests/dialogs_ui/fake_memory_card_library.h"

namespace {

namespace ids = dialogs::sle6636;
namespace fake = testsupport::fake_library;
namespace driver = framework::driver;
using dialogs::sle6636::Fields;
using dialogs::sle6636::Operation;
using Bytes = std::vector<std::uint8_t>;

// Tests the SLE6636 dialog in two ways. First, the widget-free dialogs::sle6636::Run gets Fields
// texts and an Operation, and the tests check the refusal text, the response text and the calls
// the fake library records. Then the CSLE6636Dlg dialog itself is driven offscreen by typing and
// clicking. Each operations case starts from Initial(), changes what it tests and resets the fake
// library, so fake::State().calls holds only that run's calls. kCard is passed with each Run, and
// every recorded call must carry it back unchanged.
constexpr SCARDHANDLE kCard = 0x6636;

// The dialog's initial texts.
Fields Initial() {
  // Holds the same texts the open dialog shows, as OpensWithItsTemplateInitialTextsAndLimits
  // checks widget by widget; fields not set here keep the Fields defaults.
  Fields f;
  f.address = "0";
  f.length = "1";
  f.counterAddress = "0";
  f.counterData = "0";
  f.reloadAddress = "0";
  f.keyNumber = "1";
  f.clock = "0";
  return f;
}

class Sle6636Operations : public ::testing::Test {
 protected:
  // Clears the scripted library before each test; the table-driven loops reset it again per case
  // so each case's call count starts at zero.
  void SetUp() override { fake::Reset(); }
  // Goes straight to the operation logic with the fake entry-point table and kCard, so no dialog
  // or widget is built.
  dialogs::sle6636::Outcome Run(Operation operation, const Fields& fields) {
    return dialogs::sle6636::Run(operation, fields, table_, kCard);
  }
  // Every entry point in this table records into fake::State().calls instead of reaching a reader.
  cardlib::EntryPointTable table_ = fake::Table();
};

TEST_F(Sle6636Operations, RangesAreCheckedInReadingOrderBeforeAnyCall) {
  struct Case {
    Operation operation;
    // A pointer to member, so one table can aim its text at any field; the loop applies it with
    // fields.*c.field on a copy of Initial().
    std::string Fields::*field;
    std::string text;
    const char* refusal;  // null: accepted and called
  };
  // The accepted and refused texts sit on each side of a bound: address 2F passes and 30 fails,
  // length must lie in 1..30 so 0 and the empty text fail, and the key number must be 1 or 2. The
  // last row shows that kReadCounters reads no field, since an address of FF still leads to a
  // call.
  const std::vector<Case> cases = {
      {Operation::kReadMemory, &Fields::address, "2F", nullptr},
      {Operation::kReadMemory, &Fields::address, "30", "Memory addr must be 0x00 ~ 0x2F"},
      {Operation::kWriteMemory, &Fields::address, "FF", "Memory addr must be 0x00 ~ 0x2F"},
      {Operation::kReadMemory, &Fields::length, "30", nullptr},
      {Operation::kReadMemory, &Fields::length, "31", "Memory len must be 0x01 ~ 0x30"},
      {Operation::kWriteMemory, &Fields::length, "0", "Memory len must be 0x01 ~ 0x30"},
      {Operation::kReadMemory, &Fields::length, "", "Memory len must be 0x01 ~ 0x30"},
      {Operation::kWriteCounter, &Fields::counterAddress, "4", nullptr},
      {Operation::kWriteCounter, &Fields::counterAddress, "5", "Memory addr must be 0x00 ~ 0x04"},
      {Operation::kWriteCounter, &Fields::counterData, "FF", nullptr},
      {Operation::kReload, &Fields::reloadAddress, "1F", nullptr},
      {Operation::kReload, &Fields::reloadAddress, "20", "Reload addr must be 0x00 ~ 0x1F"},
      {Operation::kAuthentication, &Fields::keyNumber, "1", nullptr},
      {Operation::kAuthentication, &Fields::keyNumber, "2", nullptr},
      {Operation::kAuthentication, &Fields::keyNumber, "0", "Key addr must be 0x01 ~ 0x02"},
      {Operation::kAuthentication, &Fields::keyNumber, "3", "Key addr must be 0x01 ~ 0x02"},
      {Operation::kAuthentication, &Fields::keyNumber, "", "Key addr must be 0x01 ~ 0x02"},
      {Operation::kAuthentication, &Fields::challenge, "01 02 03 04 05 06", nullptr},
      {Operation::kAuthentication, &Fields::challenge, "01 02 03 04 05 06 07", "Challenge must be 0 ~ 6 bytes"},
      {Operation::kVerification, &Fields::tc1, "FF", nullptr},
      {Operation::kReadCounters, &Fields::address, "FF", nullptr},  // reads no field
  };
  // A refusal must come with no recorded call at all, which proves the checks all run before the
  // library is touched; an accepted text must give exactly one call.
  for (const Case& c : cases) {
    fake::Reset();
    Fields fields = Initial();
    fields.*c.field = c.text;
    const auto outcome = Run(c.operation, fields);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(outcome.refusal.empty()) << c.text << ": " << outcome.refusal;
      EXPECT_EQ(fake::State().calls.size(), 1u) << c.text;
    } else {
      EXPECT_EQ(outcome.refusal, c.refusal) << c.text;
      EXPECT_TRUE(fake::State().calls.empty()) << c.text;
    }
  }
  // Two bad fields: the first read is the one reported.
  Fields both = Initial();
  // Both values are 0x40 and both are out of range. The address refusal wins, which fixes the
  // checking order as address before length.
  both.address = "40";
  both.length = "40";
  EXPECT_EQ(Run(Operation::kWriteMemory, both).refusal, "Memory addr must be 0x00 ~ 0x2F");
}

// Each operation is traced into the values and bytes its single library call receives: parsed
// field values sit next to constants the operation adds itself, such as the leading 0x1E of
// WriteMemory and the trailing 0xFF most calls end with.
TEST_F(Sle6636Operations, CallsCarryTheFieldsAndTheConstants) {
  struct Case {
    Operation operation;
    Fields fields;
    const char* call;
    std::vector<long> values;
    Bytes data;
  };
  // Length 3 with only two bytes typed: the data is padded with 0x00 to 01 02 00. longWrite below
  // types four bytes with length 2, and only 0A 0B are sent, so the length decides the data size
  // both ways.
  Fields write = Initial();
  write.address = "10";
  write.length = "3";
  write.writeData = "01 02";
  Fields longWrite = Initial();
  longWrite.length = "2";
  longWrite.writeData = "0A 0B 0C 0D";
  Fields counter = Initial();
  counter.counterAddress = "4";
  // The lowercase "fe" arrives as 0xFE, so hex parsing ignores case; the same holds for reload's
  // "1f".
  counter.counterData = "fe";
  Fields reload = Initial();
  reload.reloadAddress = "1f";
  Fields auth = Initial();
  auth.keyNumber = "2";
  auth.clock = "7F";
  auth.challenge = "11 22 33";
  // This makes sure Authentication sends the challenge bytes, not the write data: its data must be
  // 11 22 33, and its values are key 2, clock 0x7F, challenge length 3, then 0xFF.
  auth.writeData = "99 99";  // not the challenge
  Fields verify = Initial();
  verify.tc1 = "11";
  verify.tc2 = "22";
  verify.tc3 = "33";
  const std::vector<Case> cases = {
      {Operation::kWriteMemory, write, "WriteMemory", {0x1E, 0x10, 3, 0xFF}, {0x01, 0x02, 0x00}},
      {Operation::kWriteMemory, longWrite, "WriteMemory", {0x1E, 0x00, 2, 0xFF}, {0x0A, 0x0B}},
      {Operation::kReadMemory, Initial(), "ReadMemory", {0x00, 1, 0xFF}, {}},
      {Operation::kWriteCounter, counter, "WriteCounter", {4, 0xFE, 0xFF}, {}},
      {Operation::kReadCounters, Initial(), "ReadCounters", {8}, {}},
      {Operation::kReload, reload, "Reload", {0x1F, 0xFF}, {}},
      {Operation::kAuthentication, auth, "Authentication", {2, 0x7F, 3, 0xFF}, {0x11, 0x22, 0x33}},
      {Operation::kVerification, verify, "Verification", {0x11, 0x22, 0x33, 0xFF}, {}},
  };
  for (const Case& c : cases) {
    fake::Reset();
    Run(c.operation, c.fields);
    // ASSERT rather than EXPECT, because calls[0] is read next and would be out of range with no
    // call.
    ASSERT_EQ(fake::State().calls.size(), 1u) << c.call;
    const fake::Call& call = fake::State().calls[0];
    EXPECT_EQ(call.name, c.call);
    EXPECT_EQ(call.card, kCard);
    EXPECT_EQ(call.slot, 0u);
    EXPECT_EQ(call.values, c.values) << c.call;
    EXPECT_EQ(call.data, c.data) << c.call;
  }
}

// Success writes "<name> OK." and a ======== line, both ending in CRLF, then the reply as a hex
// dump. Failure writes "SLE6636Cmd_<name> FAIL." with the result as eight uppercase hex digits,
// and no dump.
TEST_F(Sle6636Operations, SuccessDumpsTheReplyAndFailureShowsTheStatus) {
  struct Case {
    Operation operation;
    const char* ok;
    const char* fail;
  };
  const std::vector<Case> cases = {
      {Operation::kWriteMemory, "WriteMemory OK.\r\n========\r\n", "SLE6636Cmd_WriteMemory FAIL. 0xE0000105\r\n"},
      {Operation::kReadMemory, "ReadMemory OK.\r\n========\r\n", "SLE6636Cmd_ReadMemory FAIL. 0xE0000105\r\n"},
      {Operation::kWriteCounter, "WriteCounter OK.\r\n========\r\n", "SLE6636Cmd_WriteCounter FAIL. 0xE0000105\r\n"},
      {Operation::kReadCounters, "ReadCounters OK.\r\n========\r\n", "SLE6636Cmd_ReadCounters FAIL. 0xE0000105\r\n"},
      {Operation::kReload, "Reload OK.\r\n========\r\n", "SLE6636Cmd_Reload FAIL. 0xE0000105\r\n"},
      {Operation::kAuthentication, "Authentication OK.\r\n========\r\n",
       "SLE6636Cmd_Authentication FAIL. 0xE0000105\r\n"},
      {Operation::kVerification, "Verification OK.\r\n========\r\n", "SLE6636Cmd_Verification FAIL. 0xE0000105\r\n"},
  };
  for (const Case& c : cases) {
    fake::Reset();
    fake::State().reply = {0x01, 0xA2, 0x03};
    // A three-byte reply gives one dump line: offset 0000, a colon, two spaces, then each byte in
    // uppercase hex followed by a space.
    EXPECT_EQ(Run(c.operation, Initial()).response, std::string(c.ok) + "0000:  01 A2 03 ");
    fake::Reset();
    fake::State().result = 0xE0000105;
    EXPECT_EQ(Run(c.operation, Initial()).response, c.fail);
  }
  fake::Reset();
  // A status from outside the library's own range is formatted the same way, not translated.
  fake::State().result = 0x80100069;  // a PC/SC code passed through
  EXPECT_EQ(Run(Operation::kReadMemory, Initial()).response, "SLE6636Cmd_ReadMemory FAIL. 0x80100069\r\n");
}

// "1FE" is sent as 0xFE and "104" as 4. Because "104" still leads to a call, the 0x00–0x04 counter
// address check also applies to the low byte, not to the whole value 0x104.
TEST_F(Sle6636Operations, NumericFieldsUseTheirLowByte) {
  Fields fields = Initial();
  fields.counterData = "1FE";  // more than two characters cannot be typed, but can be set
  fields.counterAddress = "104";
  Run(Operation::kWriteCounter, fields);
  ASSERT_EQ(fake::State().calls.size(), 1u);
  EXPECT_EQ(fake::State().calls[0].values, (std::vector<long>{4, 0xFE, 0xFF}));
}

// --- The dialog through its widgets --------------------------------------------

class Sle6636Dialog : public testsupport::DialogOnFakeLibrary<dialogs::CSLE6636Dlg, kCard> {};

// Checks the template id and size, the caption and every initial text, then the edit limits.
TEST_F(Sle6636Dialog, OpensWithItsTemplateInitialTextsAndLimits) {
  EXPECT_EQ(dialog_->Template().id, 138);
  EXPECT_EQ(dialog_->Template().width, 267);
  EXPECT_EQ(dialog_->Template().height, 306);
  EXPECT_EQ(dialog_->Caption(), "SLE6636");
  const std::vector<std::pair<int, std::string>> initial = {{ids::kIdAddress, "0"},
                                                            {ids::kIdLength, "1"},
                                                            {ids::kIdCounterAddress, "0"},
                                                            {ids::kIdCounterData, "0"},
                                                            {ids::kIdReloadAddress, "0"},
                                                            {ids::kIdKeyNumber, "1"},
                                                            {ids::kIdClock, "0"},
                                                            {ids::kIdChallenge, ""},
                                                            {ids::kIdTc1, ""},
                                                            {ids::kIdTc2, ""},
                                                            {ids::kIdTc3, ""},
                                                            {ids::kIdWriteData, ""},
                                                            {ids::kIdResponse, ""}};
  for (const auto& [id, text] : initial) EXPECT_EQ(Text(id), text) << id;
  // Typing "123" into each two-character field keeps "12", so the third character is dropped by
  // the control's limit.
  for (const int id : ids::kTwoCharacterFields) {
    driver::Type(*dialog_, id, "123");
    EXPECT_EQ(Text(id), "12") << id;
  }
  // The challenge field takes all 17 characters of six spaced bytes.
  driver::Type(*dialog_, ids::kIdChallenge, "01 02 03 04 05 06");
  EXPECT_EQ(Text(ids::kIdChallenge), "01 02 03 04 05 06");
}

// A read fills the response first. Then length 31 (0x31, past 0x30) gives an App message box,
// keeps both the earlier response and the bad text, and adds no second library call.
TEST_F(Sle6636Dialog, ARefusalLeavesTheResponseAndSendsNothing) {
  fake::State().reply = {0x42};
  driver::Click(*dialog_, ids::kIdReadMemory);
  EXPECT_EQ(Text(ids::kIdResponse), "ReadMemory OK.\r\n========\r\n0000:  42 ");
  driver::Type(*dialog_, ids::kIdLength, "31");
  driver::Click(*dialog_, ids::kIdReadMemory);
  ASSERT_EQ(ui_.Messages().size(), 1u);
  EXPECT_EQ(ui_.Messages()[0].kind, framework::MessageKind::App);
  EXPECT_EQ(ui_.Messages()[0].text, "Memory len must be 0x01 ~ 0x30");
  EXPECT_EQ(Text(ids::kIdResponse), "ReadMemory OK.\r\n========\r\n0000:  42 ");
  EXPECT_EQ(Text(ids::kIdLength), "31");
  EXPECT_EQ(fake::State().calls.size(), 1u);
}

// With focus in the write-data field, a typed newline is stored as CRLF and does not press a
// default button; only the OK click ends the dialog with kIdOk.
TEST_F(Sle6636Dialog, EnterInTheDataFieldStartsALineAndOkCloses) {
  dialog_->FocusItem(ids::kIdWriteData);
  driver::Type(*dialog_, ids::kIdWriteData, "01 02\n03");
  EXPECT_EQ(Text(ids::kIdWriteData), "01 02\r\n03");
  driver::Click(*dialog_, framework::kIdOk);
  EXPECT_EQ(dialog_->Ended(), std::optional<int>(framework::kIdOk));
}

}  // namespace
