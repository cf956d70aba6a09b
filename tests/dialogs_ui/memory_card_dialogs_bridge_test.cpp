// The memory-card dialogs end to end: real widgets offscreen, the card command
// library through the application's entry-point table, the serial bridge and
// the reader emulator with the family's card behind it.
#include <QtCore/qnamespace.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardlib/card_library.h"
#include "dialogs/at45d041_dlg.h"
#include "dialogs/at88sc_dlg.h"
#include "dialogs/sle4428_dlg.h"
#include "framework/dialog_driver.h"
#include "framework/scripted_user_interface.h"
#include "tests/dialogs_ui/dialog_over_bridge.h"

namespace {

namespace driver = framework::driver;
using Bytes = std::vector<std::uint8_t>;

// ---- SLE4418/28 ---------------------------------------------------------------

namespace s = dialogs::sle4428;

// One fixture serves SLE4418 and SLE4428, so each test chooses the card kind; a test returns at
// once when OpenDialog left dialog_ empty.
class Sle4428Dialog : public testsupport::DialogOverBridge<dialogs::CSLE4428Dlg> {
 protected:
  void Open(emulator::CardKind kind) { OpenDialog(ReaderStart(kind)); }
  // Clicks the button and returns the response box text as it stands after the click.
  std::string Press(int id) { return ClickAndRead(id, s::kIdResponse); }
  // Types the two PSC bytes, then runs verify-and-erase; returns the response text.
  std::string Verify(const char* psc1, const char* psc2) {
    driver::Type(*dialog_, s::kIdVerifyPsc1, psc1);
    driver::Type(*dialog_, s::kIdVerifyPsc2, psc2);
    return Press(s::kIdVerifyAndErase);
  }
  // Fills the Read 8 Bits address and length fields, then returns that command's response.
  std::string Read8(const char* addr, const char* length) {
    driver::Type(*dialog_, s::kIdRead8Addr, addr);
    driver::Type(*dialog_, s::kIdRead8Len, length);
    return Press(s::kIdRead8Bits);
  }
};

// The verify command reports success even when the PSC is wrong; the result shows only in the
// ErrorReason line that follows.
constexpr const char* kVerifySuccess = "SLE4428Cmd_VerifyPSCAndEraseErrorCounter Success!\r\n";

TEST_F(Sle4428Dialog, OpensWithItsCaptionAndPresets) {
  Open(emulator::CardKind::kSle4428);
  if (!dialog_) return;
  EXPECT_EQ(dialog_->Caption(), "Synchronous Card Control(SLE4418/28)");
  const std::pair<int, const char*> presets[] = {
      {s::kIdCounterAddr, "3FD"}, {s::kIdCounterData, "FF"}, {s::kIdPsc1Addr, "3FE"},      {s::kIdPsc1Data, "5D"},
      {s::kIdPsc2Addr, "3FF"},    {s::kIdPsc2Data, "3A"},    {s::kIdVerifyPsc1, "5D"},     {s::kIdVerifyPsc2, "3A"},
      {s::kIdRead9Len, "1"},      {s::kIdRead8Len, "1"},     {s::kIdWriteWithPBAddr, "0"},
  };
  // The streamed id names which preset differs.
  for (const auto& [id, text] : presets) EXPECT_EQ(dialog_->GetItemText(id), text) << id;
  EXPECT_FALSE(dialog_->IsItemEnabled(s::kIdCounterAddr));
  EXPECT_FALSE(dialog_->IsItemEnabled(s::kIdRead9Data));
  EXPECT_TRUE(dialog_->IsItemEnabled(s::kIdRead9Len));
  // Limits: an address takes three characters, a data byte two.
  driver::Type(*dialog_, s::kIdWriteWithPBAddr, "12345");
  EXPECT_EQ(dialog_->GetItemText(s::kIdWriteWithPBAddr), "123");
  driver::Type(*dialog_, s::kIdWriteWithPBData, "ABC");
  EXPECT_EQ(dialog_->GetItemText(s::kIdWriteWithPBData), "AB");
  EXPECT_EQ(dialog_->GetItemText(s::kIdResponse), "");
}

TEST_F(Sle4428Dialog, VerifyWithThePresetsThenWriteWithPBAndReadNineBits) {
  Open(emulator::CardKind::kSle4428);
  if (!dialog_) return;
  // Before any verification the card refuses a write with 0xE0000105.
  EXPECT_EQ(Press(s::kIdWriteWithPB), "SLE4428Cmd_WriteEraseWithPB FAIL: 0xE0000105\r\n") << "not verified yet";
  EXPECT_EQ(Press(s::kIdVerifyAndErase), std::string(kVerifySuccess) + "ErrorReason: No Error!\r\n");

  driver::Type(*dialog_, s::kIdWriteWithPBAddr, "10");
  driver::Type(*dialog_, s::kIdWriteWithPBData, "A5");
  EXPECT_EQ(Press(s::kIdWriteWithPB), "SLE4428Cmd_WriteEraseWithPB Success!\r\n");
  driver::Type(*dialog_, s::kIdWriteWithoutPBAddr, "10");
  // Address 10 was just written with its protection bit, so a write to it without the bit is
  // refused.
  EXPECT_EQ(Press(s::kIdWriteWithoutPB), "SLE4428Cmd_WriteEraseWithoutPB FAIL: 0xE0000105\r\n") << "protected";
  driver::Type(*dialog_, s::kIdWriteWithoutPBAddr, "11");
  driver::Type(*dialog_, s::kIdWriteWithoutPBData, "0F");
  EXPECT_EQ(Press(s::kIdWriteWithoutPB), "SLE4428Cmd_WriteEraseWithoutPB Success!\r\n");
  driver::Type(*dialog_, s::kIdComparisonAddr, "11");
  driver::Type(*dialog_, s::kIdComparisonData, "0F");
  // Comparison succeeds because 0F matches what was written to 11, which protects that byte too.
  EXPECT_EQ(Press(s::kIdWritePBWithComparison), "SLE4428Cmd_WritePBWithDataComparison Success!\r\n");

  driver::Type(*dialog_, s::kIdRead9Addr, "10");
  driver::Type(*dialog_, s::kIdRead9Len, "3");
  // Each 9-bit value is shown as four hex digits with the protection bit in front: 01A5 and 010F
  // are the two protected bytes, and 00FF is unprotected erased memory.
  EXPECT_EQ(Press(s::kIdRead9Bits), "SLE4428Cmd_Read9Bits Success!\r\n\r\n01A5  010F  00FF  ");
  EXPECT_EQ(dialog_->GetItemText(s::kIdRead9Len), "3");

  // The length is read as hex, so "B" asks for 11 values; the dump holds ten per row, and the
  // eleventh starts a new row.
  driver::Type(*dialog_, s::kIdRead9Len, "B");
  std::string eleven = "SLE4428Cmd_Read9Bits Success!\r\n\r\n01A5  010F  ";
  for (int i = 0; i < 8; ++i) eleven += "00FF  ";
  eleven += "\r\n00FF  ";
  EXPECT_EQ(Press(s::kIdRead9Bits), eleven);
  // The length field keeps the text typed into it after a read.
  EXPECT_EQ(dialog_->GetItemText(s::kIdRead9Len), "B");
  EXPECT_TRUE(ui_.Messages().empty());
}

TEST_F(Sle4428Dialog, WrongPscCostsOneAttemptAndEightLockTheCard) {
  Open(emulator::CardKind::kSle4428);
  if (!dialog_) return;
  // A wrong second byte (3B instead of 3A) counts as a failed attempt.
  EXPECT_EQ(Verify("5D", "3B"), std::string(kVerifySuccess) + "ErrorReason: PSC byte incorrect or other error!");
  // The counter byte at 3FD drops from FF to 7F, so one attempt clears one bit.
  EXPECT_EQ(Read8("3FD", "1"), "0000:  7F ");
  for (int attempt = 2; attempt <= 7; ++attempt) {
    EXPECT_EQ(Verify("00", "00"), std::string(kVerifySuccess) + "ErrorReason: PSC byte incorrect or other error!")
        << attempt;
  }
  // After seven failures in all (the first one plus attempts 2 to 7), only one bit is left: 01.
  EXPECT_EQ(Read8("3FD", "1"), "0000:  01 ");
  // The eighth failure clears the last bit, and the reason line changes to say the counter is
  // zero.
  EXPECT_EQ(Verify("00", "00"), std::string(kVerifySuccess) + "ErrorReason: The error counter is zero. ");
  EXPECT_EQ(Read8("3FD", "1"), "0000:  00 ");
  // Locked: the right PSC no longer helps and nothing can be written.
  EXPECT_EQ(Verify("5D", "3A"), std::string(kVerifySuccess) + "ErrorReason: The error counter is zero. ");
  EXPECT_EQ(Press(s::kIdWriteWithoutPB), "SLE4428Cmd_WriteEraseWithoutPB FAIL: 0xE0000105\r\n");
  EXPECT_EQ(Press(s::kIdWriteErrorCounter), "SLE4428Cmd_WriteErrorCounter FAIL: 0xE0000105\r\n");
}

// Writes FE into the counter, verifies the two PSC bytes one at a time, then restores FF; the
// unprotected write that follows succeeds, so the card counts as verified.
TEST_F(Sle4428Dialog, StepByStepVerificationThroughTheSingleByteRows) {
  Open(emulator::CardKind::kSle4428);
  if (!dialog_) return;
  driver::Type(*dialog_, s::kIdCounterData, "FE");
  EXPECT_EQ(Press(s::kIdWriteErrorCounter), "SLE4428Cmd_WriteErrorCounter Success!\r\n");
  EXPECT_EQ(Press(s::kIdVerify1stPsc), "SLE4428Cmd_Verify1stPSC Success!\r\n");
  EXPECT_EQ(Press(s::kIdVerify2ndPsc), "SLE4428Cmd_Verify2ndPSC Success!\r\n");
  driver::Type(*dialog_, s::kIdCounterData, "FF");
  EXPECT_EQ(Press(s::kIdWriteErrorCounter), "SLE4428Cmd_WriteErrorCounter Success!\r\n");
  EXPECT_EQ(Press(s::kIdWriteWithoutPB), "SLE4428Cmd_WriteEraseWithoutPB Success!\r\n") << "verified";
}

TEST_F(Sle4428Dialog, ReadEightBitsDumpsAndAFailureShowsItsBoxFirst) {
  Open(emulator::CardKind::kSle4428);
  if (!dialog_) return;
  // Length 10 is hex, so 16 bytes come back: one full row, then the next row's address label with
  // nothing after it.
  EXPECT_EQ(Read8("0", "10"), "0000:  FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF \r\n0010:  ");
  EXPECT_EQ(dialog_->GetItemText(s::kIdRead8Len), "10");

  std::vector<std::string> responseWhileShown;
  // Records the response box each time a message is shown, to see what the box held at that
  // moment.
  ui_.OnMessage(
      [&](const framework::ShownMessage&) { responseWhileShown.push_back(dialog_->GetItemText(s::kIdResponse)); });
  // Past the end of the card: refused by the library before anything is sent.
  const std::string failure = "SLE4428Cmd_Read8Bits FAIL: 0xE0000001\r\n";
  EXPECT_EQ(Read8("3FF", "2"), failure);
  ASSERT_EQ(ui_.Messages().size(), 1u);
  EXPECT_EQ(ui_.Messages()[0].kind, framework::MessageKind::Dialog);
  EXPECT_EQ(ui_.Messages()[0].caption, "VX3170 Demo.");
  EXPECT_EQ(ui_.Messages()[0].text, failure);
  // While the box was shown, the response still held the earlier dump, so the box appears before
  // the failure text is written.
  EXPECT_EQ(responseWhileShown, (std::vector<std::string>{"0000:  FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF "
                                                          "\r\n0010:  "}));
  EXPECT_EQ(dialog_->GetItemText(s::kIdRead8Len), "2") << "unchanged after a failure";

  // A length beyond the 1030-byte buffer is clamped to it, never read past it.
  EXPECT_EQ(Read8("0", "FFFFFFFF"), failure);
  // 400 hex is 1024 bytes, 64 full rows, so the dump ends with the label 0400 and no bytes after
  // it.
  const std::string whole = Read8("0", "400");
  EXPECT_EQ(dialog_->GetItemText(s::kIdRead8Len), "400");
  EXPECT_TRUE(whole.ends_with("FF FF 00 00 \r\n0400:  ")) << whole.substr(whole.size() - 40);
}

// An SLE4418 takes a write at 3FF without any PSC, yet it refuses verify-and-erase.
TEST_F(Sle4428Dialog, Sle4418WritesWithoutAPsc) {
  Open(emulator::CardKind::kSle4418);
  if (!dialog_) return;
  driver::Type(*dialog_, s::kIdWriteWithoutPBAddr, "3FF");
  driver::Type(*dialog_, s::kIdWriteWithoutPBData, "12");
  EXPECT_EQ(Press(s::kIdWriteWithoutPB), "SLE4428Cmd_WriteEraseWithoutPB Success!\r\n");
  // Reading two bytes from 3FE shows the 12 just written at 3FF.
  EXPECT_EQ(Read8("3FE", "2"), "0000:  FF 12 ");
  EXPECT_EQ(Press(s::kIdVerifyAndErase), "SLE4428Cmd_VerifyPSCAndEraseErrorCounter FAIL: 0xE0000105\r\n");
}

// Enter in an edit field leaves the dialog open; only Cancel ends it.
TEST_F(Sle4428Dialog, EndsThroughCancelOnlyNotThroughEnter) {
  Open(emulator::CardKind::kSle4428);
  if (!dialog_) return;
  dialog_->FocusItem(s::kIdWriteWithPBAddr);
  driver::PressKey(*dialog_, Qt::Key_Return);
  EXPECT_FALSE(dialog_->Ended().has_value());
  driver::Click(*dialog_, framework::kIdCancel);
  EXPECT_EQ(dialog_->Ended(), framework::kIdCancel);
}

// ---- AT45D041 ----------------------------------------------------------------

namespace a = dialogs::at45d041;

// Unlike the SLE fixture, this one opens its dialog in SetUp, always with an AT45D041 card.
class At45d041Dialog : public testsupport::DialogOverBridge<dialogs::CAT45D041Dlg> {
 protected:
  void SetUp() override { OpenDialog(ReaderStart(emulator::CardKind::kAt45d041)); }
  std::string Press(int id) { return ClickAndRead(id, a::kIdResponse); }
};

// A 25-character rule placed between the status line and the dump.
constexpr const char* kRule = "=========================\r\n";

TEST_F(At45d041Dialog, OpensWithItsCaptionAndPresets) {
  if (!dialog_) return;
  EXPECT_EQ(dialog_->Caption(), "AT45D041 Table1 Function");
  EXPECT_EQ(dialog_->GetItemText(a::kIdPage), "00");
  EXPECT_EQ(dialog_->GetItemText(a::kIdAddress), "00");
  EXPECT_EQ(dialog_->GetItemText(a::kIdReadLength), "15");
  EXPECT_EQ(dialog_->GetItemText(a::kIdData), a::kInitialData);
  EXPECT_FALSE(dialog_->IsItemEnabled(a::kIdTestReadSpeed));
  EXPECT_EQ(dialog_->GetItemText(a::kIdResponse), "");
}

TEST_F(At45d041Dialog, BufferWriteToPageAndReadBack) {
  if (!dialog_) return;
  // Buttons are clicked by raw id. On success the message shows the opcode without a prefix
  // ("[84]"); on failure it shows it with 0x.
  EXPECT_EQ(Press(1112), std::string("AT45D041Cmd[84] Success!\r\n") + kRule + "0000:  ");
  EXPECT_EQ(Press(1114), std::string("AT45D041Cmd[83] Success!\r\n") + kRule + "0000:  ");
  // The initial 21 bytes of page 0: 00 to 0C, then 0E to 15 (0D was never typed).
  EXPECT_EQ(Press(1105), std::string("AT45D041Cmd[52] Success!\r\n") + kRule +
                             "0000:  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0E 0F 10 \r\n0010:  11 12 13 14 15 ");
  // The buffer read from an address.
  driver::Type(*dialog_, a::kIdAddress, "16");
  driver::Type(*dialog_, a::kIdReadLength, "4");
  // Address 16 and length 4 read four buffer bytes; the last two have not been written and read
  // FF.
  EXPECT_EQ(Press(1106), std::string("AT45D041Cmd[54] Success!\r\n") + kRule + "0000:  17 18 FF FF ");
  // The status read returns one byte, 98, even though the length field says 4.
  EXPECT_EQ(Press(1122), std::string("AT45D041Cmd[57] Success!\r\n") + kRule + "0000:  98 ")
      << "one status byte whatever the length field";
}

TEST_F(At45d041Dialog, CompareEqualAndUnequalThroughTheStatusRegister) {
  if (!dialog_) return;
  driver::Type(*dialog_, a::kIdPage, "7");
  EXPECT_EQ(Press(1118), std::string("AT45D041Cmd[82] Success!\r\n") + kRule + "0000:  ");
  Press(1110);
  // The status byte reads 98 after the equal comparison.
  EXPECT_EQ(Press(1122), std::string("AT45D041Cmd[57] Success!\r\n") + kRule + "0000:  98 ") << "equal";
  driver::Type(*dialog_, a::kIdPage, "8");
  Press(1110);
  // With page 8 compared instead, the status byte becomes D8, which differs from 98 in bit 0x40.
  EXPECT_EQ(Press(1122), std::string("AT45D041Cmd[57] Success!\r\n") + kRule + "0000:  D8 ") << "unequal";
  Press(1109);  // page 8 (erased) to buffer 2
  Press(1111);
  // Once page 8 has been copied into buffer 2, the compare is equal again and reads 98.
  EXPECT_EQ(Press(1122), std::string("AT45D041Cmd[57] Success!\r\n") + kRule + "0000:  98 ");
}

// The second program goes through without an erase, so each byte becomes the AND of old and new:
// F0&3C=30, 0F&FF=0F, AA&55=00; the fourth byte stays FF.
TEST_F(At45d041Dialog, ProgramWithoutEraseClearsOnlyBits) {
  if (!dialog_) return;
  driver::Type(*dialog_, a::kIdData, "F0 0F AA");
  Press(1119);  // through buffer 2 into page 0
  driver::Type(*dialog_, a::kIdData, "3C FF 55");
  Press(1113);
  EXPECT_EQ(Press(1117), std::string("AT45D041Cmd[89] Success!\r\n") + kRule + "0000:  ");
  driver::Type(*dialog_, a::kIdReadLength, "4");
  EXPECT_EQ(Press(1105), std::string("AT45D041Cmd[52] Success!\r\n") + kRule + "0000:  30 0F 00 FF ");
}

TEST_F(At45d041Dialog, FailuresShowOpcodeAndCode) {
  if (!dialog_) return;
  driver::Type(*dialog_, a::kIdPage, "800");
  // Page 800 hex is out of range, and the library refuses it with 0xE0000001.
  EXPECT_EQ(Press(1115), "AT45D041Cmd[0x86] FAIL! 0xE0000001\r\n");
  driver::Type(*dialog_, a::kIdPage, "0");
  driver::Type(*dialog_, a::kIdAddress, "108");
  EXPECT_EQ(Press(1105), "AT45D041Cmd[0x52] FAIL! 0xE0000001\r\n") << "byte address 264 is past the page";
  // An empty data text writes nothing and succeeds.
  driver::Type(*dialog_, a::kIdAddress, "0");
  driver::Type(*dialog_, a::kIdData, "");
  EXPECT_EQ(Press(1113), std::string("AT45D041Cmd[87] Success!\r\n") + kRule + "0000:  ");
  // Data beyond the 2048-byte buffer is cut to it; the chip then refuses what
  // runs past its page.
  dialog_->SetItemText(a::kIdData, std::string(2 * 3000, 'A'));
  EXPECT_EQ(Press(1112), "AT45D041Cmd[0x84] FAIL! 0xE0000001\r\n");
  // Removes the card; the next command fails with 0xE0000102.
  reader_->Emulator().SelectCard(emulator::CardKind::kNone);
  EXPECT_EQ(Press(1122), "AT45D041Cmd[0x57] FAIL! 0xE0000102\r\n") << "no card";
}

TEST_F(At45d041Dialog, EndsThroughCancelOnlyNotThroughEnter) {
  if (!dialog_) return;
  dialog_->FocusItem(a::kIdPage);
  driver::PressKey(*dialog_, Qt::Key_Return);
  EXPECT_FALSE(dialog_->Ended().has_value());
  // reject() ends the dialog as Cancel would, with kIdCancel.
  dialog_->reject();
  EXPECT_EQ(dialog_->Ended(), framework::kIdCancel);
}

// ---- AT88SC1608 --------------------------------------------------------------

namespace c = dialogs::at88sc;

// Opens an AT88SC1608 dialog in SetUp. Verify picks the read/write and zone list entries by index,
// types three password bytes and presses verify.
class At88scDialog : public testsupport::DialogOverBridge<dialogs::CAT88SCDlg> {
 protected:
  void SetUp() override { OpenDialog(ReaderStart(emulator::CardKind::kAt88sc1608)); }
  std::string Press(int id) { return ClickAndRead(id, c::kIdResponse); }
  std::string Verify(int readWrite, int zone, const char* p1, const char* p2, const char* p3) {
    driver::Choose(*dialog_, c::kIdReadWrite, readWrite);
    driver::Choose(*dialog_, c::kIdZone, zone);
    driver::Type(*dialog_, c::kIdPassword1, p1);
    driver::Type(*dialog_, c::kIdPassword2, p2);
    driver::Type(*dialog_, c::kIdPassword3, p3);
    return Press(c::kIdVerifyPassword);
  }
};

// The 20-character rule that AT88SC dumps put under their status line.
constexpr const char* kRule20 = "====================\r\n";

TEST_F(At88scDialog, OpensWithItsCaptionAndPresets) {
  if (!dialog_) return;
  EXPECT_EQ(dialog_->Caption(), "AT88SC Card Operation");
  const std::pair<int, const char*> presets[] = {
      {c::kIdWriteUserAddr, "0"},
      {c::kIdReadUserAddr, "0"},
      {c::kIdWriteConfigAddr, "38"},
      {c::kIdReadConfigAddr, "38"},
      {c::kIdSetZoneAddr, "0"},
      {c::kIdWriteUserData, "01 02 03 04 05"},
      {c::kIdWriteConfigData, "01 02 03 04 05"},
      {c::kIdReadUserLen, ""},
      {c::kIdReadConfigLen, "5"},
      {c::kIdWriteUserLen, "0"},
      {c::kIdPassword1, ""},
  };
  for (const auto& [id, text] : presets) EXPECT_EQ(dialog_->GetItemText(id), text) << id;
  // The read/write list has two entries; entry 1 is "Read", so index 0 picks write passwords.
  EXPECT_EQ(dialog_->ListCount(c::kIdReadWrite), 2);
  EXPECT_EQ(dialog_->ListText(c::kIdReadWrite, 1), "Read");
  EXPECT_EQ(dialog_->ListCount(c::kIdZone), 8);
  EXPECT_EQ(dialog_->Selection(c::kIdReadWrite), 0);
  EXPECT_EQ(dialog_->Selection(c::kIdZone), 0);
  EXPECT_FALSE(dialog_->IsItemEnabled(c::kIdReadUserData));
  EXPECT_FALSE(dialog_->IsItemEnabled(c::kIdSetZoneLen));
}

TEST_F(At88scDialog, ConfigurationZoneWithThePresets) {
  if (!dialog_) return;
  EXPECT_EQ(Press(c::kIdReadConfigZone),
            std::string("AT88SC1608Cmd_ReadConfigurationZone Success!\r\n") + kRule20 + "0000:  31 36 30 38 00 ");
  // Writing the configuration zone is refused until the secure code (zone 7, write) has been
  // verified.
  EXPECT_EQ(Press(c::kIdWriteConfigZone), "AT88SC1608Cmd_WriteConfigurationZone FAIL: 0xE0000105\r\n")
      << "the secure code first";
  EXPECT_EQ(Verify(0, 7, "5A", "1C", "E3"), "AT88SC1608Cmd_VerifyPassword Success!\r\n");
  EXPECT_EQ(Press(c::kIdWriteConfigZone), "AT88SC1608Cmd_WriteConfigurationZone Success!\r\n");
  EXPECT_EQ(Press(c::kIdReadConfigZone),
            std::string("AT88SC1608Cmd_ReadConfigurationZone Success!\r\n") + kRule20 + "0000:  01 02 03 04 05 ");
  // An empty length reads nothing and shows the empty dump.
  EXPECT_EQ(Press(c::kIdReadUserZone), std::string("AT88SC1608Cmd_ReadUserZone Success!\r\n") + kRule20 + "0000:  ");
}

TEST_F(At88scDialog, UserZoneAfterItsPasswordAndAWrongPasswordCounted) {
  if (!dialog_) return;
  // Personalise: zone 1 needs set 1's write password for writes and reads.
  ASSERT_EQ(Verify(0, 7, "5A", "1C", "E3"), "AT88SC1608Cmd_VerifyPassword Success!\r\n");
  // Writes FC at configuration address 22; after that, user zone 1 needs password set 1 for both
  // reads and writes.
  driver::Type(*dialog_, c::kIdWriteConfigAddr, "22");
  driver::Type(*dialog_, c::kIdWriteConfigData, "FC");
  ASSERT_EQ(Press(c::kIdWriteConfigZone), "AT88SC1608Cmd_WriteConfigurationZone Success!\r\n");
  driver::Type(*dialog_, c::kIdSetZoneAddr, "1");
  EXPECT_EQ(Press(c::kIdSetUserZoneAddress), "AT88SC1608Cmd_SetUserZoneAddress Success!\r\n");
  // The card starts afresh: the secure code and every grant are gone.
  DWORD protocol = 0;
  // The cold reset drops the verified secure code and every grant, so the user zone write right
  // after it is refused.
  ASSERT_EQ(reader_->ColdReset(protocol), SCARD_S_SUCCESS);
  EXPECT_EQ(Press(c::kIdSetUserZoneAddress), "AT88SC1608Cmd_SetUserZoneAddress Success!\r\n");
  EXPECT_EQ(Press(c::kIdWriteUserZone), "AT88SC1608Cmd_WriteUserZone FAIL: 0xE0000105\r\n");

  EXPECT_EQ(Verify(0, 1, "12", "34", "56"), "AT88SC1608Cmd_VerifyPassword FAIL: 0xE0000105\r\n");
  driver::Type(*dialog_, c::kIdReadConfigAddr, "48");
  driver::Type(*dialog_, c::kIdReadConfigLen, "1");
  // Address 48 now reads 7F: the wrong password cleared one bit of that counter.
  EXPECT_EQ(Press(c::kIdReadConfigZone),
            std::string("AT88SC1608Cmd_ReadConfigurationZone Success!\r\n") + kRule20 + "0000:  7F ")
      << "one try used up";
  EXPECT_EQ(Verify(0, 1, "", "", ""), "AT88SC1608Cmd_VerifyPassword Success!\r\n") << "the default password";
  // The same byte is back at FF after a correct verify.
  EXPECT_EQ(Press(c::kIdReadConfigZone),
            std::string("AT88SC1608Cmd_ReadConfigurationZone Success!\r\n") + kRule20 + "0000:  FF ");
  EXPECT_EQ(Press(c::kIdWriteUserZone), "AT88SC1608Cmd_WriteUserZone Success!\r\n");
  // Only the low 8 bits of 1FF are kept, so 255 bytes are read: 15 full rows and a last row at
  // 00F0 with 15 bytes.
  driver::Type(*dialog_, c::kIdReadUserLen, "1FF");  // the low 8 bits: 0xFF bytes
  const std::string read = Press(c::kIdReadUserZone);
  EXPECT_TRUE(
      read.starts_with(std::string("AT88SC1608Cmd_ReadUserZone Success!\r\n") + kRule20 + "0000:  01 02 03 04 05 FF "))
      << read;
  EXPECT_TRUE(read.ends_with("\r\n00F0:  FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF ")) << read;
}

TEST_F(At88scDialog, ReadPasswordOfZoneSevenPassesOneAndSeven) {
  if (!dialog_) return;
  EXPECT_EQ(Verify(1, 7, "0", "0", "0"), "AT88SC1608Cmd_VerifyPassword Success!\r\n");
  // Keeps the request frame from byte 10 up to, but not including, its last byte, and compares
  // that slice with the expected bytes.
  const Bytes escape = [&] {
    const Bytes frame = reader_->Emulator().LastRequest();
    return Bytes(frame.begin() + 10, frame.end() - 1);
  }();
  EXPECT_EQ(escape, (Bytes{0x40, 0xD0, 0, 0, 0, 0, 0, 0, 0xB3, 0x0F, 0x00, 0, 0, 0}));
  // Data beyond the 256-byte buffer: cut to it, and 256 bytes pass as a count of 0.
  dialog_->SetItemText(c::kIdWriteUserData, std::string(2 * 300, '1'));
  EXPECT_EQ(Press(c::kIdWriteUserZone), "AT88SC1608Cmd_WriteUserZone Success!\r\n");
  EXPECT_EQ(reader_->Emulator().LastRequest().size(), 11u + 8u + 3u) << "no data bytes sent";
}

TEST_F(At88scDialog, EndsThroughCancelOnlyNotThroughEnter) {
  if (!dialog_) return;
  dialog_->FocusItem(c::kIdWriteUserAddr);
  driver::PressKey(*dialog_, Qt::Key_Return);
  EXPECT_FALSE(dialog_->Ended().has_value());
  // Escape ends the dialog, with kIdCancel as the result.
  driver::PressKey(*dialog_, Qt::Key_Escape);
  EXPECT_EQ(dialog_->Ended(), framework::kIdCancel);
}

}  // namespace
