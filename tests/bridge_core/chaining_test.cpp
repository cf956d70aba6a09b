// The decisions of the chained transmit.
#include "bridge/core/chaining.h"

#include <gtest/gtest.h>

namespace bridge::chaining {
namespace {

// Each case goes through the 262-byte block limit. FirstBlock sends at most 262 bytes and
// begins-and-ends only when the whole command fits. For example, 263 bytes gives a 262-byte block
// that begins and continues. NextBlock starts at `sent` and takes what is left, up to 262 bytes.
// For example, 300 bytes with 262 sent gives a 38-byte block that continues and ends.
TEST(Chaining, CommandBlocksAndLevels) {
  struct Case {
    std::size_t commandSize;
    std::size_t sent;  // 0: the first block
    CommandBlock expected;
  };
  // 525 bytes with 262 sent leaves 263, one byte over the limit, so the block continues further.
  // 600 of 600 sent yields an empty block that still ends the chain.
  const Case cases[] = {
      {5, 0, {0, 5, Level::kBeginsAndEnds}},          {0, 0, {0, 0, Level::kBeginsAndEnds}},
      {262, 0, {0, 262, Level::kBeginsAndEnds}},      {263, 0, {0, 262, Level::kBeginsAndContinues}},
      {300, 0, {0, 262, Level::kBeginsAndContinues}}, {300, 262, {262, 38, Level::kContinuesAndEnds}},
      {263, 262, {262, 1, Level::kContinuesAndEnds}}, {524, 262, {262, 262, Level::kContinuesAndEnds}},
      {525, 262, {262, 262, Level::kContinuesMore}},  {525, 524, {524, 1, Level::kContinuesAndEnds}},
      {600, 600, {600, 0, Level::kContinuesAndEnds}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.commandSize << " bytes, " << c.sent << " sent");
    // A zero `sent` always routes to FirstBlock, so NextBlock is never asked for offset 0.
    const CommandBlock block = c.sent == 0 ? FirstBlock(c.commandSize) : NextBlock(c.commandSize, c.sent);
    EXPECT_EQ(block.offset, c.expected.offset);
    EXPECT_EQ(block.size, c.expected.size);
    EXPECT_EQ(block.level, c.expected.level);
  }
}

// NextStep turns the reader's chain byte into the next move. 0x00 and 0x02 finish whatever is
// left. 0x10 finishes a single command but asks for the next block of a chained one. 0x01 and 0x03
// ask for more answer only once nothing of the command is left to send. Any other value is a
// protocol fault.
TEST(Chaining, WhatEachChainParameterAsksFor) {
  struct Case {
    std::uint8_t chain;
    bool chained;
    std::size_t left;
    Step step;
  };
  const Case cases[] = {
      // One-block command.
      {0x00, false, 0, Step::kDone},
      {0x02, false, 0, Step::kDone},
      {0x10, false, 0, Step::kDone},
      {0x01, false, 0, Step::kAskForMore},
      {0x03, false, 0, Step::kAskForMore},
      {0x05, false, 0, Step::kProtocolFault},
      {0x04, false, 0, Step::kProtocolFault},
      {0xFF, false, 0, Step::kProtocolFault},
      // Chained command.
      {0x00, true, 38, Step::kDone},
      {0x02, true, 0, Step::kDone},
      {0x10, true, 38, Step::kSendNextBlock},
      {0x10, true, 0, Step::kSendNextBlock},  // the prepared block is empty: sent all the same
      {0x01, true, 0, Step::kAskForMore},
      {0x03, true, 0, Step::kAskForMore},
      {0x01, true, 38, Step::kProtocolFault},  // an answer before the whole command
      {0x03, true, 38, Step::kProtocolFault},
      {0x05, true, 38, Step::kProtocolFault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "chain 0x" << std::hex << int{c.chain} << (c.chained ? " chained" : " single")
                                    << ", left " << std::dec << c.left);
    // `left` is the number of command bytes not yet sent.
    EXPECT_EQ(NextStep(c.chain, c.chained, c.left), c.step);
  }
}

}  // namespace
}  // namespace bridge::chaining
