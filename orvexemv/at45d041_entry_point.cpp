// AT45D041 cards: AT45D041Cmd runs one of the chip's opcodes. Reads longer
// than one answer and writes longer than one request are split: a read into
// reads of consecutive parts, a buffer write into writes of consecutive parts,
// a page program through a buffer into buffer writes and one program that
// carries the last part.
#include <algorithm>
#include <array>
#include <span>

#include "orvexemv/card_request.h"
#include "orvexemv/orvex_exports.h"

namespace {

using orvex::CardRequest;
using orvex::SendCardRequest;
namespace wire = orvex::wire;
using wire::At45d041Opcode;

constexpr std::uint32_t kPageSize = wire::kAt45d041PageSize;
constexpr std::uint32_t kPageCount = wire::kAt45d041PageCount;
constexpr std::uint32_t kOnlySlot = 0;
constexpr std::uint32_t kStatusSize = 1;

enum class Kind { kRead, kStatus, kWrite, kThrough, kPlain };

struct OpcodeKind {
  At45d041Opcode opcode;
  Kind kind;
  At45d041Opcode bufferWrite;  // kThrough: the buffer write of the same buffer
};

constexpr OpcodeKind kOpcodes[] = {
    {At45d041Opcode::kMainMemoryPageRead, Kind::kRead, {}},
    {At45d041Opcode::kBuffer1Read, Kind::kRead, {}},
    {At45d041Opcode::kBuffer2Read, Kind::kRead, {}},
    {At45d041Opcode::kPageToBuffer1Transfer, Kind::kPlain, {}},
    {At45d041Opcode::kPageToBuffer2Transfer, Kind::kPlain, {}},
    {At45d041Opcode::kPageToBuffer1Compare, Kind::kPlain, {}},
    {At45d041Opcode::kPageToBuffer2Compare, Kind::kPlain, {}},
    {At45d041Opcode::kBuffer1Write, Kind::kWrite, {}},
    {At45d041Opcode::kBuffer2Write, Kind::kWrite, {}},
    {At45d041Opcode::kBuffer1ToPageWithErase, Kind::kPlain, {}},
    {At45d041Opcode::kBuffer2ToPageWithErase, Kind::kPlain, {}},
    {At45d041Opcode::kBuffer1ToPageWithoutErase, Kind::kPlain, {}},
    {At45d041Opcode::kBuffer2ToPageWithoutErase, Kind::kPlain, {}},
    {At45d041Opcode::kPageProgramThroughBuffer1, Kind::kThrough, At45d041Opcode::kBuffer1Write},
    {At45d041Opcode::kPageProgramThroughBuffer2, Kind::kThrough, At45d041Opcode::kBuffer2Write},
    {At45d041Opcode::kAutoPageRewriteBuffer1, Kind::kPlain, {}},
    {At45d041Opcode::kAutoPageRewriteBuffer2, Kind::kPlain, {}},
    {At45d041Opcode::kStatusRegisterRead, Kind::kStatus, {}},
};

const OpcodeKind* Find(std::uint8_t opcode) {
  for (const OpcodeKind& row : kOpcodes) {
    if (static_cast<std::uint8_t>(row.opcode) == opcode) return &row;
  }
  return nullptr;
}

// One opcode with up to one request's worth of data and of answer.
OrvexStatus Send(SCARDHANDLE card, At45d041Opcode opcode, std::uint32_t page, std::uint32_t address,
                 std::span<const std::uint8_t> data, std::span<std::uint8_t> answer) {
  std::array<std::uint8_t, 1 + wire::kAt45d041MaxWriteChunk> bytes{};
  bytes[0] = static_cast<std::uint8_t>(opcode);
  std::copy(data.begin(), data.end(), bytes.begin() + 1);
  const CardRequest request{wire::RequestCode::kAt45d041Command, static_cast<std::uint16_t>(page),
                            static_cast<std::uint16_t>(address), static_cast<std::uint16_t>(answer.size()),
                            std::span<const std::uint8_t>(bytes).first(1 + data.size())};
  return SendCardRequest(card, request, answer);
}

OrvexStatus Read(SCARDHANDLE card, At45d041Opcode opcode, std::uint32_t page, std::uint32_t address,
                 std::span<std::uint8_t> out, std::uint32_t* receivedLength) {
  for (std::size_t done = 0; done < out.size();) {
    const std::size_t part = std::min(wire::kMaxAnswerPayload, out.size() - done);
    const OrvexStatus status =
        Send(card, opcode, page, address + static_cast<std::uint32_t>(done), {}, out.subspan(done, part));
    if (status != kOrvexOk) return status;
    done += part;
    *receivedLength = static_cast<std::uint32_t>(done);
  }
  return kOrvexOk;
}

// Writes `data` in parts with `partOpcode`; the last part goes with
// `lastOpcode` (the same opcode for a plain buffer write). No data at all is
// one request of `lastOpcode` without data.
OrvexStatus Write(SCARDHANDLE card, At45d041Opcode partOpcode, At45d041Opcode lastOpcode, std::uint32_t page,
                  std::uint32_t address, std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  do {
    const std::size_t part = std::min(wire::kAt45d041MaxWriteChunk, data.size() - done);
    const bool last = done + part == data.size();
    const OrvexStatus status = Send(card, last ? lastOpcode : partOpcode, page,
                                    address + static_cast<std::uint32_t>(done), data.subspan(done, part), {});
    if (status != kOrvexOk) return status;
    done += part;
  } while (done < data.size());
  return kOrvexOk;
}

}  // namespace

extern "C" {

OrvexStatus AT45D041Cmd(std::uint8_t opcode, SCARDHANDLE card, std::uint32_t slot, std::uint32_t page,
                        std::uint32_t address, std::uint32_t writeLength, const std::uint8_t* writeData,
                        std::uint32_t readLength, std::uint8_t* readBuffer, std::uint32_t* receivedLength) {
  if (receivedLength == nullptr) return kOrvexBadArgument;
  *receivedLength = 0;
  const OpcodeKind* row = Find(opcode);
  // The reader has one slot, and a page and byte address of the chip are
  // checked here already; the lengths count only for the opcodes that read or
  // write.
  if (row == nullptr || slot != kOnlySlot || page >= kPageCount || address >= kPageSize) return kOrvexBadArgument;
  switch (row->kind) {
    case Kind::kRead:
      if (readLength > kPageSize - address || (readBuffer == nullptr && readLength != 0)) return kOrvexBadArgument;
      return Read(card, row->opcode, page, address, std::span(readBuffer, readLength), receivedLength);
    case Kind::kStatus:
      if (readLength < kStatusSize || readBuffer == nullptr) return kOrvexBadArgument;
      return Read(card, row->opcode, page, address, std::span(readBuffer, kStatusSize), receivedLength);
    case Kind::kWrite:
    case Kind::kThrough: {
      if (writeLength > kPageSize - address || (writeData == nullptr && writeLength != 0)) return kOrvexBadArgument;
      const At45d041Opcode partOpcode = row->kind == Kind::kThrough ? row->bufferWrite : row->opcode;
      return Write(card, partOpcode, row->opcode, page, address, std::span(writeData, writeLength));
    }
    case Kind::kPlain:
      break;
  }
  return Send(card, row->opcode, page, address, {}, {});
}

}  // extern "C"
