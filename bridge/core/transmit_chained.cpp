// The chained transmit: the exchanges of a long command or a long answer.
// The decisions (block sizes, levels, what a chain parameter asks for) are in
// chaining.cpp; this file runs them.
#include <algorithm>
#include <array>
#include <mutex>

#include "bridge/core/chaining.h"
#include "bridge/core/reader_commands.h"

namespace bridge {
namespace {

// Appends one answer block to the caller's buffer as far as it fits; the
// total counts every byte, so that a short buffer learns the length it needs.
void Append(std::span<const std::uint8_t> block, std::span<std::uint8_t> answer, std::uint32_t& total, bool& overflow) {
  if (!overflow && total + block.size() <= answer.size()) {
    std::copy(block.begin(), block.end(), answer.begin() + total);
  } else {
    overflow = true;
  }
  total += static_cast<std::uint32_t>(block.size());
}

}  // namespace

Result TransmitChained(Channel& channel, int port, std::span<const std::uint8_t> command,
                       std::span<std::uint8_t> answer, std::uint32_t& totalLength) {
  totalLength = 0;
  std::lock_guard chain(channel.chainLock);
  const bool chainedCommand = chaining::IsChainedCommand(command.size());
  chaining::CommandBlock block = chaining::FirstBlock(command.size());
  std::size_t sent = 0;
  bool overflow = false;
  std::array<std::uint8_t, kMaxChainedBlockAnswer> staging{};

  for (std::size_t blocks = 0; blocks < chaining::kMaxAnswerBlocks + command.size() / chaining::kBlockSize + 1;
       ++blocks) {
    std::uint32_t blockLength = 0;
    std::uint8_t chainParameter = 0;
    const Result result =
        ReaderXfrBlock(channel, port, static_cast<std::uint16_t>(block.level),
                       command.subspan(block.offset, block.size), staging, blockLength, chainParameter);
    // The block was read whole but exceeds the staging area: refuse it
    // rather than cut it.
    if (result == kCallerBufferTooSmall) return kAnswerTooLong;
    if (result != kSuccess) return result;
    sent = block.offset + block.size;
    Append(std::span(staging).first(blockLength), answer, totalLength, overflow);

    switch (chaining::NextStep(chainParameter, chainedCommand, command.size() - sent)) {
      case chaining::Step::kDone:
        return overflow ? kCallerBufferTooSmall : kSuccess;
      case chaining::Step::kSendNextBlock:
        block = chaining::NextBlock(command.size(), sent);
        break;
      case chaining::Step::kAskForMore:
        block = {sent, 0, chaining::Level::kAskForMore};
        break;
      case chaining::Step::kProtocolFault:
        return SCARD_F_INTERNAL_ERROR;
    }
  }
  return SCARD_F_INTERNAL_ERROR;
}

}  // namespace bridge
