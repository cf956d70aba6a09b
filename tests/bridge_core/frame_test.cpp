// Frames: building requests, checking answers, reading notifications.
#include "bridge/core/frame.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace bridge::frame {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Sets the last byte so that the XOR over all bytes is zero.
Bytes Sealed(Bytes bytes) {
  // The old checksum byte is zeroed first so that it drops out of the XOR taken next.
  bytes.back() = 0;
  // The XOR of the other bytes, stored last, makes the XOR of the whole frame zero.
  bytes.back() = Checksum(bytes);
  return bytes;
}

// The expected frames show the layout: type at byte 0, data length little-endian in bytes 1 to 4,
// a zero slot at byte 5, bSeq at byte 6, the three specific bytes at 7 to 9, then the data and one
// XOR checksum byte. That is eleven bytes besides the data.
TEST(FrameBuild, RequestsCarryHeaderDataAndChecksum) {
  struct Case {
    const char* name;
    MessageType type;
    std::uint8_t seq;
    Specific specific;
    Bytes data;
    Bytes expected;
  };
  const Case cases[] = {
      {"power-on, no data",
       MessageType::kIccPowerOn,
       0x07,
       {0x00, 0, 0},
       {},
       {0x62, 0, 0, 0, 0, 0, 0x07, 0x00, 0, 0, 0x62 ^ 0x07}},
      {"transfer of 5 bytes, level 0x0000",
       MessageType::kXfrBlock,
       0x00,
       {0, 0x00, 0x00},
       {0x00, 0x84, 0x00, 0x00, 0x08},
       {0x6F, 5, 0, 0, 0, 0, 0x00, 0, 0, 0, 0x00, 0x84, 0x00, 0x00, 0x08, 0x6F ^ 5 ^ 0x84 ^ 0x08}},
      {"transfer level 0x0010 little-endian",
       MessageType::kXfrBlock,
       0xFF,
       {0, 0x10, 0x00},
       {},
       {0x6F, 0, 0, 0, 0, 0, 0xFF, 0, 0x10, 0, 0x6F ^ 0xFF ^ 0x10}},
      {"set speed code 1",
       MessageType::kSetSpeed,
       0x02,
       {0x01, 0, 0},
       {},
       {0x66, 0, 0, 0, 0, 0, 0x02, 0x01, 0, 0, 0x66 ^ 0x02 ^ 0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<std::uint8_t, 400> out{};
    const std::size_t length = BuildRequest(out, c.type, c.seq, c.specific, c.data);
    ASSERT_EQ(length, c.data.size() + 11);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length)), c.expected);
    // With the checksum included, the XOR over the whole frame is zero.
    EXPECT_EQ(Checksum(std::span(out).first(length)), 0) << "checksum covers every byte before it";
  }
}

// 300 data bytes need both low length bytes: 300 is 0x012C, so byte 1 holds 0x2C and byte 2 holds
// 0x01. The frame totals 300 + 11 = 311.
TEST(FrameBuild, LongDataFillsBothLengthBytesAndRefusesWhatDoesNotFit) {
  std::array<std::uint8_t, 400> out{};
  const Bytes data(300, 0xAB);
  ASSERT_EQ(BuildRequest(out, MessageType::kEscape, 1, {}, data), 311u);
  EXPECT_EQ(out[1], 300 & 0xFF);
  EXPECT_EQ(out[2], 300 >> 8);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[4], 0);

  std::array<std::uint8_t, 20> small{};
  small.fill(0x5A);
  // 10 data bytes need 21 bytes, one more than the 20 available, so the call returns 0. Nine bytes
  // fill the buffer exactly.
  EXPECT_EQ(BuildRequest(small, MessageType::kEscape, 1, {}, Bytes(10, 1)), 0u);
  EXPECT_EQ(small[0], 0x5A) << "nothing written when the frame does not fit";
  EXPECT_EQ(BuildRequest(small, MessageType::kEscape, 1, {}, Bytes(9, 1)), 20u);
}

// The order of the checks shows in which code wins when several would fail: emptiness, type,
// length against size minus 11, checksum, slot and bSeq, and then the status byte.
TEST(FrameValidate, EachCheckGivesItsCode) {
  // A good 3-byte DataBlock answer to bSeq 0x21: 14 bytes.
  const Bytes good = Sealed({0x80, 3, 0, 0, 0, 0, 0x21, 0x00, 0x00, 0x00, 0x90, 0x00, 0x01, 0});
  struct Case {
    const char* name;
    Bytes answer;
    MessageType expected;
    std::uint8_t seq;
    Result result;
  };
  // Resealing after the change leaves the altered field as the only thing wrong.
  auto with = [&](std::size_t offset, std::uint8_t value) {
    Bytes b = good;
    b[offset] = value;
    return Sealed(b);
  };
  Bytes badChecksum = good;
  badChecksum.back() ^= 0x01;
  // Eleven bytes can carry no data, yet the length field still says 3.
  Bytes headerOnly(good.begin(), good.begin() + 11);  // read as an 11-byte answer
  const Case cases[] = {
      {"good", good, MessageType::kDataBlock, 0x21, kSuccess},
      {"empty", {}, MessageType::kDataBlock, 0x21, kAnswerEmpty},
      {"wrong type", good, MessageType::kSlotStatus, 0x21, kAnswerWrongType},
      {"length field 4 for 3 bytes", with(1, 4), MessageType::kDataBlock, 0x21, kAnswerWrongLength},
      {"header only, length field 3", headerOnly, MessageType::kDataBlock, 0x21, kAnswerWrongLength},
      {"bytes 3 and 4 of the length ignored", with(3, 0x7F), MessageType::kDataBlock, 0x21, kSuccess},
      {"checksum", badChecksum, MessageType::kDataBlock, 0x21, kAnswerBadChecksum},
      {"slot 1", with(5, 1), MessageType::kDataBlock, 0x21, kAnswerWrongSlotOrSeq},
      {"older bSeq", good, MessageType::kDataBlock, 0x22, kAnswerWrongSlotOrSeq},
      {"status 0x40 error 0", with(7, 0x40), MessageType::kDataBlock, 0x21, 0x00400000},
      {"status 0x41 error 0xFE", Sealed({0x80, 3, 0, 0, 0, 0, 0x21, 0x41, 0xFE, 0, 0x90, 0, 1, 0}),
       MessageType::kDataBlock, 0x21, 0x004100FE},
      {"card presence bits not examined", with(7, 0x02), MessageType::kDataBlock, 0x21, kSuccess},
      {"status 0x10 is a failure", with(7, 0x10), MessageType::kDataBlock, 0x21, 0x00100000},
      {"type checked before length", Sealed({0x81, 9, 0, 0, 0, 0, 0x21, 0, 0, 0, 0}), MessageType::kDataBlock, 0x21,
       kAnswerWrongType},
      {"length checked before checksum",
       [&] {
         // Byte 1 is changed without resealing, so both the length and the checksum are wrong, and
         // the length code is the one reported.
         Bytes b = good;
         b[1] = 2;
         return b;
       }(),
       MessageType::kDataBlock, 0x21, kAnswerWrongLength},
      {"a short answer cannot carry a matching length",
       {0x80, 0, 0},
       MessageType::kDataBlock,
       0x21,
       kAnswerWrongLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ValidateAnswer(c.answer, c.expected, c.seq), c.result);
  }
}

// The status byte goes to bits 16 to 23 and the error byte to bits 0 to 7. For example, 0x41 with
// 0xFE gives 0x004100FE.
TEST(FrameValidate, ReaderFailureCombinesStatusAndError) {
  EXPECT_EQ(ReaderFailure(0x40, 0xFE), 0x004000FE);
  EXPECT_EQ(ReaderFailure(0x41, 0xFE), 0x004100FE);
  EXPECT_EQ(ReaderFailure(0xF3, 0x00), 0x00F30000);
}

// The length is bytes 1 and 2 little-endian: 0x20 | 0x01 << 8 = 0x0120. A 2-byte answer is too
// short to hold it and gives 0.
TEST(FrameHeader, LengthNotificationAndTimeExtension) {
  const Bytes wtx = Sealed({0x80, 0, 0, 0, 0, 0, 5, 0x80, 0x01, 0, 0});
  const Bytes plain = Sealed({0x80, 0x20, 0x01, 0, 0, 0, 5, 0x00, 0x00, 0, 0});
  const Bytes envelope = {0x85, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x50, 0x03, 0};
  EXPECT_TRUE(IsTimeExtension(wtx));
  EXPECT_FALSE(IsTimeExtension(plain));
  EXPECT_EQ(AnswerDataLength(plain), 0x0120);
  EXPECT_EQ(AnswerDataLength(Bytes{0x80, 1}), 0) << "too short to hold the length";
  EXPECT_TRUE(IsNotification(envelope));
  EXPECT_FALSE(IsNotification(plain));
  EXPECT_FALSE(IsNotification(Bytes{}));
}

// The type, the length, the other header bytes and the checksum are never examined. After byte 10
// is 0x50, byte 11 decides: 0x03 means inserted, 0x02 means removed, anything else means no
// change. Thirteen bytes are needed.
TEST(FrameNotification, OnlyBytesTenAndElevenCount) {
  struct Case {
    const char* name;
    Bytes envelope;
    SlotChange change;
  };
  const Case cases[] = {
      {"inserted", {0x85, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x50, 0x03, 0xD4}, SlotChange::kCardInserted},
      {"removed", {0x85, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x50, 0x02, 0xD5}, SlotChange::kCardRemoved},
      {"header and checksum not examined", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x50, 0x02, 0x77}, SlotChange::kCardRemoved},
      {"other slot state", {0x85, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x50, 0x01, 0}, SlotChange::kNone},
      {"other message", {0x85, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x51, 0x03, 0}, SlotChange::kNone},
      {"cleared buffer", Bytes(20, 0), SlotChange::kNone},
      {"twelve bytes", {0x85, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x50, 0x03}, SlotChange::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseNotification(c.envelope), c.change);
  }
}

// FindNotification returns the offset of the first complete, well-formed envelope, or kNoEnvelope.
// A stray 0x85 inside the remains of an answer does not start a match, so the envelope is found at
// 5.
TEST(FrameNotification, WholeEnvelopesAreFoundAmongOtherBytes) {
  const Bytes removed = {0x85, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x50, 0x02, 0xD5};
  auto after = [&](Bytes prefix) {
    prefix.insert(prefix.end(), removed.begin(), removed.end());
    return prefix;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    std::size_t offset;
  };
  const Case cases[] = {
      {"alone", removed, 0},
      {"after the remains of an answer", after({0x80, 0x07, 0, 0x85, 0x12}), 5},
      {"cut off", Bytes(removed.begin(), removed.end() - 1), kNoEnvelope},
      {"announcing more than two bytes", {0x85, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0x50, 0x02, 0, 0}, kNoEnvelope},
      {"another slot state", {0x85, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x50, 0x01, 0}, kNoEnvelope},
      {"no bytes", {}, kNoEnvelope},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindNotification(c.bytes), c.offset);
  }
}

}  // namespace
}  // namespace bridge::frame
