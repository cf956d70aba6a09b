// The decisions of a chained transmit, after the CCID extended-APDU level
// exchange: how a long command is cut into blocks, with which level, and what
// the chain parameter of each answer block asks for next. Pure functions; the
// exchanges themselves are in transmit_chained.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bridge::chaining {

// wLevelParameter of a transfer frame.
enum class Level : std::uint16_t {
  kBeginsAndEnds = 0x0000,       // the whole command in one block
  kBeginsAndContinues = 0x0001,  // first block of a longer command
  kContinuesAndEnds = 0x0002,    // last block of a longer command
  kContinuesMore = 0x0003,       // a middle block
  kAskForMore = 0x0010,          // empty block asking for the rest of the answer
};

// Chain parameter (byte 9) of a transfer answer.
enum class ChainParameter : std::uint8_t {
  kBeginsAndEnds = 0x00,       // the whole answer
  kBeginsAndContinues = 0x01,  // first block of a longer answer
  kContinuesAndEnds = 0x02,    // last block of a longer answer
  kContinuesMore = 0x03,       // a middle block of the answer
  kExpectMore = 0x10,          // the reader expects the next command block
};

inline constexpr std::size_t kBlockSize = 262;

struct CommandBlock {
  std::size_t offset = 0;
  std::size_t size = 0;
  Level level = Level::kBeginsAndEnds;
};

// True when a command of `commandSize` bytes travels in more than one block.
bool IsChainedCommand(std::size_t commandSize);

// The first block of a command: all of it with kBeginsAndEnds when it fits one
// block, otherwise 262 bytes with kBeginsAndContinues.
CommandBlock FirstBlock(std::size_t commandSize);

// The block after those that end at `sent`: 262 bytes with kContinuesMore when
// more than 262 are left, otherwise all that is left with kContinuesAndEnds.
CommandBlock NextBlock(std::size_t commandSize, std::size_t sent);

enum class Step {
  kDone,           // the exchange is complete
  kSendNextBlock,  // send the next command block
  kAskForMore,     // send an empty kAskForMore block for the rest of the answer
  kProtocolFault,  // the answer's chain parameter does not fit: SCARD_F_INTERNAL_ERROR
};

// What follows an answer block with `chainParameter`.
// - One-block command: 0x00, 0x02, 0x10 done; 0x01, 0x03 ask for more.
// - Chained command: 0x00, 0x02 done; 0x10 send the next block (NextBlock:
//   empty, "continues and ends", once no command bytes are left); 0x01, 0x03
//   ask for more once no command bytes are left.
// Everything else, including 0x01/0x03 while command bytes are left (the
// reader answers before it has the whole command), is a protocol fault.
Step NextStep(std::uint8_t chainParameter, bool chainedCommand, std::size_t commandBytesLeft);

// Bound on the answer blocks of one transmit: enough for the longest extended
// answer (65538 bytes) in blocks of 64 bytes; a reader that asks for more
// continuations than this is not answering a real command.
inline constexpr std::size_t kMaxAnswerBlocks = 1024;

}  // namespace bridge::chaining
