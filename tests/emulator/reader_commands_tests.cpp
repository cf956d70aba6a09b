// The reader's commands over the pseudo-terminal, from a raw client.
#include <gtest/gtest.h>

#include "emulator/processor_card.h"
#include "tests/emulator/emulator_fixture.h"

namespace emulator_test {
namespace {

using emulator::CardKind;

// Returns default options changed only in the card the reader starts with, so each test names just
// the card it needs and keeps every other default.
emulator::Options WithCard(CardKind kind) {
  emulator::Options o;
  o.card = kind;
  return o;
}

// The sequence numbers 0x00, 0x01, 0x7F and 0xFF cover both ends of the byte. The expected ATR is
// taken from a separately built card of the same kind, so the check follows the card's own ATR.
// Repeated power-ons of an already active card keep answering with the ATR.
TEST_F(EmulatorTest, PowerOnAnswersTheAtrAndEchoesTheSequenceNumber) {
  Start(WithCard(CardKind::kProcessorT1));
  const emulator::processor::ProcessorCard reference(CardKind::kProcessorT1);
  const Bytes atr(reference.Atr().begin(), reference.Atr().end());
  for (std::uint8_t seq : {0x00, 0x01, 0x7F, 0xFF}) {
    const auto a = PowerOn(seq);
    EXPECT_EQ(a.type(), kDataBlock);
    EXPECT_EQ(a.seq(), seq);
    EXPECT_EQ(a.slot(), 0);
    EXPECT_EQ(a.status(), kActive);
    EXPECT_EQ(a.param(), 0x00);
    EXPECT_EQ(a.length(), atr.size());
    EXPECT_EQ(a.data(), atr);
  }
  EXPECT_TRUE(reader_->CardPowered());
}

// With no card, a power-on still answers as a data block, with no data, the absent ICC status and
// the mute error. The card is then selected, removed and inserted again, and each change shows on
// the very next power-on.
TEST_F(EmulatorTest, PowerOnFailsWhenNoCardAnswers) {
  Start(WithCard(CardKind::kNone));
  auto a = PowerOn(3);
  EXPECT_EQ(a.type(), kDataBlock);
  EXPECT_EQ(a.status(), kFailed | kAbsent);
  EXPECT_EQ(a.error(), kMute);
  EXPECT_EQ(a.length(), 0u);

  reader_->SelectCard(CardKind::kProcessorT0);
  EXPECT_EQ(PowerOn(4).status(), kActive);
  reader_->RemoveCard();
  a = PowerOn(5);
  EXPECT_EQ(a.status(), kFailed | kAbsent);
  EXPECT_EQ(a.error(), kMute);
  reader_->InsertCard();
  EXPECT_EQ(PowerOn(6).status(), kActive);
}

TEST_F(EmulatorTest, PowerOffAndSlotStatusCarryNoData) {
  Start();
  PowerOn(1);
  // Power off and slot status both answer as slot-status messages. They echo the sequence number
  // and report the card inactive, not absent, because the card stays in the slot.
  auto a = Ask(Request(kPowerOff, 2));
  EXPECT_EQ(a.type(), kSlotStatus);
  EXPECT_EQ(a.seq(), 2);
  EXPECT_EQ(a.status(), kInactive);
  EXPECT_EQ(a.length(), 0u);
  // With no data, the answer is ten bytes before the trailing checksum, eleven in all, so nothing
  // is sent after the header.
  EXPECT_EQ(a.raw.size(), 11u);
  EXPECT_FALSE(reader_->CardPowered());
  a = Ask(Request(kSlotStatusRequest, 3));
  EXPECT_EQ(a.type(), kSlotStatus);
  EXPECT_EQ(a.status(), kInactive);
  reader_->RemoveCard();
  // Once the card is removed, the slot status is kAbsent alone, with no failure bits set.
  EXPECT_EQ(Ask(Request(kSlotStatusRequest, 4)).status(), kAbsent);
}

// Each case checks the command-status bits (mask 0xC0) apart from the ICC-status bits (mask 0x03).
// kFailed must therefore sit in the top two bits, and the card state in the low two.
TEST_F(EmulatorTest, CommandErrorsFollowTheCcidConventions) {
  Start();
  struct Case {
    const char* name;
    Bytes request;
    std::uint8_t type;
    std::uint8_t error;
    // The default holds because the fixture's card is present but not powered at this point.
    std::uint8_t card = kInactive;  // slot 0 holds an unpowered card
  };
  // Moves a built request to another slot. After byte 5 is rewritten, the trailing XOR checksum no
  // longer matches, so it is recomputed. Zeroing the old checksum first keeps it out of the new
  // XOR.
  const auto inSlot = [](Bytes frame, std::uint8_t slot) {
    frame[5] = slot;
    frame.back() = 0;
    frame.back() = Xor(frame);
    return frame;
  };
  // For a slot the reader lacks, the error is 0x05, the same offset inSlot writes the slot to, and
  // the ICC state is absent. A transfer before power-on is answered mute while the card stays
  // inactive.
  const std::vector<Case> cases = {
      {"unknown message type", Request(0x50, 7), kSlotStatus, 0x00},
      {"another unknown type", Request(0x6A, 8, 0, 0, 0, Bytes{1, 2, 3}), kSlotStatus, 0x00},
      // A slot the reader lacks holds no card, whatever slot 0 holds.
      {"power-on in slot 1", inSlot(Request(kPowerOn, 9), 1), kDataBlock, 0x05, kAbsent},
      {"parameters of slot 7", inSlot(Request(kGetParameters, 9), 7), kParameters, 0x05, kAbsent},
      {"power select 4", Request(kPowerOn, 10, 4), kDataBlock, 0x07},
      {"power-on with data", Request(kPowerOn, 11, 0, 0, 0, Bytes{0}), kDataBlock, 0x01},
      {"transfer before power-on", Xfr(12, 0, Bytes{0x00, 0x84, 0x00, 0x00, 0x08}), kDataBlock, kMute},
      {"set speed code 4", Request(kSetSpeed, 13, 4), kSpeedChanged, 0x07},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = Ask(c.request);
    EXPECT_EQ(a.type(), c.type);
    // The answer copies slot and sequence from bytes 5 and 6 of the request, even for slots 1 and
    // 7, which the reader does not have.
    EXPECT_EQ(a.slot(), c.request[5]) << "the answer names the request's slot";
    EXPECT_EQ(a.seq(), c.request[6]);
    EXPECT_EQ(a.status() & 0xC0, kFailed);
    EXPECT_EQ(a.status() & 0x03, c.card);
    EXPECT_EQ(a.error(), c.error);
    EXPECT_EQ(a.length(), 0u);
  }
  EXPECT_FALSE(reader_->CardPowered()) << "no request above powered the card";
}

// The T=1 card with TA1 reports protocol 1 and seven bytes of protocol data. A successful set is
// echoed in the answer, stored as the reader's protocol data and returned by every later get.
TEST_F(EmulatorTest, GetAndSetParameters) {
  Start(WithCard(CardKind::kProcessorT1WithTA1));
  PowerOn(1);
  auto a = Ask(Request(kGetParameters, 2));
  EXPECT_EQ(a.type(), kParameters);
  EXPECT_EQ(a.param(), 1) << "T=1";
  EXPECT_EQ(a.data(), (Bytes{0x96, 0x10, 0x00, 0x45, 0x00, 0xFE, 0x00}));

  const Bytes wanted = {0x11, 0x10, 0x00, 0x4D, 0x00, 0x20, 0x00};
  a = Ask(Request(kSetParameters, 3, 1, 0, 0, wanted));
  EXPECT_EQ(a.type(), kParameters);
  EXPECT_EQ(a.status(), kActive);
  EXPECT_EQ(a.param(), 1);
  EXPECT_EQ(a.data(), wanted);
  EXPECT_EQ(reader_->ProtocolData(), wanted);
  EXPECT_EQ(Ask(Request(kGetParameters, 4)).data(), wanted);

  // Only the first refusal also checks the status. For the others, just the error byte matters:
  // 0x07 for a protocol the card cannot run or that does not exist, and 0x01 when the data length
  // does not fit T=1.
  a = Ask(Request(kSetParameters, 5, 0, 0, 0, wanted));
  EXPECT_EQ(a.status(), kFailed | kActive) << "a T=1-only card refuses T=0";
  EXPECT_EQ(a.error(), 0x07);
  a = Ask(Request(kSetParameters, 6, 1, 0, 0, Bytes{0x11, 0x10, 0x00}));
  EXPECT_EQ(a.error(), 0x01) << "three bytes are not T=1 protocol data";
  a = Ask(Request(kSetParameters, 7, 2, 0, 0, wanted));
  EXPECT_EQ(a.error(), 0x07) << "no protocol 2";
}

// A T=0 card answers with five bytes of protocol data. A seven-byte set is taken by keeping its
// first five bytes (0x96 10 00 45 00), and the protocol number stays 0.
TEST_F(EmulatorTest, T0CardParametersAreFiveBytes) {
  Start(WithCard(CardKind::kProcessorT0));
  PowerOn(1);
  auto a = Ask(Request(kGetParameters, 2));
  EXPECT_EQ(a.param(), 0);
  EXPECT_EQ(a.data(), (Bytes{0x11, 0x00, 0x00, 0x0A, 0x00}));
  // Hosts that always lay out seven bytes are served: the T=0 structure is kept.
  a = Ask(Request(kSetParameters, 3, 0, 0, 0, Bytes{0x96, 0x10, 0x00, 0x45, 0x00, 0xFE, 0x00}));
  EXPECT_EQ(a.status(), kActive);
  EXPECT_EQ(a.param(), 0);
  EXPECT_EQ(a.data(), (Bytes{0x96, 0x10, 0x00, 0x45, 0x00}));
  EXPECT_EQ(reader_->ProtocolNumber(), 0);
  a = Ask(Request(kSetParameters, 4, 0, 0, 0, Bytes{0x11, 0x00, 0x00, 0x0A, 0x00}));
  EXPECT_EQ(a.data(), (Bytes{0x11, 0x00, 0x00, 0x0A, 0x00}));
  // The exact bytes the host sent are there for tests of the host.
  EXPECT_EQ(reader_->LastRequest(), Request(kSetParameters, 4, 0, 0, 0, Bytes{0x11, 0x00, 0x00, 0x0A, 0x00}));
}

// GET CHALLENGE for 8 bytes answers 10: the eight random bytes, then the status word 90 00 at
// indexes 8 and 9.
TEST_F(EmulatorTest, TransferAnswersTheCard) {
  Start();
  PowerOn(1);
  const auto a = Ask(Xfr(2, 0x0000, Bytes{0x00, 0x84, 0x00, 0x00, 0x08}));
  EXPECT_EQ(a.type(), kDataBlock);
  EXPECT_EQ(a.seq(), 2);
  EXPECT_EQ(a.status(), kActive);
  EXPECT_EQ(a.param(), 0x00);
  ASSERT_EQ(a.length(), 10u);
  EXPECT_EQ(a.data()[8], 0x90);
  EXPECT_EQ(a.data()[9], 0x00);
  // The 0xA0-class select is answered 9F 16. GET RESPONSE for 0x16 bytes then returns 0x16 data
  // bytes plus the two status bytes, 0x18 in total.
  const auto gsm = Ask(Xfr(3, 0x0000, Bytes{0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00}));
  EXPECT_EQ(gsm.data(), (Bytes{0x9F, 0x16}));
  const auto response = Ask(Xfr(4, 0x0000, Bytes{0xA0, 0xC0, 0x00, 0x00, 0x16}));
  EXPECT_EQ(response.length(), 0x18u);
  // The same INS 0x10 gets 6E 00 with class 0x80 but 6D 00 with class 0x00, so the class is
  // checked before the instruction. GET CHALLENGE carrying one data byte gets 67 00. Sequence 5 is
  // reused, but the frames differ, so none is answered as a resend.
  for (const auto& [command, sw] : std::vector<std::pair<Bytes, Bytes>>{
           {{0x80, 0x10, 0x00, 0x00}, {0x6E, 0x00}},
           {{0x00, 0x10, 0x00, 0x00}, {0x6D, 0x00}},
           {{0x00, 0x84, 0x00, 0x00, 0x01, 0x00}, {0x67, 0x00}},
       }) {
    EXPECT_EQ(Ask(Xfr(5, 0, command)).data(), sw);
  }
}

// READ BINARY with Le 0 answers 256 bytes plus 90 00, which is 258. With 256-byte blocks this
// gives 256 and 2 (params 0x01, 0x02). With 100-byte blocks it gives 100, 100 and 58 (0x01, 0x03,
// 0x02). With 258 it fits in one block (0x00).
TEST_F(EmulatorTest, LongAnswersTravelInBlocks) {
  struct Case {
    std::size_t block;
    std::vector<std::uint8_t> chains;
  };
  for (const auto& c : {Case{256, {0x01, 0x02}}, Case{100, {0x01, 0x03, 0x02}}, Case{258, {0x00}}}) {
    SCOPED_TRACE(c.block);
    emulator::Options o;
    o.answerBlockSize = c.block;
    Start(o);
    PowerOn(1);
    ASSERT_EQ(Ask(Xfr(2, 0, Bytes{0x00, 0xA4, 0x00, 0x0C, 0x02, 0x01, 0x01})).data(), (Bytes{0x90, 0x00}));
    Bytes whole;
    std::uint8_t seq = 3;
    auto a = Ask(Xfr(seq, 0x0000, Bytes{0x00, 0xB0, 0x00, 0x00, 0x00}));
    std::vector<std::uint8_t> chains;
    // Params 0x01 and 0x03 mean more blocks follow, and any other value ends the chain. The guard
    // caps the loop at ten blocks, so a chain that never ends fails the test instead of looping
    // forever.
    for (int guard = 0; guard < 10; ++guard) {
      chains.push_back(a.param());
      EXPECT_LE(a.length(), c.block);
      const auto d = a.data();
      whole.insert(whole.end(), d.begin(), d.end());
      if (a.param() != 0x01 && a.param() != 0x03) break;
      // A transfer at level 0x0010 with no data asks for the next block of the pending answer, and
      // each block echoes the new sequence number.
      a = Ask(Xfr(++seq, 0x0010, {}));
      EXPECT_EQ(a.seq(), seq);
    }
    EXPECT_EQ(chains, c.chains);
    ASSERT_EQ(whole.size(), 258u);
    // The first 256 bytes must match the file's initial content byte for byte, followed by the
    // status word.
    for (std::size_t i = 0; i < 256; ++i) ASSERT_EQ(whole[i], emulator::processor::InitialBinaryByte(i)) << i;
    EXPECT_EQ(whole[256], 0x90);
    // Each case starts its own emulator with a different block size, so the current one is torn
    // down before the next Start.
    TearDown();
  }
}

// The 307-byte command goes in blocks of 128, 128 and 51, at levels 0x0001 (begin), 0x0003
// (continue) and 0x0002 (end).
TEST_F(EmulatorTest, LongCommandsArriveInBlocks) {
  emulator::Options o;
  o.commandBlockSize = 128;
  Start(o);
  PowerOn(1);
  // UPDATE BINARY of 300 bytes by short EF id 1, extended length: 307 bytes.
  Bytes command = {0x00, 0xD6, 0x81, 0x00, 0x00, 0x01, 0x2C};
  for (int i = 0; i < 300; ++i) command.push_back(static_cast<std::uint8_t>(0xFF - i));
  const std::span<const std::uint8_t> all(command);
  auto a = Ask(Xfr(2, 0x0001, all.subspan(0, 128)));
  // Every block except the last is answered with param 0x10 and no data, which asks for the next
  // block while the card stays active.
  EXPECT_EQ(a.param(), 0x10);
  EXPECT_EQ(a.length(), 0u);
  EXPECT_EQ(a.status(), kActive);
  a = Ask(Xfr(3, 0x0003, all.subspan(128, 128)));
  EXPECT_EQ(a.param(), 0x10);
  a = Ask(Xfr(4, 0x0002, all.subspan(256)));
  EXPECT_EQ(a.param(), 0x00);
  EXPECT_EQ(a.data(), (Bytes{0x90, 0x00}));
  // READ BINARY at offset 0x012B (299) for two bytes returns the last byte written, 0xFF - 299,
  // which wraps to 0xD4. It then returns the untouched initial byte at offset 300.
  a = Ask(Xfr(5, 0, Bytes{0x00, 0xB0, 0x01, 0x2B, 0x02}));
  EXPECT_EQ(a.data(),
            (Bytes{static_cast<std::uint8_t>(0xFF - 299), emulator::processor::InitialBinaryByte(300), 0x90, 0x00}));

  struct Case {
    const char* name;
    Bytes request;
    std::uint8_t error;
  };
  // Level errors report 0x08. A 129-byte block, one above the configured 128, reports 0x01 and is
  // refused before any chaining.
  const std::vector<Case> cases = {
      {"continuation without a chain", Xfr(6, 0x0003, Bytes{1, 2}), 0x08},
      {"end without a chain", Xfr(7, 0x0002, Bytes{1, 2}), 0x08},
      {"answer continuation with nothing pending", Xfr(8, 0x0010, {}), 0x08},
      {"unknown level", Xfr(9, 0x0004, Bytes{1}), 0x08},
      {"block above the reader's block size", Xfr(10, 0, Bytes(129, 0)), 0x01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    a = Ask(c.request);
    EXPECT_EQ(a.status(), kFailed | kActive);
    EXPECT_EQ(a.error(), c.error);
  }
}

// TimeExtensions(3) makes the reader send three time-extension frames before the answer. Each one
// is a data block with the request's sequence number, no data and a valid checksum.
TEST_F(EmulatorTest, TimeExtensionsComeBeforeTheAnswer) {
  Start();
  PowerOn(1);
  reader_->TimeExtensions(3);
  client_->Send(Xfr(2, 0, Bytes{0x00, 0x84, 0x00, 0x00, 0x04}));
  for (int i = 0; i < 3; ++i) {
    const auto t = client_->ReadAnswer();
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->checksumOk());
    EXPECT_EQ(t->type(), kDataBlock);
    EXPECT_EQ(t->seq(), 2);
    EXPECT_EQ(t->status(), kTimeExtension | kActive);
    EXPECT_EQ(t->length(), 0u);
  }
  auto a = client_->ReadAnswer();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status(), kActive);
  // GET CHALLENGE for 4 answers 4 bytes plus 90 00, which is 6.
  EXPECT_EQ(a->length(), 6u);

  // The slow command of the card: INTERNAL AUTHENTICATE.
  client_->Send(Xfr(3, 0, Bytes{0x00, 0x88, 0x00, 0x00, 0x02, 0x11, 0x22, 0x08}));
  // Counts the time-extension frames until the first real answer. The guard stops at ten so the
  // test cannot read forever. The count must equal kSlowCommandExtensions exactly.
  int extensions = 0;
  for (int guard = 0; guard < 10; ++guard) {
    a = client_->ReadAnswer();
    ASSERT_TRUE(a);
    if (a->status() != (kTimeExtension | kActive)) break;
    ++extensions;
  }
  EXPECT_EQ(extensions, emulator::processor::kSlowCommandExtensions);
  EXPECT_EQ(a->status(), kActive);
  // The answer is the card's Authenticate of the two data bytes, followed by 90 00.
  Bytes expected = emulator::processor::Authenticate(Bytes{0x11, 0x22});
  expected.insert(expected.end(), {0x90, 0x00});
  EXPECT_EQ(a->data(), expected);
}

TEST_F(EmulatorTest, SameFrameAgainGetsTheSameAnswer) {
  Start();
  PowerOn(1);
  const Bytes challenge = Xfr(2, 0, Bytes{0x00, 0x84, 0x00, 0x00, 0x08});
  const auto first = Ask(challenge);
  const auto again = Ask(challenge);
  // GET CHALLENGE gives new random bytes each time it runs. Identical raw answers therefore show
  // that the repeated frame was not run again. A new sequence number does run again and gets
  // different bytes.
  EXPECT_EQ(first.raw, again.raw) << "a resent frame is answered again, not run twice";
  const auto next = Ask(Xfr(3, 0, Bytes{0x00, 0x84, 0x00, 0x00, 0x08}));
  EXPECT_NE(next.data(), first.data());

  // Once the slot has changed, a resent frame is run again.
  const Bytes powerOn = Request(kPowerOn, 4);
  EXPECT_EQ(Ask(powerOn).status(), kActive);
  reader_->RemoveCard();
  // The same power-on frame, sent after the card is removed, is run again. This time it fails with
  // absent and mute instead of repeating the earlier kActive answer.
  const auto again2 = Ask(powerOn);
  EXPECT_EQ(again2.status(), kFailed | kAbsent);
  EXPECT_EQ(again2.error(), kMute);
}

TEST_F(EmulatorTest, BlockSizesChangeWhileServing) {
  Start();
  PowerOn(1);
  // The first argument is the command block size and the second the answer block size. Zero, or a
  // size above kMaxBlockSize, is refused.
  EXPECT_FALSE(reader_->SetBlockSizes(0, 10));
  EXPECT_FALSE(reader_->SetBlockSizes(10, emulator::kMaxBlockSize + 1));
  Bytes update = {0x00, 0xD6, 0x81, 0x00, 0x00, 0x01, 0x2C};
  update.resize(7 + 300, 0x3C);
  // Under the defaults, the 307-byte UPDATE BINARY does not fit in one command block and is
  // refused with length error 0x01.
  EXPECT_EQ(Ask(Xfr(2, 0, update)).error(), 0x01) << "307 bytes exceed the 262-byte block";
  ASSERT_TRUE(reader_->SetBlockSizes(400, 16));
  auto a = Ask(Xfr(3, 0, update));
  EXPECT_EQ(a.data(), (Bytes{0x90, 0x00}));
  // With a 400-byte command block the update fits. GET CHALLENGE for 0x20 answers 32 bytes plus
  // the status word, 34 in all, which exceeds the 16-byte answer block. So the answer starts a
  // chain (param 0x01) with a 16-byte first block.
  a = Ask(Xfr(4, 0, Bytes{0x00, 0x84, 0x00, 0x00, 0x20}));
  EXPECT_EQ(a.param(), 0x01);
  EXPECT_EQ(a.length(), 16u);
}

}  // namespace
}  // namespace emulator_test
