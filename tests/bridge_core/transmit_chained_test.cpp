// The chained transmit against the reader emulator: long commands, long
// answers, short caller buffers and answers too long for the bridge.
#include <gtest/gtest.h>

#include "emulator/processor_card.h"
#include "emulator_fixture.h"

namespace bridge {
namespace {

using testing::Bytes;
using testing::DataSizeOf;
using testing::EmulatorTest;
using testing::LevelOf;

// READ BINARY of the card's transparent file (short file id 1) from offset 0,
// with a short Le (0 meaning 256) or an extended one.
Bytes ReadBinary(std::size_t count) {
  // A count of 256 is masked to an Le byte of 0x00, which the card reads as 256; a count of 16
  // gives 00 B0 81 00 10.
  if (count <= 256) return {0x00, 0xB0, 0x81, 0x00, static_cast<std::uint8_t>(count & 0xFF)};
  // Above 256 the Le is extended: a zero marker byte, then the count high byte first, so 293 gives
  // 00 01 25.
  return {0x00, 0xB0, 0x81, 0x00, 0x00, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count & 0xFF)};
}

// Builds the bytes the emulator's file should hold at offsets 0 to count-1, one InitialBinaryByte
// per index, so reads can be compared against them.
Bytes FileStart(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = emulator::processor::InitialBinaryByte(i);
  return bytes;
}

class TransmitChainedTest : public EmulatorTest {};

TEST_F(TransmitChainedTest, ShortCommandTravelsInOneFrame) {
  StartWithPoweredCard();
  const std::size_t before = RequestCount();
  Bytes answer;
  // An 8-byte GET CHALLENGE: the answer is 8 random bytes plus status 90 00, so only its size and
  // last two bytes are checked.
  ASSERT_EQ(Apdu({0x00, 0x84, 0x00, 0x00, 0x08}, answer), kSuccess);
  ASSERT_EQ(answer.size(), 10u);
  EXPECT_EQ(answer[8], 0x90);
  EXPECT_EQ(answer[9], 0x00);
  const auto requests = RequestsSince(before);
  ASSERT_EQ(requests.size(), 1u);
  // A 5-byte command plus 11 bytes of framing (10 before the data, 1 after it) gives 16; level 0
  // marks a frame that is not part of a chain.
  EXPECT_EQ(requests[0].size(), 16u);
  EXPECT_EQ(LevelOf(requests[0]), 0x0000);
}

TEST_F(TransmitChainedTest, ThreeHundredByteCommandGoesAsTwoBlocks) {
  StartWithPoweredCard();
  // UPDATE BINARY with an extended Lc of 293: 300 bytes in all.
  Bytes data(293);
  // Counts down from 0xFF and wraps, so the bytes read back later are not all the same value.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0xFF - i);
  // Lc 0x0125 is 293, and the 7 header bytes bring the command to 300.
  Bytes command = {0x00, 0xD6, 0x81, 0x00, 0x00, 0x01, 0x25};
  command.insert(command.end(), data.begin(), data.end());
  ASSERT_EQ(command.size(), 300u);

  const std::size_t before = RequestCount();
  Bytes answer;
  ASSERT_EQ(Apdu(command, answer), kSuccess);
  EXPECT_EQ(answer, (Bytes{0x90, 0x00}));
  const auto requests = RequestsSince(before);
  ASSERT_EQ(requests.size(), 2u);
  // The first block carries 262 bytes with level 1 (start of chain); the last carries the other
  // 300 - 262 = 38 with level 2 (end of chain).
  EXPECT_EQ(DataSizeOf(requests[0]), 262u);
  EXPECT_EQ(LevelOf(requests[0]), 0x0001);
  EXPECT_EQ(DataSizeOf(requests[1]), 38u);
  EXPECT_EQ(LevelOf(requests[1]), 0x0002);
  // The last block's payload sits between the 10-byte header and the trailing byte, and must be
  // the command from offset 262 onward.
  EXPECT_EQ(Bytes(requests[1].begin() + 10, requests[1].end() - 1), Bytes(command.begin() + 262, command.end()));

  // And back: an answer of 295 bytes in two blocks.
  ASSERT_EQ(Apdu(ReadBinary(293), answer), kSuccess);
  ASSERT_EQ(answer.size(), 295u);
  EXPECT_EQ(Bytes(answer.begin(), answer.end() - 2), data);
}

TEST_F(TransmitChainedTest, LongCommandOfThreeBlocksUsesTheMiddleLevel) {
  StartWithPoweredCard();
  // 0x0239 is 569, and 569 + 7 header bytes is 576.
  Bytes command = {0x00, 0xD6, 0x81, 0x00, 0x00, 0x02, 0x39};  // Lc 569: 576 bytes
  command.resize(576, 0x5A);
  const std::size_t before = RequestCount();
  Bytes answer;
  ASSERT_EQ(Apdu(command, answer), kSuccess);
  EXPECT_EQ(answer, (Bytes{0x90, 0x00}));
  const auto requests = RequestsSince(before);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(LevelOf(requests[0]), 0x0001);
  // With blocks of 262, the chain is 262 + 262 + 52, so a single middle block has level 3 between
  // the first and last levels.
  EXPECT_EQ(LevelOf(requests[1]), 0x0003);
  EXPECT_EQ(LevelOf(requests[2]), 0x0002);
  EXPECT_EQ(DataSizeOf(requests[2]), 576u - 524u);
}

TEST_F(TransmitChainedTest, AnswerOfTwoHundredFiftySixBytesSpansTwoBlocks) {
  StartWithPoweredCard();
  const std::size_t before = RequestCount();
  Bytes answer;
  ASSERT_EQ(Apdu(ReadBinary(256), answer), kSuccess);
  ASSERT_EQ(answer.size(), 258u);
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 256), FileStart(256));
  EXPECT_EQ(answer[256], 0x90);
  const auto requests = RequestsSince(before);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(LevelOf(requests[0]), 0x0000);
  // 256 data bytes plus the status word do not fit one answer block, so a second request with
  // level 0x0010 and no data asks for the rest.
  EXPECT_EQ(LevelOf(requests[1]), 0x0010);
  EXPECT_EQ(DataSizeOf(requests[1]), 0u) << "an empty block asks for the rest";
}

TEST_F(TransmitChainedTest, ShortCallerBufferLearnsTheNeededLengthAndNothingIsWrittenPastIt) {
  StartWithPoweredCard();
  std::array<std::uint8_t, 300> backing;
  backing.fill(0xC7);
  std::uint32_t total = 0;
  // Only the first 100 bytes of the 300-byte fill are offered. The call fails but reports the full
  // 258 (256 data + status) through total.
  EXPECT_EQ(TransmitChained(fd(), ReadBinary(256), std::span(backing).first(100), total), SCARD_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(total, 258u);
  // The bytes past the span still hold the 0xC7 fill, so the bridge wrote nothing beyond the 100
  // it was given.
  EXPECT_TRUE(std::all_of(backing.begin() + 100, backing.end(), [](std::uint8_t b) { return b == 0xC7; }));

  // The chain was run to its end: the reader is in step for the next command.
  Bytes answer;
  // If the rest of the chain were still pending, this short read would get stale blocks instead of
  // 4 bytes plus status.
  ASSERT_EQ(Apdu(ReadBinary(4), answer), kSuccess);
  EXPECT_EQ(answer.size(), 6u);

  // Exactly the needed size is enough.
  EXPECT_EQ(TransmitChained(fd(), ReadBinary(256), std::span(backing).first(258), total), kSuccess);
  EXPECT_EQ(total, 258u);
}

TEST_F(TransmitChainedTest, BlocksLongerThanTheBridgeTakesAreRefused) {
  struct Case {
    std::size_t answerBlockSize;
    const char* name;
  };
  const Case cases[] = {
      {280, "over the 272-byte block area"},
      {300, "over the 289-byte response buffer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emulator::Options options;
    // The emulator answers in blocks of this size, beyond what the bridge accepts.
    options.answerBlockSize = c.answerBlockSize;
    StartWithPoweredCard(options);
    Bytes answer;
    // The first 293-byte read needs an answer block larger than the limit, so the bridge reports
    // kAnswerTooLong instead of copying it.
    EXPECT_EQ(Apdu(ReadBinary(293), answer), kAnswerTooLong);
    // The refused block was taken off the line.
    ASSERT_EQ(Apdu(ReadBinary(16), answer), kSuccess);
    EXPECT_EQ(Bytes(answer.begin(), answer.end() - 2), FileStart(16));
    // Called by hand because the next case starts a fresh emulator with different options in the
    // same test.
    TearDown();
  }
}

TEST_F(TransmitChainedTest, NotificationDuringAnExchangeIsSkipped) {
  StartWithPoweredCard();
  // Turns monitoring on, so the emulator has a notification to put in the middle of the next
  // exchange.
  ASSERT_EQ(ReaderSetMonitor(fd(), 1), kSuccess);
  reader().NotifyDuringNextExchange();
  Bytes answer;
  ASSERT_EQ(Apdu(ReadBinary(8), answer), kSuccess);
  EXPECT_EQ(Bytes(answer.begin(), answer.end() - 2), FileStart(8));
  // Preset to 99 so that a QueuedInput that wrote nothing could not pass as zero.
  std::size_t queued = 99;
  ASSERT_EQ(platform::SerialPort::View(fd()).QueuedInput(queued), 0);
  EXPECT_EQ(queued, 0u) << "the envelope was consumed by the exchange and is not left for the monitor";
}

}  // namespace
}  // namespace bridge
