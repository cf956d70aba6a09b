// Reader escape requests: the reader's own (descriptor memory, monitor) and
// the card command library's (status byte first).
#include <gtest/gtest.h>

#include "emulator/console.h"
#include "wire/orvex_requests.h"
#include "tests/emulator/emulator_fixture.h"

namespace emulator_test {
namespace {

using orvex::wire::AnswerStatus;
using orvex::wire::RequestCode;

// Tests the reader's escape requests through the raw client on its terminal. EscapeTest wraps each
// request in an escape frame with a fresh sequence number and checks the answer's type and echoed
// number. Library and LibraryStatus then treat the first payload byte as the card library's status
// and the rest as its payload. The tests cover the descriptor memory with the reader's identity,
// the firmware version reply, card family switching and its effect on power-on, certification mode
// and the firmware RAM blocks, library power on and off, malformed escapes, and the counting and
// one-time refusal of firmware block writes.
constexpr std::uint8_t C(RequestCode code) {
  return static_cast<std::uint8_t>(code);
}
constexpr std::uint8_t S(AnswerStatus status) {
  return static_cast<std::uint8_t>(status);
}

class EscapeTest : public EmulatorTest {
 protected:
  AnswerFrame Call(std::uint8_t code, std::uint16_t value = 0, std::uint16_t index = 0, std::uint16_t length = 0,
                   const Bytes& data = {}) {
    // seq_ is incremented before use, so the first request carries 1, and every answer must echo
    // the number just sent.
    const auto a = Ask(Escape(++seq_, code, value, index, length, data));
    EXPECT_EQ(a.type(), kEscapeAnswer);
    EXPECT_EQ(a.seq(), seq_);
    return a;
  }
  // A card-library request that must succeed; returns its payload.
  Bytes Library(std::uint8_t code, std::uint16_t value = 0, std::uint16_t index = 0, std::uint16_t length = 0,
                const Bytes& data = {}) {
    const auto a = Call(code, value, index, length, data);
    // The test requires both bits under the mask 0xC0 to be clear; kFailed is 0x40.
    EXPECT_EQ(a.status() & 0xC0, 0);
    const Bytes d = a.data();
    EXPECT_FALSE(d.empty());
    if (d.empty()) return {};
    EXPECT_EQ(d[0], S(AnswerStatus::kOk));
    // The library status byte is dropped and the rest returned.
    return Bytes(d.begin() + 1, d.end());
  }
  std::uint8_t LibraryStatus(std::uint8_t code, std::uint16_t value = 0, std::uint16_t index = 0,
                             std::uint16_t length = 0, const Bytes& data = {}) {
    const auto d = Call(code, value, index, length, data).data();
    // An empty payload gives 0xFF, so the caller still has a byte to compare.
    return d.empty() ? 0xFF : d[0];
  }
  std::uint8_t seq_ = 0;
};

TEST_F(EscapeTest, DescriptorMemoryHoldsTheReaderIdentity) {
  emulator::Options o;
  o.vendorId = 0x1A2B;
  o.productId = 0x3C4D;
  o.serialNumber = "SN-0042";
  Start(o);
  // value is the offset into the descriptor memory and length the byte count; 37 bytes reach past
  // the ids at 27 to 30.
  auto a = Call(C(RequestCode::kDescriptorMemoryRead), 0, 0, 37);
  EXPECT_EQ(a.status() & 0xC0, 0);
  const Bytes memory = a.data();
  ASSERT_EQ(memory.size(), 37u);
  // Bytes 19 to 26 are fixed, whatever the options say.
  EXPECT_EQ(Bytes(memory.begin() + 19, memory.begin() + 27), (Bytes{0x12, 0x01, 0x10, 0x01, 0x00, 0x00, 0x00, 0x08}));
  EXPECT_EQ(memory[27], 0x2B);
  EXPECT_EQ(memory[28], 0x1A);
  EXPECT_EQ(memory[29], 0x4D);
  EXPECT_EQ(memory[30], 0x3C);
  // Bytes 10 and 11 hold the start and end offsets of the serial number's string descriptor; the
  // read below uses them as offset and length.
  const std::uint8_t start = memory[10];
  const std::uint8_t end = memory[11];
  ASSERT_LT(start, end);
  const Bytes serial = Call(C(RequestCode::kDescriptorMemoryRead), start, 0, end - start).data();
  ASSERT_EQ(serial.size(), static_cast<std::size_t>(end - start));
  EXPECT_EQ(serial[0], end - start) << "string descriptor length";
  EXPECT_EQ(serial[1], 0x03) << "string descriptor type";
  std::string text;
  // The descriptor stores two bytes per character, with the character code in the first byte of
  // each pair, so every second byte from offset 2 spells the serial number.
  for (std::size_t i = 2; i < serial.size(); i += 2) text.push_back(static_cast<char>(serial[i]));
  EXPECT_EQ(text, "SN-0042");

  // Beyond the memory: the command fails, naming the offset field.
  a = Call(C(RequestCode::kDescriptorMemoryRead), 250, 0, 10);
  EXPECT_EQ(a.status() & 0xC0, kFailed);
  EXPECT_EQ(a.error(), 12);
  EXPECT_EQ(Library(C(RequestCode::kGetReaderDescriptor), 27, 0, 4), (Bytes{0x2B, 0x1A, 0x4D, 0x3C}));
  // The library request clips instead: 6 bytes are left from offset 250, so the memory ends at
  // 256, and offset 256 itself is refused below.
  EXPECT_EQ(Library(C(RequestCode::kGetReaderDescriptor), 250, 0, 20).size(), 6u)
      << "a range past the end of the memory gets what there is";
  EXPECT_EQ(LibraryStatus(C(RequestCode::kGetReaderDescriptor), 256, 0, 2), S(AnswerStatus::kBadParameter));
}

TEST_F(EscapeTest, FirmwareVersionReply) {
  emulator::Options o;
  o.vendorId = 0x2F1C;
  o.firmwareYear = 0x2026;
  o.firmwareMonth = 0x03;
  o.firmwareDay = 0x18;
  o.firmwareVersion = {0x01, 0x30};
  Start(o);
  // Vendor id and year come as two bytes each, low byte first, then month, day and the version
  // bytes: 0x2F1C gives 1C 2F and 0x2026 gives 26 20.
  EXPECT_EQ(Library(C(RequestCode::kGetFirmwareVersion), 0, 0, 8),
            (Bytes{0x1C, 0x2F, 0x26, 0x20, 0x03, 0x18, 0x01, 0x30}));
  // No more payload than wLength asks for.
  EXPECT_EQ(Library(C(RequestCode::kGetFirmwareVersion), 0, 0, 4), (Bytes{0x1C, 0x2F, 0x26, 0x20}));
  // Asking for 300 bytes still gives only the 8-byte reply.
  EXPECT_EQ(Library(C(RequestCode::kGetFirmwareVersion), 0, 0, 300).size(), 8u);
}

TEST_F(EscapeTest, CardFamilySwitchDecidesWhatTheSlotPresents) {
  Start();
  EXPECT_EQ(reader_->CardFamily(), 1);
  // Families 0 and 10 are refused; 1, 2, 4 and 6 are accepted in these tests.
  EXPECT_EQ(LibraryStatus(C(RequestCode::kSwitchCardMode), 0), S(AnswerStatus::kBadParameter));
  EXPECT_EQ(LibraryStatus(C(RequestCode::kSwitchCardMode), 10), S(AnswerStatus::kBadParameter));

  // A family without an emulated card: the slot is empty.
  Library(C(RequestCode::kSwitchCardMode), 6);
  EXPECT_EQ(reader_->CardFamily(), 6);
  auto a = PowerOn(++seq_);
  EXPECT_EQ(a.status(), kFailed | kAbsent);
  EXPECT_EQ(a.error(), kMute);
  Library(C(RequestCode::kSwitchCardMode), 1);
  EXPECT_EQ(PowerOn(++seq_).status(), kActive);

  // Pinned, the card stays and is mute in another family.
  reader_->PinCard(true);
  // PinCard keeps the card in the slot across the switch. In family 2 it answers power-on as
  // inactive and mute, and the library power-on reports no card.
  Library(C(RequestCode::kSwitchCardMode), 2);
  a = PowerOn(++seq_);
  EXPECT_EQ(a.status(), kFailed | kInactive);
  EXPECT_EQ(a.error(), kMute);
  EXPECT_EQ(LibraryStatus(C(RequestCode::kPowerOn)), S(AnswerStatus::kNoCard));
  Library(C(RequestCode::kSwitchCardMode), 1);
  EXPECT_EQ(PowerOn(++seq_).status(), kActive);

  // A switch powers the card down.
  EXPECT_TRUE(reader_->CardPowered());
  // Switching even to the family already chosen powers the card down.
  Library(C(RequestCode::kSwitchCardMode), 1);
  EXPECT_FALSE(reader_->CardPowered());
}

TEST_F(EscapeTest, ChosenCardComesBackWithItsFamily) {
  emulator::Options o;
  o.card = emulator::CardKind::kProcessorT0;
  Start(o);
  // The chosen T=0 card's ATR is the reference for after the two switches.
  const Bytes t0Atr = PowerOn(++seq_).data();
  Library(C(RequestCode::kSwitchCardMode), 4);
  Library(C(RequestCode::kSwitchCardMode), 1);
  EXPECT_EQ(PowerOn(++seq_).data(), t0Atr);
  // With no card selected, switching back to family 1 still leaves the slot empty.
  reader_->SelectCard(emulator::CardKind::kNone);
  Library(C(RequestCode::kSwitchCardMode), 1);
  EXPECT_EQ(PowerOn(++seq_).status(), kFailed | kAbsent) << "\"no card\" stays empty across switches";
}

TEST_F(EscapeTest, CertificationModeAndFirmwareRam) {
  Start();
  Library(C(RequestCode::kSwitchCertificationMode), 1);
  EXPECT_EQ(reader_->CertificationMode(), 1);
  // Mode 7 is refused, and the mode set before stays.
  EXPECT_EQ(LibraryStatus(C(RequestCode::kSwitchCertificationMode), 7), S(AnswerStatus::kBadParameter));
  EXPECT_EQ(reader_->CertificationMode(), 1);

  Bytes block(256);
  // i ^ 0x5A gives each of the 256 bytes a different value, so a shifted or partial copy would not
  // match.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i ^ 0x5A);
  // value picks the block, index the bank, length the byte count, and data the bytes to write.
  Library(C(RequestCode::kFirmwareWrite), 3, 0, 256, block);
  EXPECT_EQ(reader_->FirmwareRamBlock(3), block);
  EXPECT_EQ(Library(C(RequestCode::kFirmwareRead), 3, 0, 256), block);
  // A read of 4 bytes returns the block's first 4.
  EXPECT_EQ(Library(C(RequestCode::kFirmwareRead), 3, 0, 4), Bytes(block.begin(), block.begin() + 4));

  struct Case {
    const char* name;
    std::uint8_t code;
    std::uint16_t value;
    std::uint16_t index;
    std::uint16_t length;
    Bytes data;
    AnswerStatus status;
  };
  // Each case is refused. An index other than 0 names slot 1 or bank 1, and every request here
  // refuses it.
  const std::vector<Case> cases = {
      {"block 8", C(RequestCode::kFirmwareWrite), 8, 0, 256, block, AnswerStatus::kBadParameter},
      {"bank 1", C(RequestCode::kFirmwareWrite), 0, 1, 256, block, AnswerStatus::kBadParameter},
      {"length disagrees with data", C(RequestCode::kFirmwareWrite), 0, 0, 200, block, AnswerStatus::kBadRequest},
      {"read block 8", C(RequestCode::kFirmwareRead), 8, 0, 256, {}, AnswerStatus::kBadParameter},
      {"read 257 bytes", C(RequestCode::kFirmwareRead), 0, 0, 257, {}, AnswerStatus::kBadParameter},
      {"speed code 4", C(RequestCode::kSetBaudRate), 4, 0, 0, {}, AnswerStatus::kBadParameter},
      {"firmware version of slot 1", C(RequestCode::kGetFirmwareVersion), 0, 1, 8, {}, AnswerStatus::kBadParameter},
      {"switch in slot 1", C(RequestCode::kSwitchCardMode), 1, 1, 0, {}, AnswerStatus::kBadParameter},
      {"power on slot 1", C(RequestCode::kPowerOn), 0, 1, 33, {}, AnswerStatus::kBadParameter},
      {"power off slot 1", C(RequestCode::kPowerOff), 0, 1, 0, {}, AnswerStatus::kBadParameter},
      {"speed in slot 1", C(RequestCode::kSetBaudRate), 3, 1, 0, {}, AnswerStatus::kBadParameter},
      {"unknown library request", 0xAF, 0, 0, 0, {}, AnswerStatus::kBadRequest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LibraryStatus(c.code, c.value, c.index, c.length, c.data), S(c.status));
  }
  // The refused writes aimed at block 0, for bank 1 and for the length mismatch, left it all zero.
  EXPECT_EQ(reader_->FirmwareRamBlock(0), Bytes(256, 0)) << "refused writes changed nothing";
  Library(C(RequestCode::kFirmwareWrite), 0, 0, 0);
  EXPECT_EQ(reader_->FirmwareRamBlock(0), Bytes(256, 0)) << "an empty write is a no-op";
  // A 3-byte write changes only the block's first three bytes; the fourth byte read is still 0.
  Library(C(RequestCode::kFirmwareWrite), 7, 0, 3, Bytes{1, 2, 3});
  EXPECT_EQ(Library(C(RequestCode::kFirmwareRead), 7, 0, 4), (Bytes{1, 2, 3, 0}));
}

TEST_F(EscapeTest, LibraryPowerOnAndOff) {
  Start();
  // Asking for 64 bytes returns the whole ATR. Asking for 2 returns its first two bytes, and the
  // whole ATR matches the answer to the reader's own power-on.
  const Bytes atr = Library(C(RequestCode::kPowerOn), 0, 0, 64);
  EXPECT_EQ(Library(C(RequestCode::kPowerOn), 0, 0, 2), Bytes(atr.begin(), atr.begin() + 2));
  EXPECT_EQ(atr, PowerOn(++seq_).data());
  EXPECT_TRUE(reader_->CardPowered());
  Library(C(RequestCode::kPowerOff));
  EXPECT_FALSE(reader_->CardPowered());
  // With the card removed, the library power-on reports no card.
  reader_->RemoveCard();
  EXPECT_EQ(LibraryStatus(C(RequestCode::kPowerOn)), S(AnswerStatus::kNoCard));
}

TEST_F(EscapeTest, RequestsTheReaderDoesNotKnowFail) {
  Start();
  struct Case {
    const char* name;
    Bytes data;
  };
  // The escape data is an eight-byte request header or less, and each case is wrong in the way its
  // name says.
  const std::vector<Case> cases = {
      {"unknown reader request", {0x40, 0x10, 0, 0, 0, 0, 0, 0}},
      {"not a vendor request", {0xC0, 0xC3, 0, 0, 0, 0, 4, 0}},
      {"shorter than the header", {0x40, 0xC3, 0, 0}},
      {"no data", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The frame is built with Request directly so its escape data can be malformed; every case
    // fails with error 0.
    const auto a = Ask(Request(0x6B, ++seq_, 0, 0, 0, c.data));
    EXPECT_EQ(a.type(), kEscapeAnswer);
    EXPECT_EQ(a.status() & 0xC0, kFailed);
    EXPECT_EQ(a.error(), 0x00);
  }
}

TEST_F(EscapeTest, FirmwareBlocksWrittenAreCountedAndARefusedBlockStaysAsItWas) {
  Start();
  EXPECT_EQ(reader_->FirmwareBlocksWritten(), 0u);
  const Bytes first(256, 0x11);
  const Bytes second(256, 0x22);
  Library(C(RequestCode::kFirmwareWrite), 2, 0, 256, first);
  Library(C(RequestCode::kFirmwareWrite), 2, 0, 256, second);
  Library(C(RequestCode::kFirmwareWrite), 5, 0, 16, Bytes(16, 0x33));
  // Two writes of block 2 and one of block 5 give 3.
  EXPECT_EQ(reader_->FirmwareBlocksWritten(), 3u) << "every accepted write counts, the same block twice too";
  EXPECT_EQ(LibraryStatus(C(RequestCode::kFirmwareWrite), 9, 0, 256, first), S(AnswerStatus::kBadParameter));
  EXPECT_EQ(reader_->FirmwareBlocksWritten(), 3u) << "a refused write does not count";

  // RefuseFirmwareBlock makes the next write of block 2 fail with card refused and leaves the
  // block's content as it was.
  reader_->RefuseFirmwareBlock(2);
  Library(C(RequestCode::kFirmwareWrite), 1, 0, 256, first);  // another block is not refused
  EXPECT_EQ(LibraryStatus(C(RequestCode::kFirmwareWrite), 2, 0, 256, first), S(AnswerStatus::kCardRefused));
  EXPECT_EQ(reader_->FirmwareRamBlock(2), second);
  // The count rose from 3 to 4 only because of the write of block 1.
  EXPECT_EQ(reader_->FirmwareBlocksWritten(), 4u);
  // Used up: the next write of the block goes through.
  Library(C(RequestCode::kFirmwareWrite), 2, 0, 256, first);
  // Block 2 now holds the new content, and the count reaches 5.
  EXPECT_EQ(reader_->FirmwareRamBlock(2), first);
  EXPECT_EQ(reader_->FirmwareBlocksWritten(), 5u);
  const auto status = emulator::RunConsoleCommand(*reader_, "status").text;
  // The console status line reports the same count.
  EXPECT_NE(status.find(" firmware-blocks=5"), std::string::npos) << status;
}

}  // namespace
}  // namespace emulator_test
