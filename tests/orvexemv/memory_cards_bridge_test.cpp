// The memory-card entry points end to end: through the application's entry
// point table, the serial bridge and the reader emulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "cardlib/card_library.h"
#include "emulator/at88sc1608_card.h"
#include "wire/orvex_requests.h"
#include "tests/orvexemv/card_library_over_bridge.h"

namespace {

namespace wire = orvex::wire;
using Bytes = std::vector<std::uint8_t>;
using testsupport::Refused;

// Fixture for the memory cards. Start returns false when skipped or when a step failed, so each
// test returns at once instead of using a missing reader.
class MemoryCardsOverBridge : public testsupport::CardLibraryOverBridge {
 protected:
  // No cold reset: the calls find the card as the direct connection leaves it.
  bool Start(emulator::CardKind kind) { return StartReader(ReaderStart(kind).WithoutColdReset()); }
};

// ---- SLE4418/28 ---------------------------------------------------------------

TEST_F(MemoryCardsOverBridge, Sle4428WholeMemoryReadsInPiecesThatFitTheBridge) {
  if (!Start(emulator::CardKind::kSle4428)) return;
  std::vector<std::uint8_t> data(1030, 0xAA);
  std::vector<std::uint8_t> bits(1030, 0xAA);
  std::uint32_t count = 1030;
  std::uint64_t frames = Frames();
  // count goes in as the caller's room and comes out as the bytes received. 1024 bytes at 256 a
  // request takes four escapes.
  ASSERT_EQ(lib_.SLE4428Cmd_Read8Bits(Card(), 0, 0, 1024, data.data(), &count), kOrvexOk);
  EXPECT_EQ(count, 1024u);
  EXPECT_EQ(EscapesSince(frames).size(), 4u) << "256 bytes a request";
  // Erased memory, the counter fresh, the PSC hidden before verification.
  EXPECT_EQ(data[0], 0xFF);
  // The last four bytes of the 1024.
  EXPECT_EQ(Bytes(data.begin() + 0x3FC, data.begin() + 0x400), (Bytes{0xFF, 0xFF, 0x00, 0x00}));
  EXPECT_EQ(data[1024], 0xAA) << "nothing past the count";

  count = 1030;
  frames = Frames();
  // Read9Bits moves 128 bytes a request, so 1024 takes eight. The second request has address
  // 0x0080 and length 0x0080, low byte first.
  ASSERT_EQ(lib_.SLE4428Cmd_Read9Bits(Card(), 0, 0, 1024, data.data(), bits.data(), &count), kOrvexOk);
  EXPECT_EQ(count, 1024u);
  const auto escapes = EscapesSince(frames);
  ASSERT_EQ(escapes.size(), 8u) << "128 bytes and their bits a request";
  EXPECT_EQ(escapes[1], (Bytes{0x40, 0xCB, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00}));
  // 0 in bits means unprotected, as the protected byte at 0x10 later reads 1. The byte past the
  // count is untouched.
  EXPECT_EQ(bits[0], 0);
  EXPECT_EQ(bits[1023], 0);
  EXPECT_EQ(bits[1024], 0xAA);
}

TEST_F(MemoryCardsOverBridge, Sle4428WritesAfterVerificationAndProtectionShowsInNineBits) {
  if (!Start(emulator::CardKind::kSle4428)) return;
  // Writes are refused until the two code bytes are verified. The reason output starts at 77 and
  // reads 0 after a successful verification.
  EXPECT_EQ(lib_.SLE4428Cmd_WriteEraseWithPB(Card(), 0, 0x10, 0xA5), Refused(wire::AnswerStatus::kCardRefused));
  std::uint32_t reason = 77;
  ASSERT_EQ(lib_.SLE4428Cmd_VerifyPSCAndEraseErrorCounter(Card(), 0, 0x5D, 0x3A, &reason), kOrvexOk);
  EXPECT_EQ(reason, 0u);
  ASSERT_EQ(lib_.SLE4428Cmd_WriteEraseWithPB(Card(), 0, 0x10, 0xA5), kOrvexOk);
  ASSERT_EQ(lib_.SLE4428Cmd_WriteEraseWithoutPB(Card(), 0, 0x11, 0x33), kOrvexOk);
  // WithPB protected 0x10, so a later write there is refused. The read shows 0xA5 with protection
  // bit 1, 0x33 without, and 0xFF untouched.
  EXPECT_EQ(lib_.SLE4428Cmd_WriteEraseWithoutPB(Card(), 0, 0x10, 0x00), Refused(wire::AnswerStatus::kCardRefused));
  std::array<std::uint8_t, 3> data{};
  std::array<std::uint8_t, 3> bits{};
  std::uint32_t count = 3;
  ASSERT_EQ(lib_.SLE4428Cmd_Read9Bits(Card(), 0, 0x10, 3, data.data(), bits.data(), &count), kOrvexOk);
  EXPECT_EQ(data, (std::array<std::uint8_t, 3>{0xA5, 0x33, 0xFF}));
  EXPECT_EQ(bits, (std::array<std::uint8_t, 3>{1, 0, 0}));

  // The step-by-step verification through the three single-byte calls.
  ASSERT_EQ(lib_.SLE4428Cmd_WriteErrorCounter(Card(), 0, 0xFE), kOrvexOk);
  ASSERT_EQ(lib_.SLE4428Cmd_Verify1stPSC(Card(), 0, 0x5D), kOrvexOk);
  ASSERT_EQ(lib_.SLE4428Cmd_Verify2ndPSC(Card(), 0, 0x3A), kOrvexOk);
  ASSERT_EQ(lib_.SLE4428Cmd_WriteErrorCounter(Card(), 0, 0xFF), kOrvexOk);
}

TEST_F(MemoryCardsOverBridge, Sle4428RefusesWhatTheCardCannotTakeBeforeSending) {
  if (!Start(emulator::CardKind::kSle4428)) return;
  std::array<std::uint8_t, 16> data{};
  std::array<std::uint8_t, 16> bits{};
  const std::uint64_t frames = Frames();
  std::uint32_t count = 16;
  // Address 0x400 is past the 1024 bytes, and 0x3F8 + 9 = 0x401 runs past them.
  EXPECT_EQ(lib_.SLE4428Cmd_WriteEraseWithPB(Card(), 0, 0x400, 0), kOrvexBadArgument);
  EXPECT_EQ(lib_.SLE4428Cmd_Read8Bits(Card(), 0, 0x3F8, 9, data.data(), &count), kOrvexBadArgument);
  EXPECT_EQ(count, 0u);
  count = 8;
  // 9 bytes into room for 8 is refused, and count comes back 0.
  EXPECT_EQ(lib_.SLE4428Cmd_Read8Bits(Card(), 0, 0, 9, data.data(), &count), kOrvexBadArgument)
      << "more than the caller's room";
  count = 16;
  EXPECT_EQ(lib_.SLE4428Cmd_Read9Bits(Card(), 0, 0, 4, data.data(), nullptr, &count), kOrvexBadArgument);
  EXPECT_EQ(lib_.SLE4428Cmd_Read9Bits(Card(), 0, 0, 4, data.data(), bits.data(), nullptr), kOrvexBadArgument);
  EXPECT_EQ(lib_.SLE4428Cmd_VerifyPSCAndEraseErrorCounter(Card(), 0, 1, 2, nullptr), kOrvexBadArgument);
  EXPECT_EQ(Frames(), frames);
  // A read of nothing sends nothing and succeeds.
  count = 16;
  // Address 0x400 is refused above, yet with length 0 the call succeeds without a frame, so an
  // empty read is handled before the address check.
  EXPECT_EQ(lib_.SLE4428Cmd_Read8Bits(Card(), 0, 0x400, 0, data.data(), &count), kOrvexOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Frames(), frames);
}

TEST_F(MemoryCardsOverBridge, Sle4428AnswersOnlyInItsFamily) {
  if (!Start(emulator::CardKind::kSle4428)) return;
  // Family 1 refuses the read with kWrongMode, and family 3 accepts it again.
  ASSERT_EQ(lib_.Orvex_SwitchCardMode(Card(), 0, 1), kOrvexOk);
  std::array<std::uint8_t, 4> data{};
  std::uint32_t count = 4;
  EXPECT_EQ(lib_.SLE4428Cmd_Read8Bits(Card(), 0, 0, 4, data.data(), &count), Refused(wire::AnswerStatus::kWrongMode));
  ASSERT_EQ(lib_.Orvex_SwitchCardMode(Card(), 0, 3), kOrvexOk);
  count = 4;
  EXPECT_EQ(lib_.SLE4428Cmd_Read8Bits(Card(), 0, 0, 4, data.data(), &count), kOrvexOk);
  DWORD protocol = 0;
  EXPECT_EQ(reader_->ColdReset(protocol), SCARD_S_SUCCESS) << "the memory card's ATR passes the bridge's checks";
}

// ---- AT45D041 ----------------------------------------------------------------

class At45d041OverBridge : public MemoryCardsOverBridge {
 protected:
  // Each call resets received_ to 0xDEAD and read_ to 2048 bytes of 0xAA, so a value left by an
  // earlier call cannot pass a check. The write length is taken from data's size.
  OrvexStatus Cmd(std::uint8_t opcode, std::uint32_t page, std::uint32_t address, const Bytes& data = {},
                  std::uint32_t readLength = 0) {
    received_ = 0xDEAD;
    read_.assign(2048, 0xAA);
    return lib_.AT45D041Cmd(opcode, Card(), 0, page, address, static_cast<std::uint32_t>(data.size()), data.data(),
                            readLength, read_.data(), &received_);
  }
  Bytes Read() const { return Bytes(read_.begin(), read_.begin() + received_); }
  Bytes read_;
  std::uint32_t received_ = 0;
};

// Byte i is i × 7 + 3 modulo 256: 3, 10, 17, and so on.
Bytes Pattern(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

TEST_F(At45d041OverBridge, WholePageThroughBufferAndBackInPiecesThatFitTheBridge) {
  if (!Start(emulator::CardKind::kAt45d041)) return;
  const Bytes page = Pattern(264);
  std::uint64_t frames = Frames();
  // 264 bytes go out as 255 and then 9. The second frame's middle field carries 255, where the
  // first piece ended, and its first data byte is the opcode 0x84.
  ASSERT_EQ(Cmd(0x84, 0, 0, page), kOrvexOk);
  EXPECT_EQ(received_, 0u);
  auto escapes = EscapesSince(frames);
  ASSERT_EQ(escapes.size(), 2u) << "255 bytes and 9";
  EXPECT_EQ(Bytes(escapes[1].begin(), escapes[1].begin() + 9),
            (Bytes{0x40, 0xD8, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x84}));
  ASSERT_EQ(Cmd(0x83, 2047, 0), kOrvexOk);

  frames = Frames();
  // Page 2047 reads back the pattern that 0x84 wrote and 0x83 moved there. The 264 bytes come back
  // as 256 and then 8.
  ASSERT_EQ(Cmd(0x52, 2047, 0, {}, 264), kOrvexOk);
  EXPECT_EQ(received_, 264u);
  EXPECT_EQ(Read(), page);
  EXPECT_EQ(read_[264], 0xAA) << "nothing past the received length";
  EXPECT_EQ(EscapesSince(frames).size(), 2u) << "256 bytes and 8";

  // Through buffer 2 in one call: buffer writes, then the program with the last part.
  const Bytes other = Pattern(264);
  Bytes reversed(other.rbegin(), other.rend());
  frames = Frames();
  // 264 bytes still split in two. Byte 8 is each frame's first data byte, the opcode it carries.
  ASSERT_EQ(Cmd(0x85, 100, 0, reversed), kOrvexOk);
  escapes = EscapesSince(frames);
  ASSERT_EQ(escapes.size(), 2u);
  EXPECT_EQ(escapes[0][8], 0x87);
  EXPECT_EQ(escapes[1][8], 0x85);
  ASSERT_EQ(Cmd(0x52, 100, 0, {}, 264), kOrvexOk);
  EXPECT_EQ(Read(), reversed);
  // Reading 14 bytes from offset 250 ends exactly at 264.
  ASSERT_EQ(Cmd(0x56, 0, 250, {}, 14), kOrvexOk);
  EXPECT_EQ(Read(), Bytes(reversed.begin() + 250, reversed.end()));
}

TEST_F(At45d041OverBridge, CompareAndStatusRegisterAndProgramWithoutErase) {
  if (!Start(emulator::CardKind::kAt45d041)) return;
  // 0x57 returns one status byte, 0x98 before any compare.
  ASSERT_EQ(Cmd(0x57, 0, 0, {}, 1), kOrvexOk);
  EXPECT_EQ(Read(), Bytes{0x98});
  ASSERT_EQ(Cmd(0x82, 3, 0, {0xF0, 0x0F}), kOrvexOk);
  ASSERT_EQ(Cmd(0x60, 3, 0), kOrvexOk);
  ASSERT_EQ(Cmd(0x57, 0, 0, {}, 1), kOrvexOk);
  EXPECT_EQ(Read(), Bytes{0x98}) << "equal";
  // Against page 3, which holds the bytes just written, the compare gives 0x98; against page 4 it
  // gives 0xD8, with bit 0x40 set.
  ASSERT_EQ(Cmd(0x60, 4, 0), kOrvexOk);
  ASSERT_EQ(Cmd(0x57, 0, 0, {}, 1), kOrvexOk);
  EXPECT_EQ(Read(), Bytes{0xD8}) << "unequal";
  ASSERT_EQ(Cmd(0x84, 3, 0, {0x3C, 0x3C}), kOrvexOk);
  ASSERT_EQ(Cmd(0x88, 3, 0), kOrvexOk);
  // Programming without erase keeps old page bits AND buffer bits: 0xF0 & 0x3C = 0x30 and 0x0F &
  // 0x3C = 0x0C, while the third byte stays 0xFF.
  ASSERT_EQ(Cmd(0x52, 3, 0, {}, 3), kOrvexOk);
  EXPECT_EQ(Read(), (Bytes{0x30, 0x0C, 0xFF}));
}

TEST_F(At45d041OverBridge, RefusesWhatTheChipCannotTakeBeforeSending) {
  if (!Start(emulator::CardKind::kAt45d041)) return;
  const std::uint64_t frames = Frames();
  // Page 2048 and address 264 are refused, and so are 200 + 65 = 265 bytes past the 264 of a page.
  // A status read with no room and opcode 0x50 are refused as well.
  EXPECT_EQ(Cmd(0x52, 2048, 0, {}, 1), kOrvexBadArgument);
  EXPECT_EQ(received_, 0u);
  EXPECT_EQ(Cmd(0x52, 0, 264, {}, 0), kOrvexBadArgument);
  EXPECT_EQ(Cmd(0x52, 0, 200, {}, 65), kOrvexBadArgument);
  EXPECT_EQ(Cmd(0x84, 0, 200, Bytes(65, 1)), kOrvexBadArgument);
  EXPECT_EQ(Cmd(0x57, 0, 0, {}, 0), kOrvexBadArgument) << "no room for the status";
  EXPECT_EQ(Cmd(0x50, 0, 0), kOrvexBadArgument);
  std::uint32_t received = 0;
  // Also refused: 1 as the third argument, null read buffers or received pointers, and a write
  // length of 1 with null data.
  EXPECT_EQ(lib_.AT45D041Cmd(0x52, Card(), 1, 0, 0, 0, nullptr, 1, read_.data(), &received), kOrvexBadArgument);
  EXPECT_EQ(lib_.AT45D041Cmd(0x52, Card(), 0, 0, 0, 0, nullptr, 1, nullptr, &received), kOrvexBadArgument);
  EXPECT_EQ(lib_.AT45D041Cmd(0x52, Card(), 0, 0, 0, 0, nullptr, 1, read_.data(), nullptr), kOrvexBadArgument);
  EXPECT_EQ(lib_.AT45D041Cmd(0x84, Card(), 0, 0, 0, 1, nullptr, 0, read_.data(), &received), kOrvexBadArgument);
  EXPECT_EQ(Frames(), frames);
  // Lengths the command does not use are not looked at.
  EXPECT_EQ(lib_.AT45D041Cmd(0x53, Card(), 0, 0, 0, 5000, nullptr, 5000, nullptr, &received), kOrvexOk);
}

// ---- AT88SC1608 --------------------------------------------------------------

TEST_F(MemoryCardsOverBridge, At88sc1608ZonesPasswordsAndTheRawCommand) {
  if (!Start(emulator::CardKind::kAt88sc1608)) return;
  std::array<std::uint8_t, 256> buffer{};
  std::uint8_t received = 0;
  // received is the byte count returned, here 5. The frame carries three chip command bytes: 0xB5,
  // address 0x38 and count 5, with 5 also in the length field.
  ASSERT_EQ(lib_.AT88SC1608Cmd_ReadConfigurationZone(Card(), 0, 0x38, 5, buffer.data(), &received), kOrvexOk);
  EXPECT_EQ(received, 5);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5), (Bytes{0x31, 0x36, 0x30, 0x38, 0x00}));
  EXPECT_EQ(LastEscape(), (Bytes{0x40, 0xD0, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0xB5, 0x38, 0x05}));

  // A 255-byte write goes in two requests and reads back in one.
  Bytes data(255);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i ^ 0x5A);
  // The user zone address is set to 5 before the zone is written. A 255-byte write goes in two
  // requests and reads back in one. The data is i XOR 0x5A.
  ASSERT_EQ(lib_.AT88SC1608Cmd_SetUserZoneAddress(Card(), 0, 5), kOrvexOk);
  const std::uint64_t frames = Frames();
  ASSERT_EQ(lib_.AT88SC1608Cmd_WriteUserZone(Card(), 0, 1, 255, data.data()), kOrvexOk);
  EXPECT_EQ(EscapesSince(frames).size(), 2u);
  ASSERT_EQ(lib_.AT88SC1608Cmd_ReadUserZone(Card(), 0, 1, 255, buffer.data(), &received), kOrvexOk);
  EXPECT_EQ(received, 255);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 255), data);

  // The configuration write is refused until password set 7 verifies. The wrong try on set 3 shows
  // in its read counter at 0x5C.
  EXPECT_EQ(lib_.AT88SC1608Cmd_WriteConfigurationZone(Card(), 0, 0x38, 1, data.data()),
            Refused(wire::AnswerStatus::kCardRefused));
  EXPECT_EQ(lib_.AT88SC1608Cmd_VerifyPassword(Card(), 0, 7, 0, 0x5A, 0x1C, 0xE3), kOrvexOk);
  EXPECT_EQ(lib_.AT88SC1608Cmd_WriteConfigurationZone(Card(), 0, 0x38, 1, data.data()), kOrvexOk);
  EXPECT_EQ(lib_.AT88SC1608Cmd_VerifyPassword(Card(), 0, 3, 1, 1, 2, 3), Refused(wire::AnswerStatus::kCardRefused));
  ASSERT_EQ(lib_.AT88SC1608Cmd_ReadConfigurationZone(Card(), 0, 0x5C, 1, buffer.data(), &received), kOrvexOk);
  EXPECT_EQ(buffer[0], 0x7F) << "set 3's read counter took the wrong try";

  // The raw command: any chip command, the answer as the chip sends it.
  const std::array<std::uint8_t, 3> readAtr = {0xB5, 0x00, 0x08};
  std::array<std::uint8_t, 16> answer{};
  std::uint32_t answerLength = 0;
  // The raw command takes three command bytes and room 16, and the answer comes back as eight
  // bytes. With room 4 the same command is refused with kBadParameter.
  ASSERT_EQ(lib_.AT88SC1608Cmd(Card(), 0, 3, readAtr.data(), 16, answer.data(), &answerLength), kOrvexOk);
  EXPECT_EQ(answerLength, 8u);
  EXPECT_EQ(answer[1], 0xB2);
  EXPECT_EQ(lib_.AT88SC1608Cmd(Card(), 0, 3, readAtr.data(), 4, answer.data(), &answerLength),
            Refused(wire::AnswerStatus::kBadParameter))
      << "the card sends no more than the room asked for";
}

TEST_F(MemoryCardsOverBridge, At88sc1608AuthenticationPair) {
  if (!Start(emulator::CardKind::kAt88sc1608)) return;
  std::array<std::uint8_t, 16> ci{};
  std::uint8_t received = 0;
  // ci takes the seven bytes at 0x31 that Cryptogram combines with the secret seed and q0 to
  // predict q1.
  ASSERT_EQ(lib_.AT88SC1608Cmd_ReadConfigurationZone(Card(), 0, 0x31, 7, ci.data(), &received), kOrvexOk);
  const std::array<std::uint8_t, 8> q0 = {9, 8, 7, 6, 5, 4, 3, 2};
  ASSERT_EQ(lib_.AT88SC1608Cmd_InitializeAuthentication(Card(), 0, 8, q0.data()), kOrvexOk);
  const auto q1 =
      emulator::at88sc1608::Cryptogram(emulator::at88sc1608::kDefaultSecretSeed, std::span(ci).first(7), q0);
  ASSERT_EQ(lib_.AT88SC1608Cmd_VerifyAuthentication(Card(), 0, 8, q1.data()), kOrvexOk);
  // The cryptogram moved on: the old answer fails and costs an attempt.
  ASSERT_EQ(lib_.AT88SC1608Cmd_InitializeAuthentication(Card(), 0, 8, q0.data()), kOrvexOk);
  EXPECT_EQ(lib_.AT88SC1608Cmd_VerifyAuthentication(Card(), 0, 8, q1.data()),
            Refused(wire::AnswerStatus::kCardRefused));
  std::array<std::uint8_t, 1> aac{};
  ASSERT_EQ(lib_.AT88SC1608Cmd_ReadConfigurationZone(Card(), 0, 0x30, 1, aac.data(), &received), kOrvexOk);
  EXPECT_EQ(aac[0], 0x7F);
}

TEST_F(MemoryCardsOverBridge, At88sc1608RefusesWhatTheChipCannotTakeBeforeSending) {
  if (!Start(emulator::CardKind::kAt88sc1608)) return;
  std::array<std::uint8_t, 256> buffer{};
  std::uint8_t received = 9;
  std::uint32_t answerLength = 9;
  const std::uint64_t frames = Frames();
  // 0x10 + 0xF1 = 0x101 runs past 256 bytes, and received is zeroed. In the configuration zone,
  // 0x38 + 0x49 = 0x81 runs past 0x80.
  EXPECT_EQ(lib_.AT88SC1608Cmd_ReadUserZone(Card(), 0, 0x10, 0xF1, buffer.data(), &received), kOrvexBadArgument);
  EXPECT_EQ(received, 0);
  EXPECT_EQ(lib_.AT88SC1608Cmd_ReadConfigurationZone(Card(), 0, 0x38, 0x49, buffer.data(), &received),
            kOrvexBadArgument);
  EXPECT_EQ(lib_.AT88SC1608Cmd_ReadUserZone(Card(), 0, 0, 1, buffer.data(), nullptr), kOrvexBadArgument);
  // The write at 0xFF + 2 = 0x101 is refused, and so is the configuration write at 0x7F + 2 =
  // 0x81. Refused too are zone address 8 where 5 works, password set 8, second argument 2, and an
  // authentication length of 7 where 8 works.
  EXPECT_EQ(lib_.AT88SC1608Cmd_WriteUserZone(Card(), 0, 0xFF, 2, buffer.data()), kOrvexBadArgument);
  EXPECT_EQ(lib_.AT88SC1608Cmd_WriteUserZone(Card(), 0, 0, 2, nullptr), kOrvexBadArgument);
  EXPECT_EQ(lib_.AT88SC1608Cmd_WriteConfigurationZone(Card(), 0, 0x7F, 2, buffer.data()), kOrvexBadArgument);
  EXPECT_EQ(lib_.AT88SC1608Cmd_SetUserZoneAddress(Card(), 0, 8), kOrvexBadArgument);
  EXPECT_EQ(lib_.AT88SC1608Cmd_VerifyPassword(Card(), 0, 8, 0, 0, 0, 0), kOrvexBadArgument);
  EXPECT_EQ(lib_.AT88SC1608Cmd_VerifyPassword(Card(), 0, 0, 2, 0, 0, 0), kOrvexBadArgument);
  EXPECT_EQ(lib_.AT88SC1608Cmd_InitializeAuthentication(Card(), 0, 7, buffer.data()), kOrvexBadArgument);
  EXPECT_EQ(lib_.AT88SC1608Cmd_VerifyAuthentication(Card(), 0, 8, nullptr), kOrvexBadArgument);
  // The raw command refuses lengths 2 and 132 where 3 works, and a null answer-length pointer. A
  // refusal zeroes answerLength.
  EXPECT_EQ(lib_.AT88SC1608Cmd(Card(), 0, 2, buffer.data(), 16, buffer.data(), &answerLength), kOrvexBadArgument);
  EXPECT_EQ(answerLength, 0u);
  EXPECT_EQ(lib_.AT88SC1608Cmd(Card(), 0, 132, buffer.data(), 16, buffer.data(), &answerLength), kOrvexBadArgument);
  EXPECT_EQ(lib_.AT88SC1608Cmd(Card(), 0, 3, buffer.data(), 16, buffer.data(), nullptr), kOrvexBadArgument);
  EXPECT_EQ(Frames(), frames);
}

}  // namespace
