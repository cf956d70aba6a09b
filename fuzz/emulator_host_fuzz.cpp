// The reader emulator facing a hostile host: the bytes a host sends, cut
// anywhere, go through the emulator's frame gathering (FrameAssembler) and
// every whole frame through its command logic (ReaderCore), between changes
// of the slot as the emulator's own API makes them. The reader must neither
// crash nor answer with a broken frame.
//
// Input layout (fuzz::Input fields):
//   Byte   card kind (index into the catalogue's kinds)
//   Byte   flags: bit 0 card inserted, bit 1 card-change notifications on
//   Byte   command block size (0: the reader's default, else 1..512)
//   Byte   answer block size (likewise)
//   then events, each a Byte (see Event) and its fields.
//
// Findings: sanitizer reports, and the properties CheckReply states for
// every reply.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "emulator/card_catalog.h"
#include "emulator/card_kind.h"
#include "emulator/ccid_codes.h"
#include "emulator/frame_assembler.h"
#include "emulator/frame_codec.h"
#include "emulator/reader_core.h"
#include "emulator/reader_emulator.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/input_layouts.h"

namespace {

using emulator::CardKind;
using fuzz::Require;
namespace ccid = emulator::ccid;

constexpr std::size_t kMaxEvents = 256;
constexpr int kMaxExtraTimeExtensions = 3;
// The highest card kind number looked for in the catalogue; families add
// kinds below it.
constexpr unsigned kHighestKindTried = 64;
// Largest answer data the bridge takes in (289 bytes).
constexpr std::size_t kMaxEscapeAnswerData = 289;

using Event = fuzz::HostEvent;

// The kind numbered `choice`; a number the catalogue does not know is the
// empty slot. By number, not by position in a list, so that kept inputs keep
// their card as families add kinds.
CardKind KindOf(std::uint8_t choice) {
  const auto kind = static_cast<CardKind>(choice % (kHighestKindTried + 1));
  return emulator::CardKindName(kind) == "unknown" ? CardKind::kNone : kind;
}

std::size_t BlockSize(std::uint8_t code, std::size_t fallback) {
  return code == 0 ? fallback : 1 + (code * emulator::kMaxBlockSize / 256) % emulator::kMaxBlockSize;
}

// Every whole request gets exactly one answer, last, after any time
// extensions; every frame sent is whole, of an answer type, with the
// request's sequence number; and no answer is longer than the host's side
// takes in (an escape answer: the bridge's 289 data bytes; a transfer
// answer: one answer block).
void CheckReply(const emulator::CoreReply& reply, std::span<const std::uint8_t> request, std::size_t answerBlockSize) {
  Require(!reply.frames.empty() && reply.frames.back().isAnswer);
  for (const emulator::Outgoing& out : reply.frames) {
    Require(out.isAnswer == (&out == &reply.frames.back()));
    const std::vector<std::uint8_t>& bytes = out.bytes;
    Require(bytes.size() >= ccid::kFrameOverhead);
    Require(emulator::ReadLengthField(bytes) == bytes.size() - ccid::kFrameOverhead);
    Require(emulator::XorChecksum(bytes) == 0);
    const std::uint8_t type = bytes[ccid::kOffsetType];
    Require(type >= static_cast<std::uint8_t>(ccid::Answer::kDataBlock) &&
            type <= static_cast<std::uint8_t>(ccid::Answer::kSpeedChanged) &&
            type != static_cast<std::uint8_t>(ccid::Answer::kNotification));
    Require(bytes[ccid::kOffsetSeq] == request[ccid::kOffsetSeq]);
    const std::size_t dataSize = bytes.size() - ccid::kFrameOverhead;
    if (type == static_cast<std::uint8_t>(ccid::Answer::kEscape)) Require(dataSize <= kMaxEscapeAnswerData);
    if (request[ccid::kOffsetType] == static_cast<std::uint8_t>(ccid::Request::kXfrBlock)) {
      Require(dataSize <= answerBlockSize);
    }
  }
  if (reply.speedCodeAfter) Require(emulator::SpeedOfCode(*reply.speedCodeAfter) != 0);
}

// The serving loop's handling of what is buffered: whole frames to the
// command logic, bytes that cannot start a frame skipped.
void Drain(emulator::FrameAssembler& assembler, emulator::ReaderCore& core, std::size_t answerBlockSize) {
  std::vector<std::uint8_t> frame;
  for (;;) {
    const emulator::AssembleResult result = assembler.Next(frame);
    if (result == emulator::AssembleResult::kNeedMore) return;
    if (result == emulator::AssembleResult::kFrame) CheckReply(core.Handle(frame), frame, answerBlockSize);
  }
}

// Pushes bytes as the line would hand them over: no more than there is room
// for at a time, with the buffered frames handled in between.
void Deliver(emulator::FrameAssembler& assembler, emulator::ReaderCore& core, std::size_t answerBlockSize,
             std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t taken = assembler.Push(bytes);
    bytes = bytes.subspan(taken);
    Drain(assembler, core, answerBlockSize);
    // A full buffer that holds no whole frame: the reader's inter-byte
    // time-out gives up its front.
    if (taken == 0) assembler.DropFront();
  }
}

std::vector<std::uint8_t> BuildFrame(fuzz::Input& input) {
  std::vector<std::uint8_t> frame(ccid::kHeaderSize, 0);
  frame[ccid::kOffsetType] = input.Byte();
  frame[ccid::kOffsetSlot] = input.Byte();
  frame[ccid::kOffsetSeq] = input.Byte();
  for (std::size_t i = 0; i < 3; ++i) frame[ccid::kOffsetSpecific + i] = input.Byte();
  const auto data = input.Counted();
  for (std::size_t i = 0; i < 4; ++i) {
    frame[ccid::kOffsetLength + i] = static_cast<std::uint8_t>(data.size() >> (8 * i));
  }
  frame.insert(frame.end(), data.begin(), data.end());
  frame.push_back(emulator::XorChecksum(frame));
  return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(std::span(data, size));
  emulator::Options options;
  options.card = KindOf(input.Byte());
  const std::uint8_t flags = input.Byte();
  options.cardInserted = (flags & 1) != 0;
  options.monitor = (flags & 2) != 0;
  options.commandBlockSize = BlockSize(input.Byte(), emulator::kDefaultCommandBlockSize);
  options.answerBlockSize = BlockSize(input.Byte(), emulator::kDefaultAnswerBlockSize);

  const std::size_t blockSize = options.answerBlockSize;
  emulator::ReaderCore core(options);
  emulator::FrameAssembler assembler(emulator::kMaxBlockSize);
  for (std::size_t events = 0; events < kMaxEvents && !input.Empty(); ++events) {
    // An event number past the last does nothing (no modulo: kept inputs
    // keep their meaning as events are added).
    switch (static_cast<Event>(input.Byte())) {
      case Event::kRawBytes:
        Deliver(assembler, core, blockSize, input.Counted());
        break;
      case Event::kFrame:
        Deliver(assembler, core, blockSize, BuildFrame(input));
        break;
      case Event::kStall:
        assembler.DropFront();
        Drain(assembler, core, blockSize);
        break;
      case Event::kInsert:
        static_cast<void>(core.slot().Insert());
        core.ForgetLastAnswer();
        break;
      case Event::kRemove:
        static_cast<void>(core.slot().Remove());
        core.ForgetLastAnswer();
        break;
      case Event::kSelect:
        static_cast<void>(core.slot().Select(KindOf(input.Byte())));
        core.ForgetLastAnswer();
        break;
      case Event::kPin:
        core.slot().Pin(input.Flag());
        core.ForgetLastAnswer();
        break;
      case Event::kTimeExtensions:
        core.AddTimeExtensions(input.Byte() % (kMaxExtraTimeExtensions + 1));
        break;
      case Event::kLoadCardState: {
        const auto state = input.Counted();
        if (emulator::CardModel* card = core.slot().PresentCard()) {
          // A card takes the bytes or stays as it was; either way it must
          // still serve, which the frames after this event show. What it
          // saves it takes back.
          if (card->LoadState(state)) {
            const std::vector<std::uint8_t> saved = card->SaveState();
            Require(saved.empty() || card->LoadState(saved));
          }
        }
        break;
      }
      case Event::kMonitor:
        core.SetMonitor(input.Flag());
        break;
      case Event::kCount:
      default:
        break;
    }
  }
  return 0;
}
