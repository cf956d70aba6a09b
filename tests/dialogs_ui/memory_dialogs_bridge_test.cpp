// The SLE4432/42 and AT24C dialogs end to end: real widgets offscreen, the
// card command library, the serial bridge as the PC/SC library, and the
// reader emulator with the emulated memory cards behind it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardlib/card_library.h"
#include "dialogs/at24c_dlg.h"
#include "dialogs/sle4442_dlg.h"
#include "framework/dialog_driver.h"
#include "framework/scripted_user_interface.h"
#include "tests/dialogs_ui/dialog_over_bridge.h"

namespace {

namespace driver = framework::driver;
namespace ids442 = dialogs::sle4442;
namespace ids24 = dialogs::at24c;
using Bytes = std::vector<std::uint8_t>;

// Card-type values passed to InFamily to switch the reader to each family.
constexpr std::uint8_t kCardTypeAt24c = 2;
constexpr std::uint8_t kCardTypeSle4442 = 4;
// The success line and rule that come before every AT24C dump, whether after a read or a write.
constexpr const char* kRule = "AT24CxxCmd_Read Success!\r\n==================================\r\n";
constexpr const char* kRightPin = "A7 3C 5E";
// The card refused: kOrvexRefusedBase | AnswerStatus::kCardRefused.
constexpr const char* kVerifyRefused = "SLE4442 Verify FAIL: 0xe0000105.";

template <typename Dialog>
class MemoryDialogsOverBridge : public testsupport::DialogOverBridge<Dialog> {
 protected:
  // Starts the reader with `card`, switches it to `cardType` and resets the
  // card, as the main dialog's card-type selection does; then opens the
  // dialog.
  bool OpenInFamily(emulator::CardKind card, std::uint8_t cardType) {
    return this->OpenDialog(testsupport::CardLibraryOverBridge::ReaderStart(card).InFamily(cardType));
  }

  // Copies bytes straight from the emulator's card state; a range past the end returns an empty
  // vector, so the comparison fails without reading out of bounds.
  Bytes Memory(emulator::CardKind kind, std::size_t from, std::size_t count) {
    const Bytes state = this->reader_->Emulator().CardState(kind);
    if (from + count > state.size()) return {};
    return Bytes(state.begin() + static_cast<std::ptrdiff_t>(from),
                 state.begin() + static_cast<std::ptrdiff_t>(from + count));
  }
};

// SetUp ignores the result of OpenInFamily, and these tests then use dialog_ directly.
class Sle4442DialogOverBridge : public MemoryDialogsOverBridge<dialogs::CSLE4442Dlg> {
 protected:
  void SetUp() override { OpenInFamily(emulator::CardKind::kSle4442, kCardTypeSle4442); }

  std::string Response() const { return dialog_->GetItemText(ids442::kIdResponse); }
  void Verify(const std::string& pin) {
    driver::Type(*dialog_, ids442::kIdPin, pin);
    driver::Click(*dialog_, ids442::kIdVerify);
  }
  void MainMemoryRun(int button, const std::string& address, const std::string& length, const std::string& data) {
    driver::Type(*dialog_, ids442::kIdMmAddress, address);
    driver::Type(*dialog_, ids442::kIdMmLength, length);
    driver::Type(*dialog_, ids442::kIdMmData, data);
    driver::Click(*dialog_, button);
  }
  // kRows holds the address, data and button ids of each single-operation row; row 1 updates main
  // memory and row 5 updates security memory in the tests below.
  void Row(std::size_t row, const std::string& addr, const std::string& data) {
    driver::Type(*dialog_, ids442::kRows[row].addr, addr);
    driver::Type(*dialog_, ids442::kRows[row].data, data);
    driver::Click(*dialog_, ids442::kRows[row].button);
  }
};

TEST_F(Sle4442DialogOverBridge, InitializeShowsTheAtrAndProtocolAndEnablesVerify) {
  EXPECT_TRUE(dialog_->IsItemEnabled(ids442::kIdVerify));
  EXPECT_FALSE(dialog_->IsItemEnabled(ids442::kIdChange));
  driver::Click(*dialog_, ids442::kIdInitialize);
  // The streamed text is evaluated only when the check fails, when at least one message exists.
  EXPECT_TRUE(ui_.Messages().empty()) << ui_.MessageTexts()[0];
  const std::string expected = "Initialize Card successfully!\r\nATR : 3B 04 A2 13 10 91\r\nThe protocol is : ";
  // Compares only the prefix, because the protocol text follows it.
  EXPECT_EQ(Response().substr(0, expected.size()), expected) << Response();
  EXPECT_TRUE(dialog_->IsItemEnabled(ids442::kIdVerify));
}

TEST_F(Sle4442DialogOverBridge, VerifyThenWriteAndReadMainMemory) {
  Verify(kRightPin);
  EXPECT_EQ(Response(), "PIN Number verified successfully!");
  // A successful verify disables Verify and enables Change.
  EXPECT_FALSE(dialog_->IsItemEnabled(ids442::kIdVerify));
  EXPECT_TRUE(dialog_->IsItemEnabled(ids442::kIdChange));

  MainMemoryRun(ids442::kIdWriteMm, "40", "5", "Hello");
  EXPECT_EQ(Response(), "Write Main Memory Operation Successfully!");
  EXPECT_EQ(Memory(emulator::CardKind::kSle4442, 0x40, 5), (Bytes{'H', 'e', 'l', 'l', 'o'}));

  driver::Click(*dialog_, ids442::kIdClear);
  EXPECT_EQ(dialog_->GetItemText(ids442::kIdMmData), "");
  driver::Click(*dialog_, ids442::kIdReadMm);
  // A read fills the data field with the bytes as text and the response box with a hex dump.
  EXPECT_EQ(dialog_->GetItemText(ids442::kIdMmData), "Hello");
  EXPECT_EQ(Response(), "Read Main Memory Operation Successfully!\r\n0000:  48 65 6C 6C 6F ");

  // The Read Main Memory row with its initial fields: 255 bytes from 0.
  driver::Type(*dialog_, ids442::kRows[0].addr, "0");
  // FF is hex, so 255 bytes are read from address 0.
  driver::Type(*dialog_, ids442::kRows[0].replyLen, "FF");
  driver::Click(*dialog_, ids442::kIdReadMainMemory);
  EXPECT_EQ(Response().substr(0, 19), "0000:  A2 13 10 91 ");
  // 255 = 15 × 16 + 15, so the last row is its 7-character label plus 15 entries of 3 characters.
  EXPECT_EQ(Response().substr(Response().rfind("00F0:  ")).size(), 7u + 15 * 3);
  EXPECT_TRUE(ui_.Messages().empty());
}

TEST_F(Sle4442DialogOverBridge, UpdatesBeforeVerificationAreRefusedAndReadBack) {
  const Bytes before = reader_->Emulator().CardState(emulator::CardKind::kSle4442);
  Row(1, "40", "55");
  // A refused update writes this hint into the response box and also shows the library error in a
  // message box.
  EXPECT_EQ(Response(), "Maybe you didn't verify the PIN Number!");
  EXPECT_EQ(ui_.MessageTexts(), (std::vector<std::string>{"UpdateMainMemory FAIL: 0xE0000105."}));

  // The same byte as the card holds: the read-back finds it equal.
  ui_.ClearMessages();
  // FF is what the card already holds at 40, so the read-back finds it equal and no message is
  // shown.
  Row(1, "40", "FF");
  EXPECT_EQ(Response(), "The updated data is equal to Original Value!");
  EXPECT_TRUE(ui_.Messages().empty());

  ui_.ClearMessages();
  MainMemoryRun(ids442::kIdWriteMm, "40", "2", "AB");
  EXPECT_EQ(ui_.MessageTexts(),
            (std::vector<std::string>{"Write Main Memory Operation in : 0 Byte, FAIL: 0xE0000105."}));

  ui_.ClearMessages();
  Row(5, "1", "11");
  EXPECT_EQ(Response(), "Maybe you didn't verify the PIN Number!");
  EXPECT_EQ(ui_.MessageTexts(), (std::vector<std::string>{"UpdateSecurityMemory FAIL: 0xE0000105."}));

  ui_.ClearMessages();
  // Address 0 of security memory is turned down by the dialog itself with an app message, before
  // the card is asked; the final check shows the card never changed.
  Row(5, "00", "11");
  EXPECT_EQ(ui_.Messages().size(), 1u);
  EXPECT_EQ(ui_.Messages()[0].kind, framework::MessageKind::App);
  EXPECT_EQ(ui_.Messages()[0].text, "Cannot set addr to zero!");
  EXPECT_EQ(reader_->Emulator().CardState(emulator::CardKind::kSle4442), before);
}

TEST_F(Sle4442DialogOverBridge, ThreeWrongPinsLockTheCardButReadsStillWork) {
  for (int attempt = 0; attempt < 3; ++attempt) Verify("11 22 33");
  // Each of the three wrong PINs yields the same refusal.
  EXPECT_EQ(ui_.MessageTexts(), (std::vector<std::string>(3, kVerifyRefused)));
  driver::Click(*dialog_, ids442::kIdReadSecurityMemory);
  // After three failures, the first byte of security memory reads 00.
  EXPECT_EQ(Response(), "0000:  00 00 00 00 ");

  ui_.ClearMessages();
  Verify(kRightPin);
  // Once the counter is used up, even the right PIN is refused, and Change stays disabled.
  EXPECT_EQ(ui_.MessageTexts(), (std::vector<std::string>{kVerifyRefused}));
  EXPECT_FALSE(dialog_->IsItemEnabled(ids442::kIdChange));

  driver::Click(*dialog_, ids442::kIdReadMm);  // Address 0, Length 0
  MainMemoryRun(ids442::kIdReadMm, "0", "4", "");
  EXPECT_EQ(Response(), "Read Main Memory Operation Successfully!\r\n0000:  A2 13 10 91 ");
  // Even after a power cycle the card stays locked.
  driver::Click(*dialog_, ids442::kIdInitialize);
  ui_.ClearMessages();
  Verify(kRightPin);
  EXPECT_EQ(ui_.MessageTexts(), (std::vector<std::string>{kVerifyRefused}));
}

TEST_F(Sle4442DialogOverBridge, WriteProtectThenTheByteCannotBeUpdated) {
  Verify(kRightPin);
  MainMemoryRun(ids442::kIdWriteMm, "5", "1", "X");
  // Protection is written with the byte's current contents, X, the same as the byte just written.
  MainMemoryRun(ids442::kIdWriteProtect, "5", "1", "X");
  EXPECT_EQ(Response(), "Write Protection Memory Operation Successfully!");
  driver::Click(*dialog_, ids442::kIdReadProtectionMemory);
  // Protecting byte 5 clears bit 5 of the first protection byte: DF = 1101 1111.
  EXPECT_EQ(Response(), "0000:  DF FF FF FF ");

  Row(1, "5", "41");
  EXPECT_EQ(Response(), "Maybe you didn't verify the PIN Number!");
  EXPECT_EQ(ui_.MessageTexts(), (std::vector<std::string>{"UpdateMainMemory FAIL: 0xE0000105."}));
  // The byte still holds X, so the refused update left it unchanged.
  EXPECT_EQ(Memory(emulator::CardKind::kSle4442, 5, 1), Bytes{'X'});

  // Protection needs the byte's contents: a wrong one is refused.
  ui_.ClearMessages();
  MainMemoryRun(ids442::kIdWriteProtect, "6", "1", "Q");
  EXPECT_EQ(ui_.MessageTexts(),
            (std::vector<std::string>{"Write Protection Memory Operation in : 0 Byte, FAIL: 0xE0000105."}));
}

TEST_F(Sle4442DialogOverBridge, ChangePinThenVerifyWithTheNewOne) {
  Verify(kRightPin);
  driver::Type(*dialog_, ids442::kIdPin, "01 02");
  driver::Click(*dialog_, ids442::kIdChange);
  // A PIN of fewer than three bytes is turned down before anything is sent.
  EXPECT_EQ(ui_.MessageTexts(), (std::vector<std::string>{"PIN Number Length not equal 3!"}));

  driver::Type(*dialog_, ids442::kIdPin, "12 34 56");
  driver::Click(*dialog_, ids442::kIdChange);
  EXPECT_EQ(Response(), "Change Password Successfully!");
  EXPECT_TRUE(dialog_->IsItemEnabled(ids442::kIdVerify));
  driver::Click(*dialog_, ids442::kIdReadSecurityMemory);
  // After a change, security memory shows the counter 07 followed by the new PIN.
  EXPECT_EQ(Response(), "0000:  07 12 34 56 ");

  // A power cycle closes the card again; the new PIN opens it.
  driver::Click(*dialog_, ids442::kIdInitialize);
  driver::Click(*dialog_, ids442::kIdReadSecurityMemory);
  // After Initialize, the PIN bytes read as 00 until the card is verified again.
  EXPECT_EQ(Response(), "0000:  07 00 00 00 ");
  ui_.ClearMessages();
  Verify("12 34 56");
  EXPECT_EQ(Response(), "PIN Number verified successfully!");
  EXPECT_TRUE(ui_.Messages().empty());
}

TEST_F(Sle4442DialogOverBridge, EnterInAFieldDoesNotEndTheDialog) {
  driver::Type(*dialog_, ids442::kIdPin, kRightPin);
  dialog_->FocusItem(ids442::kIdPin);
  driver::PressKey(*dialog_, Qt::Key_Return);
  EXPECT_FALSE(dialog_->Ended().has_value());
  driver::PressKey(*dialog_, Qt::Key_Escape);
  // Escape ends the dialog; Enter in the PIN field did not.
  EXPECT_TRUE(dialog_->Ended().has_value());
}

class At24cDialogOverBridge : public MemoryDialogsOverBridge<dialogs::CAT24CDlg> {
 protected:
  // Returns whether the dialog opened, so each test can return early when it did not.
  bool Open(emulator::CardKind kind) { return OpenInFamily(kind, kCardTypeAt24c); }
  void Write(const std::string& address, const std::string& pageSize, const std::string& data) {
    driver::Type(*dialog_, ids24::kIdWriteAddress, address);
    driver::Type(*dialog_, ids24::kIdPageSize, pageSize);
    driver::Type(*dialog_, ids24::kIdData, data);
    driver::Click(*dialog_, ids24::kIdWrite);
  }
  void Read(const std::string& address, const std::string& length) {
    driver::Type(*dialog_, ids24::kIdReadAddress, address);
    driver::Type(*dialog_, ids24::kIdReadLength, length);
    driver::Click(*dialog_, ids24::kIdRead);
  }
  // The EEPROM box shows both successful dumps and failure lines.
  std::string Eeprom() const { return dialog_->GetItemText(ids24::kIdEeprom); }
};

TEST_F(At24cDialogOverBridge, SignalWriteThenReadOnA24C02) {
  if (!Open(emulator::CardKind::kAt24c02)) return;
  // The one-address-byte ("Signal") mode is checked when the dialog opens.
  EXPECT_TRUE(dialog_->IsItemChecked(ids24::kIdSignal));
  Write("10", "8", "01 02 03 04 05");
  EXPECT_EQ(Eeprom(), std::string(kRule) + "0000:  01 02 03 04 05 ");
  Read("10", "5");
  EXPECT_EQ(Eeprom(), std::string(kRule) + "0000:  01 02 03 04 05 ");
  EXPECT_EQ(Memory(emulator::CardKind::kAt24c02, 0x10, 5), (Bytes{1, 2, 3, 4, 5}));
  // The initial read fields: 8 bytes at 0.
  Read("0", "8");
  EXPECT_EQ(Eeprom(), std::string(kRule) + "0000:  FF FF FF FF FF FF FF FF ");
}

TEST_F(At24cDialogOverBridge, DoubleWriteThenReadOnA24C64) {
  if (!Open(emulator::CardKind::kAt24c64)) return;
  driver::Click(*dialog_, ids24::kIdDouble);
  ASSERT_TRUE(dialog_->IsItemChecked(ids24::kIdDouble));
  EXPECT_FALSE(dialog_->IsItemChecked(ids24::kIdSignal));
  // Page size 20 is hex, 32 bytes: four bytes land before 0x1F20 and four after, and all eight
  // arrive intact.
  Write("1F1C", "20", "A1 A2 A3 A4 A5 A6 A7 A8");  // crosses the page boundary at 0x1F20
  EXPECT_EQ(Eeprom(), std::string(kRule) + "0000:  A1 A2 A3 A4 A5 A6 A7 A8 ");
  EXPECT_EQ(Memory(emulator::CardKind::kAt24c64, 0x1F1C, 8), (Bytes{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8}));
  Read("1F1C", "8");
  EXPECT_EQ(Eeprom(), std::string(kRule) + "0000:  A1 A2 A3 A4 A5 A6 A7 A8 ");

  // Without "Double" a two-address-byte chip takes the first data byte as the
  // low address byte, as a real one would.
  driver::Click(*dialog_, ids24::kIdSignal);
  // With one address byte, 30 becomes the low address byte, so EE lands at 0x0230.
  Write("2", "20", "30 EE");
  EXPECT_EQ(Memory(emulator::CardKind::kAt24c64, 0x0230, 1), Bytes{0xEE});
}

TEST_F(At24cDialogOverBridge, APageSizeLargerThanTheChipsWrapsInsideItsPage) {
  if (!Open(emulator::CardKind::kAt24c02)) return;  // 8-byte pages
  Write("0", "10", "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
  // On 8-byte pages, the second half of a 16-byte write wraps back to 0: addresses 0 to 7 hold 08
  // to 0F, and 8 to F stay FF. The box shows what the chip holds afterwards.
  EXPECT_EQ(Eeprom(), std::string(kRule) + "0000:  08 09 0A 0B 0C 0D 0E 0F FF FF FF FF FF FF FF FF \r\n0010:  ");
  // With the chip's own page size the same write crosses pages intact.
  Write("0", "8", "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
  EXPECT_EQ(Eeprom(), std::string(kRule) + "0000:  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \r\n0010:  ");
}

TEST_F(At24cDialogOverBridge, ThreeHundredBytesOfTextAreCutTo256) {
  if (!Open(emulator::CardKind::kAt24c02)) return;
  std::string text;
  // 300 bytes of 5A as hex text.
  for (int i = 0; i < 300; ++i) text += "5A ";
  Write("0", "8", text);
  const std::string eeprom = Eeprom();
  ASSERT_EQ(eeprom.rfind(kRule, 0), 0u) << eeprom;
  // 256 bytes make 16 full rows, so the dump ends with the label 0100.
  EXPECT_EQ(eeprom.substr(eeprom.size() - 9), "\r\n0100:  ");
  EXPECT_EQ(Memory(emulator::CardKind::kAt24c02, 0, 256), Bytes(256, 0x5A));

  // A read longer than the 300-byte buffer asks for 300 bytes; the chip wraps
  // at its end of memory.
  Read("0", "400");
  // 400 hex is more than 300, so 300 bytes are asked for; the last row starts at 0120 (288) and
  // holds 12 bytes.
  EXPECT_EQ(Eeprom().substr(Eeprom().size() - 7 - 12 * 3), "0120:  5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A ");
}

TEST_F(At24cDialogOverBridge, FailuresAreWrittenIntoTheBox) {
  if (!Open(emulator::CardKind::kAt24c02)) return;
  Read("0", "8");
  // Block bits beyond a 24C02: it does not answer that device address.
  Read("100", "8");
  // Address 100 sets block bits that a 24C02 does not answer, giving 0xE0000105.
  EXPECT_EQ(Eeprom(), "AT24CxxCmd_Read FAIL. 0xE0000105\r\n");
  Write("100", "8", "01");
  EXPECT_EQ(Eeprom(), "AT24CxxCmd_Write FAIL. 0xE0000105\r\n");
  Write("0", "0", "01");
  // A page size of 0 fails with 0xE0000001.
  EXPECT_EQ(Eeprom(), "AT24CxxCmd_Write FAIL. 0xE0000001\r\n");
  // Failures go into the EEPROM box, and no message box is shown.
  EXPECT_TRUE(ui_.Messages().empty());
}

}  // namespace
