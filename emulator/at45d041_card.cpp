/*
 * Emulates an AT45D041 data-flash card behind the reader's family requests. HandleFamilyRequest
 * takes the opcode from the first data byte, the page from wValue, the byte address from wIndex,
 * the bytes after the opcode as write data and wLength as the read length, and passes them to
 * At45d041Chip::Run. Run looks the opcode up in a table that gives its action and buffer, checks
 * every range before touching memory, then reads or moves whole 264-byte pages between flash and
 * the two buffers. The saved state is a format byte followed by every flash page in page order;
 * buffers and the compare bit are not saved.
 */
#include "emulator/at45d041_card.h"

#include <algorithm>

namespace emulator::at45d041 {

namespace {

using orvex::wire::AnswerStatus;
using orvex::wire::At45d041Opcode;
using orvex::wire::RequestCode;

// The status bytes 6D 00 that every APDU gets: this card is driven by family requests only.
constexpr std::array<std::uint8_t, 2> kNoApdus = {0x6D, 0x00};
constexpr std::size_t kOpcodeSize = 1;
constexpr std::size_t kStatusSize = 1;
constexpr int kBuffer1 = 1;
constexpr int kBuffer2 = 2;

// The opcode's buffer (1 or 2) and what it does.
enum class Action {
  kPageRead,
  kBufferRead,
  kToBuffer,
  kCompare,
  kBufferWrite,
  kProgramErase,
  // Buffer to page without erase: page bits are ANDed with the buffer bits.
  kProgram,
  // Buffer write followed by programming the whole buffer into the page.
  kThrough,
  // Page to buffer, then buffer back to page: the page keeps its bytes and the buffer ends up
  // holding a copy of them.
  kRewrite,
  kStatus
};
struct OpcodeRow {
  At45d041Opcode opcode;
  Action action;
  // Buffer number 1 or 2 selects buffers_[0] or buffers_[1].
  int buffer;  // 0 where none takes part
};
// An opcode absent from this table is refused with a bad-parameter answer.
constexpr OpcodeRow kOpcodes[] = {
    {At45d041Opcode::kMainMemoryPageRead, Action::kPageRead, 0},
    {At45d041Opcode::kBuffer1Read, Action::kBufferRead, kBuffer1},
    {At45d041Opcode::kBuffer2Read, Action::kBufferRead, kBuffer2},
    {At45d041Opcode::kPageToBuffer1Transfer, Action::kToBuffer, kBuffer1},
    {At45d041Opcode::kPageToBuffer2Transfer, Action::kToBuffer, kBuffer2},
    {At45d041Opcode::kPageToBuffer1Compare, Action::kCompare, kBuffer1},
    {At45d041Opcode::kPageToBuffer2Compare, Action::kCompare, kBuffer2},
    {At45d041Opcode::kBuffer1Write, Action::kBufferWrite, kBuffer1},
    {At45d041Opcode::kBuffer2Write, Action::kBufferWrite, kBuffer2},
    {At45d041Opcode::kBuffer1ToPageWithErase, Action::kProgramErase, kBuffer1},
    {At45d041Opcode::kBuffer2ToPageWithErase, Action::kProgramErase, kBuffer2},
    {At45d041Opcode::kBuffer1ToPageWithoutErase, Action::kProgram, kBuffer1},
    {At45d041Opcode::kBuffer2ToPageWithoutErase, Action::kProgram, kBuffer2},
    {At45d041Opcode::kPageProgramThroughBuffer1, Action::kThrough, kBuffer1},
    {At45d041Opcode::kPageProgramThroughBuffer2, Action::kThrough, kBuffer2},
    {At45d041Opcode::kAutoPageRewriteBuffer1, Action::kRewrite, kBuffer1},
    {At45d041Opcode::kAutoPageRewriteBuffer2, Action::kRewrite, kBuffer2},
    {At45d041Opcode::kStatusRegisterRead, Action::kStatus, 0},
};

// Linear search over the table; returns null for an unlisted opcode.
const OpcodeRow* FindOpcode(std::uint8_t opcode) {
  for (const OpcodeRow& row : kOpcodes) {
    if (static_cast<std::uint8_t>(row.opcode) == opcode) return &row;
  }
  return nullptr;
}

// A refusal carries no read bytes.
OpcodeResult Refuse(AnswerStatus status) {
  return {status, {}};
}

}  // namespace

// A new chip has every flash byte at FF; Reset then erases both buffers and clears the compare
// bit.
At45d041Chip::At45d041Chip() : flash_(kPageCount) {
  for (Page& page : flash_) page.fill(kErased);
  Reset();
}

// Flash is left untouched; only the volatile buffers and the compare result are cleared.
void At45d041Chip::Reset() {
  for (Page& buffer : buffers_) buffer.fill(kErased);
  compareMismatch_ = false;
}

// Without a mismatch this gives 0x80 | 0x18 = 0x98; after a failed compare it is 0xD8.
std::uint8_t At45d041Chip::Status() const {
  // Every operation completes before the reader answers, so the chip is
  // always ready when the status is read.
  return static_cast<std::uint8_t>(kStatusReady | (compareMismatch_ ? kStatusCompareMismatch : 0) | kStatusDensity);
}

OpcodeResult At45d041Chip::Run(std::uint8_t opcode, std::size_t page, std::size_t address,
                               std::span<const std::uint8_t> data, std::size_t readLength) {
  const OpcodeRow* row = FindOpcode(opcode);
  if (row == nullptr) return Refuse(AnswerStatus::kBadParameter);
  // Only these two actions take readLength, and only these two in the writes line below take data.
  const bool reads = row->action == Action::kPageRead || row->action == Action::kBufferRead;
  const bool writes = row->action == Action::kBufferWrite || row->action == Action::kThrough;
  if (row->action == Action::kStatus) {
    // The status opcode is handled before the page and address checks, which it ignores, and must
    // read exactly one byte with no data.
    if (readLength != kStatusSize || !data.empty()) return Refuse(AnswerStatus::kBadParameter);
    return {AnswerStatus::kOk, {Status()}};
  }
  // Ranges: a page beyond the last, a byte address beyond the page, a read or
  // write running past the page's (or buffer's) end are refused, never
  // wrapped. Commands that neither read nor write take no length.
  if (page >= kPageCount || address >= kPageSize) return Refuse(AnswerStatus::kBadParameter);
  // For example, a page-to-buffer transfer that carries data, or one that asks for read bytes, is
  // refused.
  if ((!reads && readLength != 0) || (!writes && !data.empty())) return Refuse(AnswerStatus::kBadParameter);
  // The subtraction cannot wrap because address < kPageSize was checked. At address 260, reading 4
  // bytes passes while reading 5 is refused.
  if (readLength > kPageSize - address || data.size() > kPageSize - address) {
    return Refuse(AnswerStatus::kBadParameter);
  }
  Page& flashPage = flash_[page];
  // The buffer pointer is null only for actions without a buffer, and those cases never
  // dereference it.
  Page* buffer = row->buffer != 0 ? &buffers_[static_cast<std::size_t>(row->buffer - 1)] : nullptr;
  // Iterator arithmetic on std::array needs a signed offset.
  const auto at = static_cast<std::ptrdiff_t>(address);
  switch (row->action) {
    case Action::kPageRead:
      return {AnswerStatus::kOk,
              std::vector<std::uint8_t>(flashPage.begin() + at,
                                        flashPage.begin() + at + static_cast<std::ptrdiff_t>(readLength))};
    case Action::kBufferRead:
      return {AnswerStatus::kOk,
              std::vector<std::uint8_t>(buffer->begin() + at,
                                        buffer->begin() + at + static_cast<std::ptrdiff_t>(readLength))};
    case Action::kToBuffer:
      *buffer = flashPage;
      break;
    case Action::kCompare:
      // Each compare overwrites the result of the previous one, and Status reports it as bit 6.
      compareMismatch_ = *buffer != flashPage;
      break;
    case Action::kBufferWrite:
      // Only data.size() bytes from the address on change; the rest of the buffer keeps its bytes.
      std::copy(data.begin(), data.end(), buffer->begin() + at);
      break;
    case Action::kProgramErase:
      // Erase then program leaves the page equal to the buffer.
      flashPage = *buffer;
      break;
    case Action::kProgram:
      // Programming without erase can only clear bits.
      for (std::size_t i = 0; i < kPageSize; ++i) flashPage[i] &= (*buffer)[i];
      break;
    case Action::kThrough:
      std::copy(data.begin(), data.end(), buffer->begin() + at);
      flashPage = *buffer;
      break;
    case Action::kRewrite:
      *buffer = flashPage;
      flashPage = *buffer;
      break;
    case Action::kStatus:
      break;
  }
  // Actions that return no bytes answer with the default result: OK and an empty read.
  return {};
}

// 1 + 2048 * 264 bytes: the format byte, then page 0 to page 2047.
std::vector<std::uint8_t> At45d041Chip::Save() const {
  std::vector<std::uint8_t> state;
  state.reserve(kStateSize);
  state.push_back(kStateFormat);
  for (const Page& page : flash_) state.insert(state.end(), page.begin(), page.end());
  return state;
}

bool At45d041Chip::Load(std::span<const std::uint8_t> state) {
  // Any other size or format byte is rejected and the chip is left as it was.
  if (state.size() != kStateSize || state[0] != kStateFormat) return false;
  for (std::size_t p = 0; p < kPageCount; ++p) {
    std::copy_n(state.begin() + static_cast<std::ptrdiff_t>(1 + p * kPageSize), kPageSize, flash_[p].begin());
  }
  // Buffers and the compare bit are not part of the state, so loading clears them.
  Reset();
  return true;
}

CardResponse At45d041Card::Transfer(std::span<const std::uint8_t>) {
  return {std::vector<std::uint8_t>(kNoApdus.begin(), kNoApdus.end()), 0};
}

// The request code must be the AT45D041 command and the data must hold at least the opcode byte;
// otherwise the request is malformed.
FamilyAnswer At45d041Card::HandleFamilyRequest(const FamilyRequest& request) {
  if (request.code != static_cast<std::uint8_t>(RequestCode::kAt45d041Command) || request.data.size() < kOpcodeSize) {
    return {static_cast<std::uint8_t>(AnswerStatus::kBadRequest), {}};
  }
  // The read length is limited to what one answer can carry, before any opcode runs.
  if (request.length > orvex::wire::kMaxAnswerPayload) {
    return {static_cast<std::uint8_t>(AnswerStatus::kBadParameter), {}};
  }
  OpcodeResult result =
      chip_.Run(request.data[0], request.value, request.index, request.data.subspan(kOpcodeSize), request.length);
  return {static_cast<std::uint8_t>(result.status), std::move(result.read)};
}

}  // namespace emulator::at45d041
