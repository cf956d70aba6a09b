#include "bridge/core/chaining.h"

namespace bridge::chaining {

bool IsChainedCommand(std::size_t commandSize) {
  return commandSize > kBlockSize;
}

CommandBlock FirstBlock(std::size_t commandSize) {
  if (!IsChainedCommand(commandSize)) return {0, commandSize, Level::kBeginsAndEnds};
  return {0, kBlockSize, Level::kBeginsAndContinues};
}

CommandBlock NextBlock(std::size_t commandSize, std::size_t sent) {
  const std::size_t left = sent < commandSize ? commandSize - sent : 0;
  if (left > kBlockSize) return {sent, kBlockSize, Level::kContinuesMore};
  return {sent, left, Level::kContinuesAndEnds};
}

Step NextStep(std::uint8_t chainParameter, bool chainedCommand, std::size_t commandBytesLeft) {
  switch (static_cast<ChainParameter>(chainParameter)) {
    case ChainParameter::kBeginsAndEnds:
    case ChainParameter::kContinuesAndEnds:
      return Step::kDone;
    case ChainParameter::kExpectMore:
      // After the last block the prepared block is empty ("continues and
      // ends"): a reader that asked for more than there was gets it and may
      // still answer. The transmit's block bound ends a reader that never does.
      return chainedCommand ? Step::kSendNextBlock : Step::kDone;
    case ChainParameter::kBeginsAndContinues:
    case ChainParameter::kContinuesMore:
      return commandBytesLeft == 0 ? Step::kAskForMore : Step::kProtocolFault;
  }
  return Step::kProtocolFault;
}

}  // namespace bridge::chaining
