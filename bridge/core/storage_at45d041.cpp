// Storage commands on AT45D041 cards (serial flash): 2048 pages of 264 bytes.
//
// A short command's 16 address bits cannot hold a byte address of the chip's
// 540 672 bytes, so P1-P2 name a page and a place in it: P1 bits 2-0 and P2
// the page (0..2047), P1 bits 7-3 the offset in the page in 16-byte steps
// (0..16: offsets 0, 16, ... 256). A command stays inside its page.
#include <algorithm>
#include <array>

#include "bridge/core/storage_command.h"

namespace bridge::storage {
namespace {

using Opcode = wire::At45d041Opcode;

constexpr std::uint8_t kPageHighMask = 0x07;   // P1 bits 2-0
constexpr unsigned kOffsetShift = 3;           // P1 bits 7-3
constexpr std::size_t kOffsetStep = 16;

struct Place {
  std::size_t page;
  std::size_t offset;
};

Place PlaceOf(const Parsed& parsed) {
  return {static_cast<std::size_t>(parsed.p1 & kPageHighMask) << 8 | parsed.p2,
          static_cast<std::size_t>(parsed.p1 >> kOffsetShift) * kOffsetStep};
}

// One opcode with its data (after the opcode byte) and `answerSize` bytes back.
bool Run(Command& command, Opcode opcode, const Place& place, std::span<const std::uint8_t> data,
         std::size_t answerSize, std::span<const std::uint8_t>& payload, StorageOutcome& outcome) {
  std::array<std::uint8_t, 1 + wire::kAt45d041MaxWriteChunk> bytes{static_cast<std::uint8_t>(opcode)};
  const std::size_t dataSize = std::min(data.size(), wire::kAt45d041MaxWriteChunk);
  std::copy_n(data.begin(), dataSize, bytes.begin() + 1);
  return SendExpecting(command,
                       {wire::RequestCode::kAt45d041Command, static_cast<std::uint16_t>(place.page),
                        static_cast<std::uint16_t>(place.offset), static_cast<std::uint16_t>(answerSize),
                        std::span<const std::uint8_t>(bytes).first(1 + dataSize)},
                       answerSize, payload, outcome);
}

StorageOutcome Read(Command& command, const Parsed& parsed) {
  if (!parsed.data.empty() || parsed.le == 0) return command.Finish(kSwWrongLength);
  const Place place = PlaceOf(parsed);
  if (place.offset + parsed.le > wire::kAt45d041PageSize) return command.Finish(kSwWrongParameters);
  std::span<const std::uint8_t> payload;
  StorageOutcome outcome;
  if (!Run(command, Opcode::kMainMemoryPageRead, place, {}, parsed.le, payload, outcome)) return outcome;
  command.AppendData(payload);
  return command.Finish(kSwOk);
}

// The page goes to buffer 1, the data into the buffer, and the buffer back
// to the page with the chip's built-in erase: the rest of the page stays.
StorageOutcome Update(Command& command, const Parsed& parsed) {
  if (!parsed.valid || parsed.data.empty()) return command.Finish(kSwWrongLength);
  const Place place = PlaceOf(parsed);
  if (place.offset + parsed.data.size() > wire::kAt45d041PageSize) return command.Finish(kSwWrongParameters);
  std::span<const std::uint8_t> payload;
  StorageOutcome outcome;
  if (!Run(command, Opcode::kPageToBuffer1Transfer, {place.page, 0}, {}, 0, payload, outcome)) return outcome;
  if (!Run(command, Opcode::kPageProgramThroughBuffer1, place, parsed.data, 0, payload, outcome)) return outcome;
  return command.Finish(kSwOk);
}

}  // namespace

StorageOutcome At45d041Command(Command& command, const Parsed& parsed) {
  switch (parsed.ins) {
    case kInsReadBinary: return Read(command, parsed);
    case kInsUpdateBinary: return Update(command, parsed);
    default: return command.Finish(kSwUnknownInstruction);  // the chip has no password
  }
}

}  // namespace bridge::storage
