// Pure layers of the emulator: frame codec, frame assembler, ATR reading,
// APDU cases, the line's garbling.
#include <gtest/gtest.h>

#include "emulator/apdu.h"
#include "emulator/atr.h"
#include "emulator/ccid_codes.h"
#include "emulator/frame_assembler.h"
#include "emulator/frame_codec.h"
#include "emulator/line.h"
#include "tests/emulator/raw_client.h"

namespace emulator_test {
namespace {

using emulator::AssembleResult;
using emulator::FrameAssembler;

TEST(FrameCodec, AnswerLayoutAndChecksum) {
  const Bytes data = {0x90, 0x00};
  // The expected frame shows BuildAnswer's layout. The header's first byte sits at index 0 and the
  // data length takes indices 1 to 4 as four little-endian bytes (2, 0, 0, 0). Index 5 is zero,
  // the header's second to fifth bytes fill 6 to 9, then the data follows and one checksum byte
  // closes the frame.
  const auto frame = emulator::BuildAnswer({0x80, 0x17, 0x00, 0x00, 0x02}, data);
  // Zero bytes are left out of the checksum expression because they do not change an XOR. The two
  // 0x02 bytes cancel, so the checksum comes to 0x80 ^ 0x17 ^ 0x90 = 0x07.
  const Bytes expected = {0x80,
                          0x02,
                          0x00,
                          0x00,
                          0x00,
                          0x00,
                          0x17,
                          0x00,
                          0x00,
                          0x02,
                          0x90,
                          0x00,
                          static_cast<std::uint8_t>(0x80 ^ 0x02 ^ 0x17 ^ 0x02 ^ 0x90)};
  EXPECT_EQ(frame, expected);
  // The checksum is the XOR of every byte before it, so the whole frame, checksum included, XORs
  // to zero; the tests below use this as their check for a sound frame.
  EXPECT_EQ(Xor(frame), 0);
}

TEST(FrameCodec, NotificationEnvelopeIs13Bytes) {
  // Both slot states give the same envelope: a 10-byte header announcing 2 data bytes, then 0x50
  // and the state at indices 10 and 11, then the checksum.
  for (std::uint8_t state : {emulator::ccid::kSlotInserted, emulator::ccid::kSlotRemoved}) {
    const auto frame = emulator::BuildNotification(state);
    ASSERT_EQ(frame.size(), 13u);
    EXPECT_EQ(frame[0], 0x85);
    EXPECT_EQ(frame[1], 2);
    EXPECT_EQ(frame[10], 0x50);
    EXPECT_EQ(frame[11], state);
    EXPECT_EQ(Xor(frame), 0);
  }
}

TEST(FrameAssembler, TakesWholeFramesAndResynchronises) {
  const Bytes good = Request(0x62, 5);
  Bytes badChecksum = Request(0x63, 6);
  // Flipping the low bit of the last byte leaves a frame of the right shape whose XOR is 1 instead
  // of 0.
  badChecksum.back() ^= 0x01;
  // Its four length bytes announce 0xFFFFFFFF data bytes, far more than the 512 the assembler
  // below is built with.
  const Bytes hugeLength = {0x6F, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x07, 0x00, 0x00, 0x00};
  struct Case {
    const char* name;
    Bytes input;
    int framesExpected;
  };
  // The bad-checksum, huge-length and garbage cases check that rejected bytes do not hide the good
  // frame behind them.
  const std::vector<Case> cases = {
      {"one frame", good, 1},
      {"two frames back to back",
       [&] {
         Bytes b = good;
         b.insert(b.end(), good.begin(), good.end());
         return b;
       }(),
       2},
      {"garbage first",
       [&] {
         Bytes b = {0xFF, 0x13, 0xA5};
         b.insert(b.end(), good.begin(), good.end());
         return b;
       }(),
       1},
      {"bad checksum then good",
       [&] {
         Bytes b = badChecksum;
         b.insert(b.end(), good.begin(), good.end());
         return b;
       }(),
       1},
      {"length 0xFFFFFFFF then good",
       [&] {
         Bytes b = hugeLength;
         b.insert(b.end(), good.begin(), good.end());
         return b;
       }(),
       1},
      {"half a frame", Bytes(good.begin(), good.begin() + 6), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new assembler for each case, so no leftover bytes from one case reach the next.
    FrameAssembler assembler(512);
    // Every input here fits in 512 bytes, so Push must take all of it.
    ASSERT_EQ(assembler.Push(c.input), c.input.size());
    int frames = 0;
    Bytes frame;
    // After the input the line goes quiet: a partial frame is given up.
    for (int guard = 0; guard < 10000 && !assembler.Empty(); ++guard) {
      const auto r = assembler.Next(frame);
      // kNeedMore with no further input stands for the line going quiet; dropping the front byte
      // lets the assembler try again from the next byte on.
      if (r == AssembleResult::kNeedMore) assembler.DropFront();
      if (r == AssembleResult::kFrame) {
        ++frames;
        // Every frame handed out must carry a valid checksum.
        EXPECT_EQ(Xor(frame), 0);
      }
    }
    EXPECT_EQ(frames, c.framesExpected);
  }
}

TEST(FrameAssembler, NeverHoldsMoreThanItsCapacity) {
  FrameAssembler assembler(512);
  const Bytes flood(10000, 0x00);
  // Pushing 10000 bytes takes exactly Capacity() of them. After that Room reports nothing left,
  // and a second Push takes none.
  const std::size_t taken = assembler.Push(flood);
  EXPECT_EQ(taken, assembler.Capacity());
  EXPECT_EQ(assembler.Room(), 0u);
  EXPECT_EQ(assembler.Push(flood), 0u);
}

TEST(Atr, ReadsProtocolsAndInterfaceBytes) {
  struct Case {
    const char* name;
    Bytes atr;
    bool valid;
    bool t0;
    bool t1;
    std::uint8_t first;
    Bytes t0Data;
    Bytes t1Data;
  };
  // In the first case T0 0x68 announces TB1 and TC1 (both 0x00) and 8 historical bytes; with no
  // TD1 only T=0 is offered. In the second, TD1 and TD2 offer T=1, which requires a TCK. The bytes
  // from T0 through that TCK XOR to 0x8A, not zero, so the ATR is refused. In the third, T0 0x11
  // announces TA1 and one historical byte, and TA1 0x96 replaces 0x11 as the first T=0 byte. 0x3C
  // is neither 0x3B nor 0x3F. In the truncated case T0 promises ten more bytes but only one
  // follows.
  const std::vector<Case> cases = {
      {"T=0 with TB1 TC1",
       {0x3B, 0x68, 0x00, 0x00, 0x80, 0x31, 0x80, 0x65, 0xB0, 0x83, 0x01, 0x04},
       true,
       true,
       false,
       0,
       {0x11, 0x00, 0x00, 0x0A, 0x00},
       {0x11, 0x10, 0x00, 0x4D, 0x00, 0x20, 0x00}},
      {"T=1 with IFSC and BWI",
       {0x3B, 0x81, 0x81, 0x31, 0xFE, 0x45, 0x00 /*hist*/, 0x00},
       false,
       false,
       false,
       0,
       {},
       {}},
      {"TA1 0x96, T=0 only", {0x3B, 0x11, 0x96, 0x55}, true, true, false, 0, {0x96, 0x00, 0x00, 0x0A, 0x00}, {}},
      {"wrong TS", {0x3C, 0x00}, false, false, false, 0, {}, {}},
      {"truncated", {0x3B, 0x68, 0x00}, false, false, false, 0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto info = emulator::ParseAtr(c.atr);
    // has_value must match valid; the remaining checks run only for an ATR that parsed.
    ASSERT_EQ(info.has_value(), c.valid);
    if (!info) continue;
    EXPECT_EQ(info->offersT0, c.t0);
    EXPECT_EQ(info->offersT1, c.t1);
    EXPECT_EQ(info->firstProtocol, c.first);
    // An empty expectation means the case does not check that protocol's data.
    if (!c.t0Data.empty()) {
      EXPECT_EQ(emulator::DefaultProtocolData(*info, 0), c.t0Data);
    }
    if (!c.t1Data.empty()) {
      EXPECT_EQ(emulator::DefaultProtocolData(*info, 1), c.t1Data);
    }
  }
}

TEST(Atr, T1WithTckAndInterfaceBytes) {
  // T0 0x95 announces TA1 0x96, TD1 and five historical bytes. TD1 0x81 and TD2 0x31 both name
  // T=1, and TD2 adds TA3 0xFE and TB3 0x45.
  Bytes atr = {0x3B, 0x95, 0x96, 0x81, 0x31, 0xFE, 0x45, 0x80, 0x31, 0x80, 0x65, 0xB0};
  // The TCK is the XOR of every byte after TS, so appending it makes the bytes from T0 on XOR to
  // zero.
  atr.push_back(Xor(std::span<const std::uint8_t>(atr).subspan(1)));
  const auto info = emulator::ParseAtr(atr);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->offersT1);
  EXPECT_FALSE(info->offersT0);
  EXPECT_EQ(info->firstProtocol, 1);
  // The T=1 data takes TA1 0x96 as its first byte, TB3 0x45 as its fourth and TA3 0xFE as its
  // sixth; the rest keep the defaults seen above.
  EXPECT_EQ(emulator::DefaultProtocolData(*info, 1), (Bytes{0x96, 0x10, 0x00, 0x45, 0x00, 0xFE, 0x00}));
  // A one-bit change to the TCK is enough for a refusal.
  atr.back() ^= 0x01;
  EXPECT_FALSE(emulator::ParseAtr(atr)) << "a wrong TCK is refused";
}

// The convention the card's TS names goes into bit 1 of bmTCCKST0/1.
TEST(Atr, InverseConventionShowsInTheProtocolData) {
  struct Case {
    const char* name;
    Bytes atr;
    Bytes t0Data;
    Bytes t1Data;
  };
  const std::vector<Case> cases = {
      {"direct", {0x3B, 0x00}, {0x11, 0x00, 0x00, 0x0A, 0x00}, {0x11, 0x10, 0x00, 0x4D, 0x00, 0x20, 0x00}},
      {"inverse", {0x3F, 0x00}, {0x11, 0x02, 0x00, 0x0A, 0x00}, {0x11, 0x12, 0x00, 0x4D, 0x00, 0x20, 0x00}},
  };
  // TS 0x3F sets 0x02 in the second byte of each protocol's data: 0x00 becomes 0x02 for T=0 and
  // 0x10 becomes 0x12 for T=1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto info = emulator::ParseAtr(c.atr);
    ASSERT_TRUE(info);
    EXPECT_EQ(emulator::DefaultProtocolData(*info, 0), c.t0Data);
    EXPECT_EQ(emulator::DefaultProtocolData(*info, 1), c.t1Data);
  }
  // CRC as the error detection code, inverse convention: both bits.
  Bytes crc = {0x3F, 0x80, 0x81, 0x41, 0x01};
  crc.push_back(Xor(std::span<const std::uint8_t>(crc).subspan(1)));
  const auto info = emulator::ParseAtr(crc);
  ASSERT_TRUE(info);
  // 0x10, plus 0x02 for the inverse convention, plus 0x01 for CRC, gives 0x13.
  EXPECT_EQ(emulator::DefaultProtocolData(*info, 1)[1], 0x13);
}

TEST(Apdu, CasesShortAndExtended) {
  struct Case {
    const char* name;
    Bytes command;
    bool valid;
    std::size_t lc;
    std::optional<std::size_t> le;
  };
  // Extended case 3: a zero byte, then the two-byte Lc 0x012C, which is 300.
  Bytes ext3 = {0x00, 0xD6, 0x00, 0x00, 0x00, 0x01, 0x2C};
  // Pads the command to 7 + 300 bytes, so exactly Lc bytes of data follow the header.
  ext3.resize(7 + 300, 0xAB);
  // A short Le of 0 and an extended Le of 0x0100 both mean 256. A case with no Le leaves le empty
  // rather than 0. "Lc longer than the data" announces 5 bytes but carries 1, so it is refused.
  const std::vector<Case> cases = {
      {"case 1", {0x00, 0xA4, 0x00, 0x00}, true, 0, std::nullopt},
      {"case 2 short", {0x00, 0x84, 0x00, 0x00, 0x08}, true, 0, 8},
      {"case 2 short Le 0 is 256", {0x00, 0xB0, 0x00, 0x00, 0x00}, true, 0, 256},
      {"case 3 short", {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00}, true, 2, std::nullopt},
      {"case 4 short", {0x00, 0x88, 0x00, 0x00, 0x02, 0x01, 0x02, 0x08}, true, 2, 8},
      {"case 2 extended", {0x00, 0xB0, 0x00, 0x00, 0x00, 0x01, 0x00}, true, 0, 256},
      {"case 3 extended", ext3, true, 300, std::nullopt},
      {"Lc longer than the data", {0x00, 0xA4, 0x00, 0x00, 0x05, 0x3F}, false, 0, std::nullopt},
      {"three bytes", {0x00, 0xA4, 0x00}, false, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto apdu = emulator::ParseApdu(c.command);
    ASSERT_EQ(apdu.has_value(), c.valid);
    if (!apdu) continue;
    EXPECT_EQ(apdu->data.size(), c.lc);
    EXPECT_EQ(apdu->le, c.le);
  }
}

TEST(Line, GarblingNeverLeavesAByteAsItWas) {
  // All 256 byte values are tried, so no input byte comes back unchanged.
  for (int b = 0; b < 256; ++b) {
    EXPECT_NE(emulator::GarbleByte(static_cast<std::uint8_t>(b)), b) << b;
  }
  EXPECT_EQ(emulator::GarbleByte(0x00), 0xF0);
}

}  // namespace
}  // namespace emulator_test
