// The AT88SC102 and SLE6636 dialogs end to end: real widgets offscreen, the
// card command library, the serial bridge as the PC/SC library and the reader
// emulator with the family's card behind it.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cardlib/card_library.h"
#include "dialogs/at88sc102_dlg.h"
#include "dialogs/sle6636_dlg.h"
#include "emulator/sle6636_card.h"
#include "framework/dialog_driver.h"
#include "framework/scripted_user_interface.h"
#include "tests/dialogs_ui/dialog_over_bridge.h"

namespace {

namespace driver = framework::driver;
namespace ids102 = dialogs::at88sc102;
namespace ids6636 = dialogs::sle6636;

// The separator line the AT88SC102 dialog writes between a status line and its hex dump. The tests
// compare whole strings, so its length must match the dialog's exactly.
const std::string kEquals = "====================================\r\n";

// Each test opens the AT88SC102 dialog on a freshly started reader whose emulator holds an
// AT88SC102 card. Press clicks a button and returns the whole response control, so each
// expectation sees everything the dialog left there.
class At88sc102DialogOverBridge : public testsupport::DialogOverBridge<dialogs::AT88SC102> {
 protected:
  void SetUp() override { OpenDialog(ReaderStart(emulator::CardKind::kAt88sc102)); }
  std::string Press(int id) { return ClickAndRead(id, ids102::kIdResponse); }
};

// The goto uses the dialog's preset address, and the increments use its preset counts, since
// nothing is typed. The expected bit addresses follow from those presets.
TEST_F(At88sc102DialogOverBridge, GotoThenGetAddressShowsIt) {
  EXPECT_EQ(Press(ids102::kIdBitsGotoAddr), "OpBitsGotoAddr OK!\r\n");
  // Unlike the other responses, the address comes after the status line with no trailing line end.
  EXPECT_EQ(Press(ids102::kIdBitsGetCurAddr), "OpBitGetAddr OK!\r\nCurrent Bit Addr = 1408");
  // The presets walk to the same place from the start.
  EXPECT_EQ(Press(ids102::kIdReset), "Reset OK!\r\n");
  EXPECT_EQ(Press(ids102::kIdByteIncAddr), "OpBytesIncAddr OK!\r\n");
  EXPECT_EQ(Press(ids102::kIdBitsIncAddr), "OpBitsIncAddr OK!\r\n");
  EXPECT_EQ(Press(ids102::kIdBitsGetCurAddr), "OpBitGetAddr OK!\r\nCurrent Bit Addr = 1418");
  // Success paths only write to the response control and raise no message box.
  EXPECT_TRUE(ui_.Messages().empty());
}

// With a read count of 4, the bit read prints one byte per bit: 01 for a set bit, 00 for a cleared
// one. The write clears the first bit at the current address, and the erase sets it back.
TEST_F(At88sc102DialogOverBridge, ABitOfTheTestZoneWrittenAndErased) {
  driver::Type(*dialog_, ids102::kIdBitsReadCount, "4");
  Press(ids102::kIdBitsGotoAddr);
  EXPECT_EQ(Press(ids102::kIdBitsRead), "Bits Read OK!\r\n" + kEquals + "0000 : 01 01 01 01 \r\n");
  EXPECT_EQ(Press(ids102::kIdSingleBitWrite), "OpSingleBitWrite OK!\r\n");
  EXPECT_EQ(Press(ids102::kIdBitsRead), "Bits Read OK!\r\n" + kEquals + "0000 : 00 01 01 01 \r\n");
  EXPECT_EQ(Press(ids102::kIdSingleBitErase), "OpSingleBitErase OK!\r\n");
  EXPECT_EQ(Press(ids102::kIdBitsRead), "Bits Read OK!\r\n" + kEquals + "0000 : 01 01 01 01 \r\n");
  // The fabrication zone takes neither.
  Press(ids102::kIdReset);
  EXPECT_EQ(Press(ids102::kIdSingleBitWrite), "OpSingleBitWrite FAIL!\r\n");
}

// The default write data AA 55 goes to the goto address, and the write response echoes the bytes
// sent. A read with the default count gets them back.
TEST_F(At88sc102DialogOverBridge, BytesWrittenAndReadBackAsTheDialogDumpsThem) {
  Press(ids102::kIdBitsGotoAddr);
  EXPECT_EQ(Press(ids102::kIdBytesWrite), "OpBytesWrite OK!\r\n" + kEquals + "0000 : AA 55 \r\n");
  EXPECT_EQ(Press(ids102::kIdBytesRead), "OpBytesRead OK!\r\n" + kEquals + "0000 : AA 55 \r\n");
  // Sixteen bytes from the manufacturer zone on: one full row, two line ends.
  driver::Type(*dialog_, ids102::kIdBitGotoAddress, "1424");
  driver::Type(*dialog_, ids102::kIdBytesReadCount, "16");
  Press(ids102::kIdBitsGotoAddr);
  EXPECT_EQ(Press(ids102::kIdBytesRead),
            "OpBytesRead OK!\r\n" + kEquals + "0000 : 1E 57 FF FF FF FF FF FF FF FF FF FF FF FF FF FF \r\n\r\n");
  // Written there, refused; the dump of what was to be sent still follows.
  EXPECT_EQ(Press(ids102::kIdBytesWrite), "OpBytesWrite FAIL!\r\n" + kEquals + "0000 : AA 55 \r\n");
  // With no write data, the dialog skips the card call and reports length 0 itself.
  driver::Type(*dialog_, ids102::kIdWriteData, "");
  EXPECT_EQ(Press(ids102::kIdBytesWrite), "OpBytesWrite length = 0, ignore it\r\n");
  // A read count beyond the memory never reaches the card.
  const std::uint64_t frames = reader_->Emulator().FramesReceived();
  // The memory's last bit is 1567, so it holds 1568 bits, which is 196 bytes; 197 is one byte too
  // many. The frame count taken before the press shows the dialog refused the count itself.
  driver::Type(*dialog_, ids102::kIdBytesReadCount, "197");
  EXPECT_EQ(Press(ids102::kIdBytesRead), "OpBytesRead FAIL!\r\n");
  EXPECT_EQ(reader_->Emulator().FramesReceived(), frames);
}

// Bit 80 is byte 10, the start of the security code. A compare with the wrong code fails and one
// with the right code passes, and each echoes the bytes sent. After the right code, the issuer
// zone at bit 16 (byte 2) takes the write.
TEST_F(At88sc102DialogOverBridge, SecurityCodeRightAndWrong) {
  driver::Type(*dialog_, ids102::kIdBitGotoAddress, "80");
  Press(ids102::kIdBitsGotoAddr);
  driver::Type(*dialog_, ids102::kIdCompareData, "5D 3B");
  EXPECT_EQ(Press(ids102::kIdBytesCompare), "OpBytesComp FAIL!\r\n" + kEquals + "0000 : 5D 3B \r\n");
  driver::Type(*dialog_, ids102::kIdCompareData, "5D 3A");
  EXPECT_EQ(Press(ids102::kIdBytesCompare), "OpBytesComp OK!\r\n" + kEquals + "0000 : 5D 3A \r\n");
  // Presented: the code reads back, and the issuer zone can be written.
  EXPECT_EQ(Press(ids102::kIdBytesRead), "OpBytesRead OK!\r\n" + kEquals + "0000 : 5D 3A \r\n");
  driver::Type(*dialog_, ids102::kIdBitGotoAddress, "16");
  Press(ids102::kIdBitsGotoAddr);
  EXPECT_EQ(Press(ids102::kIdBytesWrite), "OpBytesWrite OK!\r\n" + kEquals + "0000 : AA 55 \r\n");
}

// 1568 is one past the last bit, 1567. The dialog shows its range text as an App message, and the
// current address still reads 0.
TEST_F(At88sc102DialogOverBridge, AnAddressPastTheEndShowsTheRangeMessage) {
  driver::Type(*dialog_, ids102::kIdBitGotoAddress, "1568");
  EXPECT_EQ(Press(ids102::kIdBitsGotoAddr), "OpBitsGotoAddr FAIL!\r\n");
  ASSERT_EQ(ui_.Messages().size(), 1u);
  EXPECT_EQ(ui_.Messages()[0].kind, framework::MessageKind::App);
  EXPECT_EQ(ui_.Messages()[0].text, "Enter an integer between 0 and 1567.");
  EXPECT_EQ(Press(ids102::kIdBitsGetCurAddr), "OpBitGetAddr OK!\r\nCurrent Bit Addr = 0");
  EXPECT_EQ(ui_.Messages().size(), 2u);
}

// The same shape as the AT88SC102 fixture, with the emulator holding an SLE6636 card and responses
// read from the SLE6636 response control.
class Sle6636DialogOverBridge : public testsupport::DialogOverBridge<dialogs::CSLE6636Dlg> {
 protected:
  void SetUp() override { OpenDialog(ReaderStart(emulator::CardKind::kSle6636)); }
  std::string Press(int id) { return ClickAndRead(id, ids6636::kIdResponse); }
};

TEST_F(Sle6636DialogOverBridge, RangeMessagesSendNothing) {
  struct Case {
    int field;
    const char* text;
    int button;
    const char* message;
  };
  // Values are typed as hex, and each one is just past its limit. For example, "30" is 0x30, one
  // past 0x2F, and "20" is 0x20, one past 0x1F. Each button checks only the field it reads.
  const std::vector<Case> cases = {
      {ids6636::kIdAddress, "30", ids6636::kIdReadMemory, "Memory addr must be 0x00 ~ 0x2F"},
      {ids6636::kIdLength, "31", ids6636::kIdWriteMemory, "Memory len must be 0x01 ~ 0x30"},
      {ids6636::kIdCounterAddress, "5", ids6636::kIdWriteCounter, "Memory addr must be 0x00 ~ 0x04"},
      {ids6636::kIdReloadAddress, "20", ids6636::kIdReload, "Reload addr must be 0x00 ~ 0x1F"},
      {ids6636::kIdKeyNumber, "3", ids6636::kIdAuthentication, "Key addr must be 0x01 ~ 0x02"},
  };
  // One snapshot covers all cases: an unchanged frame count at the end means no case reached the
  // reader.
  const std::uint64_t frames = reader_->Emulator().FramesReceived();
  for (const Case& c : cases) {
    // The old text is put back after each case, so one case's bad value cannot trip a later case's
    // button.
    const std::string before = dialog_->GetItemText(c.field);
    // Cleared so that each case's message list holds only its own range message.
    ui_.ClearMessages();
    driver::Type(*dialog_, c.field, c.text);
    EXPECT_EQ(Press(c.button), "") << c.message;
    EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{c.message});
    driver::Type(*dialog_, c.field, before);
  }
  EXPECT_EQ(reader_->Emulator().FramesReceived(), frames);
}

TEST_F(Sle6636DialogOverBridge, MemoryWrittenThenRead) {
  driver::Type(*dialog_, ids6636::kIdAddress, "10");
  driver::Type(*dialog_, ids6636::kIdLength, "3");
  // Length 3 with two data bytes: the echoed dump shows the missing third byte written as 00. The
  // read of 4 then shows the next byte still FF.
  driver::Type(*dialog_, ids6636::kIdWriteData, "01 02");
  EXPECT_EQ(Press(ids6636::kIdWriteMemory), "WriteMemory OK.\r\n========\r\n0000:  01 02 00 ");
  driver::Type(*dialog_, ids6636::kIdLength, "4");
  EXPECT_EQ(Press(ids6636::kIdReadMemory), "ReadMemory OK.\r\n========\r\n0000:  01 02 00 FF ");
  // Before personalisation a bit cannot be set again: the card's refusal.
  driver::Type(*dialog_, ids6636::kIdLength, "1");
  driver::Type(*dialog_, ids6636::kIdWriteData, "03");
  // The failure line carries the library's status in hex and raises no message box.
  EXPECT_EQ(Press(ids6636::kIdWriteMemory), "SLE6636Cmd_WriteMemory FAIL. 0xE0000105\r\n");
  EXPECT_TRUE(ui_.Messages().empty());
}

TEST_F(Sle6636DialogOverBridge, CountersWrittenAndRead) {
  driver::Type(*dialog_, ids6636::kIdCounterAddress, "2");
  driver::Type(*dialog_, ids6636::kIdCounterData, "7F");
  // The counter dump is five bytes, one per counter address 0x00 to 0x04. Writing counter 2 leaves
  // the others at FF.
  EXPECT_EQ(Press(ids6636::kIdWriteCounter), "WriteCounter OK.\r\n========\r\n0000:  FF FF 7F FF FF ");
  EXPECT_EQ(Press(ids6636::kIdReadCounter), "ReadCounters OK.\r\n========\r\n0000:  FF FF 7F FF FF ");
  driver::Type(*dialog_, ids6636::kIdReloadAddress, "8");  // bit 0 of stage 2 reloads stage 1
  EXPECT_EQ(Press(ids6636::kIdReload), "Reload OK.\r\n========\r\n0000:  FF FF 7E FF FF ");
}

TEST_F(Sle6636DialogOverBridge, AuthenticationRepeatsAndDependsOnTheKey) {
  driver::Type(*dialog_, ids6636::kIdChallenge, "01 23 45 67 89 AB");
  const std::string first = Press(ids6636::kIdAuthentication);
  const std::vector<std::uint8_t> challenge = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB};
  // The expected answer is computed by the emulator's own function from key 1 and the challenge,
  // so the dialog's dump is checked byte for byte.
  const auto expected = emulator::sle6636::KeyedResponse(emulator::sle6636::kFreshKey1, 0x00, challenge);
  // "0000:  " plus six "XX " groups is 7 + 18 = 25 characters and the terminator, well within 64.
  char dump[64];
  std::snprintf(dump, sizeof dump, "0000:  %02X %02X %02X %02X %02X %02X ", expected[0], expected[1], expected[2],
                expected[3], expected[4], expected[5]);
  EXPECT_EQ(first, std::string("Authentication OK.\r\n========\r\n") + dump);
  EXPECT_EQ(Press(ids6636::kIdAuthentication), first);
  driver::Type(*dialog_, ids6636::kIdKeyNumber, "2");
  const std::string other = Press(ids6636::kIdAuthentication);
  EXPECT_TRUE(std::regex_match(other, std::regex("Authentication OK\\.\r\n========\r\n0000:  ([0-9A-F]{2} ){6}")))
      << other;
  EXPECT_NE(other, first);
  // Longer than the card takes: refused before the call.
  driver::Type(*dialog_, ids6636::kIdChallenge, "01 23 45 67 89 AB CD");
  // Seven bytes is over the six-byte limit, so the response keeps the previous answer and only the
  // range message appears.
  EXPECT_EQ(Press(ids6636::kIdAuthentication), other);
  EXPECT_EQ(ui_.MessageTexts(), std::vector<std::string>{"Challenge must be 0 ~ 6 bytes"});
}

// TC3 of 34 fails verification and 33 passes, with a one-byte reply of 03. Afterwards, writing FF
// FF at address 0 succeeds and reads back, whereas setting a bit again failed before verification.
TEST_F(Sle6636DialogOverBridge, VerificationThenAPersonalisationWrite) {
  driver::Type(*dialog_, ids6636::kIdTc1, "11");
  driver::Type(*dialog_, ids6636::kIdTc2, "22");
  driver::Type(*dialog_, ids6636::kIdTc3, "34");
  EXPECT_EQ(Press(ids6636::kIdVerification), "SLE6636Cmd_Verification FAIL. 0xE0000105\r\n");
  driver::Type(*dialog_, ids6636::kIdTc3, "33");
  EXPECT_EQ(Press(ids6636::kIdVerification), "Verification OK.\r\n========\r\n0000:  03 ");
  // Personalisation open: bits come back.
  driver::Type(*dialog_, ids6636::kIdAddress, "0");
  driver::Type(*dialog_, ids6636::kIdLength, "2");
  driver::Type(*dialog_, ids6636::kIdWriteData, "FF FF");
  EXPECT_EQ(Press(ids6636::kIdWriteMemory), "WriteMemory OK.\r\n========\r\n0000:  FF FF ");
  EXPECT_EQ(Press(ids6636::kIdReadMemory), "ReadMemory OK.\r\n========\r\n0000:  FF FF ");
}

}  // namespace
