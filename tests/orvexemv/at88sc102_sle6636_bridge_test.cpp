// The AT88SC102 and SLE6636 entry points end to end: each call crosses the
// serial bridge to the reader emulator as one or more escape requests and comes
// back as the library's result. Arguments the card cannot take never leave
// the library.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "cardlib/card_library.h"
#include "emulator/at88sc102_card.h"
#include "emulator/sle6636_card.h"
#include "wire/orvex_requests.h"
#include "tests/orvexemv/card_library_over_bridge.h"

namespace {

namespace wire = orvex::wire;
using Bytes = std::vector<std::uint8_t>;
using testsupport::Refused;

// Fixture whose reader emulates an AT88SC102 card; the default ReaderStart also loads the card
// library into lib_ and cold-resets the card before each test body runs.
class At88sc102OverBridge : public testsupport::CardLibraryOverBridge {
 protected:
  void SetUp() override { StartReader(ReaderStart(emulator::CardKind::kAt88sc102)); }
};

// The bit counter crosses the wire as the first header field, low byte first: 1408 is 0x0580, so
// it goes out as 0x80 0x05. The read-back request carries 2 in its length field, and the counter
// comes back as 1408.
TEST_F(At88sc102OverBridge, CounterMovesAndReportsItsAddress) {
  ASSERT_EQ(lib_.AT88SC102Cmd_OpBitsGotoAddr(Card(), 0, 1408), kOrvexOk);
  EXPECT_EQ(LastEscape(), (Bytes{0x40, 0xE3, 0x80, 0x05, 0x00, 0x00, 0x00, 0x00}));
  std::int32_t address = -1;
  ASSERT_EQ(lib_.AT88SC102Cmd_OpBitGetAddr(Card(), 0, &address), kOrvexOk);
  EXPECT_EQ(address, 1408);
  EXPECT_EQ(LastEscape(), (Bytes{0x40, 0xE4, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}));

  // The expected 1418 shows that OpReset puts the counter back to 0. Then 176 bytes forward is 176
  // × 8 = 1408 bits, and 10 more bits make 1418.
  ASSERT_EQ(lib_.AT88SC102Cmd_OpReset(Card(), 0), kOrvexOk);
  ASSERT_EQ(lib_.AT88SC102Cmd_OpBytesIncAddr(Card(), 0, 176), kOrvexOk);
  ASSERT_EQ(lib_.AT88SC102Cmd_OpBitsIncAddr(Card(), 0, 10), kOrvexOk);
  ASSERT_EQ(lib_.AT88SC102Cmd_OpBitGetAddr(Card(), 0, &address), kOrvexOk);
  EXPECT_EQ(address, 1418);

  // The lines: RST held high keeps the chip from running.
  ASSERT_EQ(lib_.AT88SC102Cmd_SetRstPinHigh(Card(), 0), kOrvexOk);
  // While RST is high the emulated card refuses the increment. The library turns the reader's
  // status into Refused(status), not into a PC/SC error.
  EXPECT_EQ(lib_.AT88SC102Cmd_OpBitsIncAddr(Card(), 0, 1), Refused(wire::AnswerStatus::kCardRefused));
  ASSERT_EQ(lib_.AT88SC102Cmd_SetRstPinLow(Card(), 0), kOrvexOk);
  ASSERT_EQ(lib_.AT88SC102Cmd_SetFusPinHigh(Card(), 0), kOrvexOk);
  ASSERT_EQ(lib_.AT88SC102Cmd_SetFusPinLow(Card(), 0), kOrvexOk);
  ASSERT_EQ(lib_.AT88SC102Cmd_OpStandby(Card(), 0), kOrvexOk);
  // Standby goes out with 5 in its first field. The counter then reads 0, although the steps above
  // had left it at 1418.
  EXPECT_EQ(LastEscape(), (Bytes{0x40, 0xE0, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00}));
  ASSERT_EQ(lib_.AT88SC102Cmd_OpBitGetAddr(Card(), 0, &address), kOrvexOk);
  EXPECT_EQ(address, 0);
}

// 1568 bits is the whole memory (196 bytes × 8). At 256 bits an answer that is 1568 / 256 = 6.125,
// so the library needs seven requests, and each one counts as one frame in Frames().
TEST_F(At88sc102OverBridge, AWholeMemoryOfBitsTakesSeveralRequests) {
  // Filled with 0xEE so that any bit the read leaves unwritten fails the 0-or-1 comparison below.
  std::vector<std::uint8_t> bits(1568, 0xEE);
  const std::uint64_t before = Frames();
  ASSERT_EQ(lib_.AT88SC102Cmd_OpBitsRead(Card(), 0, 1568, bits.data()), kOrvexOk);
  EXPECT_EQ(Frames() - before, 7u);  // 256 bits an answer
  std::vector<std::uint8_t> bytes(196, 0xEE);
  ASSERT_EQ(lib_.AT88SC102Cmd_OpBytesRead(Card(), 0, 196, bytes.data()), kOrvexOk);
  // Each bit comes back as its own byte, 0 or 1, with the most significant bit of each card byte
  // first. Bit i is bit 7 - i % 8 of byte i / 8; for example, bit 9 is bit 6 of byte 1.
  for (std::size_t i = 0; i < bits.size(); ++i) {
    ASSERT_EQ(bits[i], (bytes[i / 8] >> (7 - i % 8)) & 1) << "bit " << i;
  }
  // Fixed contents of the emulated card's image, at bytes 0–1 and 178–179.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 2), (Bytes{0x10, 0x2A}));
  EXPECT_EQ(Bytes(bytes.begin() + 178, bytes.begin() + 180), (Bytes{0x1E, 0x57}));
}

TEST_F(At88sc102OverBridge, WriteEraseAndCompare) {
  ASSERT_EQ(lib_.AT88SC102Cmd_OpBitsGotoAddr(Card(), 0, 1408), kOrvexOk);
  const std::array<std::uint8_t, 2> data = {0xAA, 0x55};
  // Byte 176 sits at bit 1408. The write's frame is the eight-byte header with length 2, followed
  // by the two data bytes themselves.
  ASSERT_EQ(lib_.AT88SC102Cmd_OpBytesWrite(Card(), 0, 2, data.data()), kOrvexOk);
  EXPECT_EQ(LastEscape(), (Bytes{0x40, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0xAA, 0x55}));
  std::array<std::uint8_t, 2> back{};
  ASSERT_EQ(lib_.AT88SC102Cmd_OpBytesRead(Card(), 0, 2, back.data()), kOrvexOk);
  EXPECT_EQ(back, data);
  // The compare shows which bit the single-bit write cleared: 0xAA became 0x2A, so the top bit of
  // the first byte was cleared. The erase sets it again, so the same compare is then refused.
  ASSERT_EQ(lib_.AT88SC102Cmd_OpSingleBitWrite(Card(), 0), kOrvexOk);
  ASSERT_EQ(lib_.AT88SC102Cmd_OpBytesComp(Card(), 0, 2, std::array<std::uint8_t, 2>{0x2A, 0x55}.data()), kOrvexOk);
  ASSERT_EQ(lib_.AT88SC102Cmd_OpSingleBitErase(Card(), 0), kOrvexOk);
  EXPECT_EQ(lib_.AT88SC102Cmd_OpBytesComp(Card(), 0, 2, std::array<std::uint8_t, 2>{0x2A, 0x55}.data()),
            Refused(wire::AnswerStatus::kCardRefused));

  // The fabrication zone is fixed; the issuer zone opens with the code.
  ASSERT_EQ(lib_.AT88SC102Cmd_OpReset(Card(), 0), kOrvexOk);
  // Reset leaves the counter at 0, and the card refuses a write there. The compare of the two code
  // bytes at bit 80 comes before the write at bit 16 that passes.
  EXPECT_EQ(lib_.AT88SC102Cmd_OpSingleBitWrite(Card(), 0), Refused(wire::AnswerStatus::kCardRefused));
  ASSERT_EQ(lib_.AT88SC102Cmd_OpBitsGotoAddr(Card(), 0, 80), kOrvexOk);
  ASSERT_EQ(lib_.AT88SC102Cmd_OpBytesComp(Card(), 0, 2, std::array<std::uint8_t, 2>{0x5D, 0x3A}.data()), kOrvexOk);
  ASSERT_EQ(lib_.AT88SC102Cmd_OpBitsGotoAddr(Card(), 0, 16), kOrvexOk);
  EXPECT_EQ(lib_.AT88SC102Cmd_OpSingleBitWrite(Card(), 0), kOrvexOk);
}

// None of these calls reaches the reader: Frames() stays unchanged. The bounds shown are lengths
// up to 1568 bits or 196 bytes, addresses up to 1567, increments below the memory size, no
// negative values and no null buffers. 0x10000 in the second argument is refused.
TEST_F(At88sc102OverBridge, ArgumentsTheCardCannotTakeAreNotSent) {
  std::vector<std::uint8_t> buffer(2000, 0);
  const std::uint64_t before = Frames();
  EXPECT_EQ(lib_.AT88SC102Cmd_OpBitsRead(Card(), 0, -1, buffer.data()), kOrvexBadArgument);
  EXPECT_EQ(lib_.AT88SC102Cmd_OpBitsRead(Card(), 0, 1569, buffer.data()), kOrvexBadArgument);
  EXPECT_EQ(lib_.AT88SC102Cmd_OpBitsRead(Card(), 0, 1, nullptr), kOrvexBadArgument);
  EXPECT_EQ(lib_.AT88SC102Cmd_OpBytesRead(Card(), 0, 197, buffer.data()), kOrvexBadArgument);
  EXPECT_EQ(lib_.AT88SC102Cmd_OpBytesWrite(Card(), 0, 197, buffer.data()), kOrvexBadArgument);
  EXPECT_EQ(lib_.AT88SC102Cmd_OpBytesComp(Card(), 0, -5, buffer.data()), kOrvexBadArgument);
  EXPECT_EQ(lib_.AT88SC102Cmd_OpBytesWrite(Card(), 0, 2, nullptr), kOrvexBadArgument);
  EXPECT_EQ(lib_.AT88SC102Cmd_OpBitsGotoAddr(Card(), 0, 1568), kOrvexBadArgument);
  EXPECT_EQ(lib_.AT88SC102Cmd_OpBitsGotoAddr(Card(), 0, -1), kOrvexBadArgument);
  EXPECT_EQ(lib_.AT88SC102Cmd_OpBitsIncAddr(Card(), 0, 1568), kOrvexBadArgument);
  EXPECT_EQ(lib_.AT88SC102Cmd_OpBytesIncAddr(Card(), 0, 196), kOrvexBadArgument);
  EXPECT_EQ(lib_.AT88SC102Cmd_OpBitGetAddr(Card(), 0, nullptr), kOrvexBadArgument);
  EXPECT_EQ(lib_.AT88SC102Cmd_OpReset(Card(), 0x10000), kOrvexBadArgument);
  EXPECT_EQ(Frames(), before);

  // Within the library's bounds but past the end from where the counter stands:
  // the card refuses.
  ASSERT_EQ(lib_.AT88SC102Cmd_OpBitsGotoAddr(Card(), 0, 1560), kOrvexOk);
  EXPECT_EQ(lib_.AT88SC102Cmd_OpBytesRead(Card(), 0, 2, buffer.data()), Refused(wire::AnswerStatus::kBadParameter));
  EXPECT_EQ(lib_.AT88SC102Cmd_OpBitsIncAddr(Card(), 0, 8), Refused(wire::AnswerStatus::kBadParameter));
}

TEST_F(At88sc102OverBridge, OtherFamiliesRequestsAreRefusedByTheReader) {
  // SwitchCardMode sets the reader's family. Family 1 refuses AT88SC102 requests with kWrongMode,
  // and family 9 accepts them again. In family 9 an SLE6636 request is refused the same way, and
  // the refused call zeroes length even though it held 7.
  ASSERT_EQ(lib_.Orvex_SwitchCardMode(Card(), 0, 1), kOrvexOk);
  EXPECT_EQ(lib_.AT88SC102Cmd_OpReset(Card(), 0), Refused(wire::AnswerStatus::kWrongMode));
  ASSERT_EQ(lib_.Orvex_SwitchCardMode(Card(), 0, 9), kOrvexOk);
  EXPECT_EQ(lib_.AT88SC102Cmd_OpReset(Card(), 0), kOrvexOk);
  std::array<std::uint8_t, 8> reply{};
  std::uint32_t length = 7;
  EXPECT_EQ(lib_.SLE6636Cmd_ReadCounters(Card(), 0, 8, reply.data(), &length), Refused(wire::AnswerStatus::kWrongMode));
  EXPECT_EQ(length, 0u);
}

// Fixture whose reader emulates an SLE6636. reply_ and length_ are shared by the calls of a test,
// and Reply() slices the first length_ bytes, so it reflects only the last call that set length_.
class Sle6636OverBridge : public testsupport::CardLibraryOverBridge {
 protected:
  void SetUp() override { StartReader(ReaderStart(emulator::CardKind::kSle6636)); }
  std::array<std::uint8_t, 256> reply_{};
  std::uint32_t length_ = 0;
  Bytes Reply() const { return Bytes(reply_.begin(), reply_.begin() + length_); }
};

TEST_F(Sle6636OverBridge, MemoryWrittenAndRead) {
  const std::array<std::uint8_t, 3> data = {0x01, 0x02, 0x00};
  // The frame carries address 0x10 in the first field, length 3 and the three data bytes. Neither
  // 0x1E nor 0xFF appears in it. The reply echoes the memory as written.
  ASSERT_EQ(lib_.SLE6636Cmd_WriteMemory(Card(), 0, 0x1E, 0x10, 3, data.data(), 0xFF, reply_.data(), &length_),
            kOrvexOk);
  EXPECT_EQ(Reply(), (Bytes{0x01, 0x02, 0x00}));
  EXPECT_EQ(LastEscape(), (Bytes{0x40, 0xF0, 0x10, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x02, 0x00}));
  // The 0xFF before the reply buffer is the room the caller offers. The 48-byte read (0x30) fits
  // in it.
  ASSERT_EQ(lib_.SLE6636Cmd_ReadMemory(Card(), 0, 0x00, 0x30, 0xFF, reply_.data(), &length_), kOrvexOk);
  ASSERT_EQ(length_, 48u);
  EXPECT_EQ(Bytes(reply_.begin() + 0x10, reply_.begin() + 0x13), (Bytes{0x01, 0x02, 0x00}));
  // The byte just past the write is still 0xFF.
  EXPECT_EQ(reply_[0x13], 0xFF);
  // Personalisation closed: a bit cannot come back.
  const std::array<std::uint8_t, 1> up = {0x03};
  // Going from 0x01 to 0x03 would set bit 1 again, which the card refuses here. A refused call
  // also zeroes length_.
  EXPECT_EQ(lib_.SLE6636Cmd_WriteMemory(Card(), 0, 0x1E, 0x10, 1, up.data(), 0xFF, reply_.data(), &length_),
            Refused(wire::AnswerStatus::kCardRefused));
  EXPECT_EQ(length_, 0u);
}

TEST_F(Sle6636OverBridge, CountersWrittenReadAndReloaded) {
  // The write of counter 0 with value 0x00 returns five bytes, and its frame carries 5 in the
  // length field. The reload then changes the first two of them.
  ASSERT_EQ(lib_.SLE6636Cmd_WriteCounter(Card(), 0, 0, 0x00, 0xFF, reply_.data(), &length_), kOrvexOk);
  EXPECT_EQ(Reply(), (Bytes{0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(LastEscape(), (Bytes{0x40, 0xF2, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00}));
  ASSERT_EQ(lib_.SLE6636Cmd_Reload(Card(), 0, 0x00, 0xFF, reply_.data(), &length_), kOrvexOk);
  EXPECT_EQ(Reply(), (Bytes{0xFF, 0xFE, 0xFF, 0xFF, 0xFF}));
  std::array<std::uint8_t, 300> counters{};
  // ReadCounters with room 8 returns the same five bytes the reload replied with, so the reload's
  // state persists on the card.
  ASSERT_EQ(lib_.SLE6636Cmd_ReadCounters(Card(), 0, 8, counters.data(), &length_), kOrvexOk);
  EXPECT_EQ(Bytes(counters.begin(), counters.begin() + length_), (Bytes{0xFF, 0xFE, 0xFF, 0xFF, 0xFF}));
}

// The same key argument and challenge give the same six bytes on every call. Argument 1 is checked
// against KeyedResponse with kFreshKey1, and argument 2 gives a different answer.
TEST_F(Sle6636OverBridge, AuthenticationIsRepeatableAndKeyed) {
  const std::array<std::uint8_t, 6> challenge = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  ASSERT_EQ(lib_.SLE6636Cmd_Authentication(Card(), 0, 1, 0x05, 6, challenge.data(), 0xFF, reply_.data(), &length_),
            kOrvexOk);
  const Bytes first = Reply();
  ASSERT_EQ(first.size(), 6u);
  const auto expected = emulator::sle6636::KeyedResponse(emulator::sle6636::kFreshKey1, 0x05, challenge);
  EXPECT_EQ(first, Bytes(expected.begin(), expected.end()));
  ASSERT_EQ(lib_.SLE6636Cmd_Authentication(Card(), 0, 1, 0x05, 6, challenge.data(), 0xFF, reply_.data(), &length_),
            kOrvexOk);
  EXPECT_EQ(Reply(), first);
  ASSERT_EQ(lib_.SLE6636Cmd_Authentication(Card(), 0, 2, 0x05, 6, challenge.data(), 0xFF, reply_.data(), &length_),
            kOrvexOk);
  EXPECT_NE(Reply(), first);
}

TEST_F(Sle6636OverBridge, VerificationOpensPersonalisation) {
  // A wrong third byte is refused, while 0x11 0x22 0x33 is accepted with the reply 0x03. After
  // that, the write at 0x00 passes on this fresh card.
  EXPECT_EQ(lib_.SLE6636Cmd_Verification(Card(), 0, 0x11, 0x22, 0x00, 0xFF, reply_.data(), &length_),
            Refused(wire::AnswerStatus::kCardRefused));
  ASSERT_EQ(lib_.SLE6636Cmd_Verification(Card(), 0, 0x11, 0x22, 0x33, 0xFF, reply_.data(), &length_), kOrvexOk);
  EXPECT_EQ(Reply(), (Bytes{0x03}));
  const std::array<std::uint8_t, 1> data = {0xA5};
  ASSERT_EQ(lib_.SLE6636Cmd_WriteMemory(Card(), 0, 0x1E, 0x00, 1, data.data(), 0xFF, reply_.data(), &length_),
            kOrvexOk);
  EXPECT_EQ(Reply(), (Bytes{0xA5}));
}

TEST_F(Sle6636OverBridge, ArgumentsTheCardCannotTakeAreNotSent) {
  const std::array<std::uint8_t, 64> data{};
  const std::uint64_t before = Frames();
  // length_ starts at 9 to show that a refused call zeroes it.
  length_ = 9;
  // 0x1E is accepted elsewhere and 0x1F is refused here. The next cases are 0x2F + 2 running past
  // the 0x30 bytes, a null data pointer, a read starting at 0x30, a read of 0 bytes, and 48 bytes
  // into room 0x2F.
  EXPECT_EQ(lib_.SLE6636Cmd_WriteMemory(Card(), 0, 0x1F, 0, 1, data.data(), 0xFF, reply_.data(), &length_),
            kOrvexBadArgument);
  EXPECT_EQ(length_, 0u);
  EXPECT_EQ(lib_.SLE6636Cmd_WriteMemory(Card(), 0, 0x1E, 0x2F, 2, data.data(), 0xFF, reply_.data(), &length_),
            kOrvexBadArgument);
  EXPECT_EQ(lib_.SLE6636Cmd_WriteMemory(Card(), 0, 0x1E, 0, 1, nullptr, 0xFF, reply_.data(), &length_),
            kOrvexBadArgument);
  EXPECT_EQ(lib_.SLE6636Cmd_ReadMemory(Card(), 0, 0x30, 1, 0xFF, reply_.data(), &length_), kOrvexBadArgument);
  EXPECT_EQ(lib_.SLE6636Cmd_ReadMemory(Card(), 0, 0x00, 0, 0xFF, reply_.data(), &length_), kOrvexBadArgument);
  EXPECT_EQ(lib_.SLE6636Cmd_ReadMemory(Card(), 0, 0x00, 0x30, 0x2F, reply_.data(), &length_), kOrvexBadArgument)
      << "a reply that would not fit";
  EXPECT_EQ(lib_.SLE6636Cmd_ReadMemory(Card(), 0, 0x00, 1, 0xFF, nullptr, &length_), kOrvexBadArgument);
  EXPECT_EQ(lib_.SLE6636Cmd_ReadMemory(Card(), 0, 0x00, 1, 0xFF, reply_.data(), nullptr), kOrvexBadArgument);
  // Counter 5 is refused, and so is room 4 for the five-byte counter answer. Reload refuses 0x20,
  // Authentication refuses a null challenge and a challenge of 7 bytes (6 passes), and
  // Verification refuses room 0.
  EXPECT_EQ(lib_.SLE6636Cmd_WriteCounter(Card(), 0, 5, 0, 0xFF, reply_.data(), &length_), kOrvexBadArgument);
  EXPECT_EQ(lib_.SLE6636Cmd_ReadCounters(Card(), 0, 4, reply_.data(), &length_), kOrvexBadArgument);
  EXPECT_EQ(lib_.SLE6636Cmd_Reload(Card(), 0, 0x20, 0xFF, reply_.data(), &length_), kOrvexBadArgument);
  EXPECT_EQ(lib_.SLE6636Cmd_Authentication(Card(), 0, 0, 0, 0, nullptr, 0xFF, reply_.data(), &length_),
            kOrvexBadArgument);
  EXPECT_EQ(lib_.SLE6636Cmd_Authentication(Card(), 0, 1, 0, 7, data.data(), 0xFF, reply_.data(), &length_),
            kOrvexBadArgument);
  EXPECT_EQ(lib_.SLE6636Cmd_Verification(Card(), 0, 0x11, 0x22, 0x33, 0, reply_.data(), &length_), kOrvexBadArgument);
  EXPECT_EQ(Frames(), before);
}

}  // namespace
