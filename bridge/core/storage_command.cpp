// The shared machinery of the storage-command tables.
#include "bridge/core/storage_command.h"

#include <algorithm>

namespace bridge::storage {
namespace {

// Writes `value` little-endian, low byte first: 0x03FD puts FD at `offset` and 03 at `offset + 1`.
void Put16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

// The count goes into the low nibble, capped at 15: 3 attempts give 63 C3, and 20 give 63 CF.
std::uint16_t AttemptsLeftWord(unsigned attempts) {
  return static_cast<std::uint16_t>(kSwAttemptsLeft | std::min<unsigned>(attempts, kAttemptsShownMost));
}

// P1 and P2 also form the address, P1 high: P1 0x01 and P2 0x20 give 0x120. `le` starts at 0 and
// `valid` at true.
Parsed Parse(std::span<const std::uint8_t> apdu) {
  Parsed parsed{apdu[kOffsetIns], apdu[kOffsetP1], apdu[kOffsetP2],
                static_cast<std::size_t>(apdu[kOffsetP1]) << 8 | apdu[kOffsetP2], {}, 0, true};
  // A bare header has neither Le nor data, so `le` stays 0, which the read handlers answer with 67
  // 00.
  if (apdu.size() == kApduHeader) return parsed;
  const std::size_t p3 = apdu[kOffsetP3];
  // A single byte after the header is Le, and 0 means 256.
  if (apdu.size() == kApduHeader + 1) {
    parsed.le = p3 == 0 ? kShortLeZeroMeans : p3;
    return parsed;
  }
  // Otherwise P3 is Lc and everything after it is data.
  parsed.data = apdu.subspan(kApduHeader + 1);
  // A trailing Le after the data is allowed and ignored.
  if (parsed.data.size() == p3 + 1) parsed.data = parsed.data.first(p3);
  // Lc 0, or a data length that still disagrees with Lc (Lc 4 with 3 bytes), leaves `data` as
  // received but marks the command not valid.
  parsed.valid = p3 != 0 && parsed.data.size() == p3;
  return parsed;
}

// kBadRequest, and any status byte value outside the named ones, become 6F 00.
std::uint16_t StatusWordOf(wire::AnswerStatus status) {
  switch (status) {
    case wire::AnswerStatus::kOk: return kSwOk;
    case wire::AnswerStatus::kCardRefused: return kSwRefused;
    case wire::AnswerStatus::kBadParameter: return kSwWrongParameters;
    case wire::AnswerStatus::kNoCard:
    case wire::AnswerStatus::kWrongMode: return kSwNotAllowed;
    case wire::AnswerStatus::kBadRequest: break;
  }
  return kSwNoPreciseDiagnosis;
}

// `payload` points into the member `answer_`, which every later Send overwrites, so a caller must
// copy or use the payload before sending again.
bool Command::Send(const Request& request, wire::AnswerStatus& status, std::span<const std::uint8_t>& payload) {
  std::array<std::uint8_t, wire::kHeaderSize + kMaxRequestData> bytes{};
  if (request.data.size() > kMaxRequestData) {
    // The tables never build such a request; refuse it rather than cut it.
    result_ = SCARD_E_INVALID_PARAMETER;
    return false;
  }
  bytes[wire::kOffsetRequestType] = wire::kVendorRequestType;
  bytes[wire::kOffsetRequest] = static_cast<std::uint8_t>(request.code);
  Put16(bytes, wire::kOffsetValue, request.value);
  Put16(bytes, wire::kOffsetIndex, request.index);
  Put16(bytes, wire::kOffsetLength, request.length);
  std::copy(request.data.begin(), request.data.end(), bytes.begin() + wire::kHeaderSize);
  std::size_t answerLength = 0;
  result_ = escape_(std::span(bytes).first(wire::kHeaderSize + request.data.size()), answer_, answerLength);
  if (result_ != SCARD_S_SUCCESS) return false;
  // An empty answer has no status byte, and a length beyond `answer_` would make the subspan below
  // run past the buffer.
  if (answerLength == 0 || answerLength > answer_.size()) {
    result_ = SCARD_F_COMM_ERROR;
    return false;
  }
  status = static_cast<wire::AnswerStatus>(answer_[0]);
  payload = std::span<const std::uint8_t>(answer_).subspan(1, answerLength - 1);
  return true;
}

void Command::AppendData(std::span<const std::uint8_t> data) {
  // Two bytes are kept free for the status word. With 258 bytes and 250 already appended, the room
  // is 6 and the rest of `data` is dropped.
  const std::size_t room = response_.size() > length_ + 2 ? response_.size() - length_ - 2 : 0;
  const std::size_t count = std::min(room, data.size());
  std::copy_n(data.begin(), count, response_.begin() + static_cast<std::ptrdiff_t>(length_));
  length_ += count;
}

// `length_` is never reset, so data appended before a later error stays ahead of that error's
// status word. A response shorter than 2 bytes gets no status word, and `responseLength` stays 0.
StorageOutcome Command::Finish(std::uint16_t statusWord, bool powerCard) {
  StorageOutcome outcome;
  if (response_.size() < length_ + 2) length_ = response_.size() >= 2 ? response_.size() - 2 : 0;
  if (response_.size() >= 2) {
    response_[length_] = static_cast<std::uint8_t>(statusWord >> 8);
    response_[length_ + 1] = static_cast<std::uint8_t>(statusWord & 0xFF);
    outcome.responseLength = length_ + 2;
  }
  outcome.powerCard = powerCard;
  return outcome;
}

// Any data already appended is not reported, because `responseLength` stays 0.
StorageOutcome Command::Failed() const {
  StorageOutcome outcome;
  outcome.result = result_;
  return outcome;
}

Area AreaOf(const Parsed& parsed, std::size_t& address) {
  // P1 bits 5-0 join P2: P1 0x81 with P2 0x10 is the protection area at 0x110. P1 bits 7-6 both
  // set give kUnknown.
  address = static_cast<std::size_t>(parsed.p1 & ~kAreaMask) << 8 | parsed.p2;
  switch (parsed.p1 & kAreaMask) {
    case 0: return Area::kMain;
    case kAreaProtection: return Area::kProtection;
    case kAreaSecurity: return Area::kSecurity;
    default: return Area::kUnknown;
  }
}

// Three outcomes are possible. An exchange failure gives Failed() with no response, a reader
// status other than kOk gives its status word, and a payload of the wrong size gives 6F 00.
bool SendExpecting(Command& command, const Request& request, std::size_t expected,
                   std::span<const std::uint8_t>& payload, StorageOutcome& outcome) {
  wire::AnswerStatus status{};
  if (!command.Send(request, status, payload)) {
    outcome = command.Failed();
    return false;
  }
  if (status != wire::AnswerStatus::kOk) {
    outcome = command.Finish(StatusWordOf(status));
    return false;
  }
  if (expected != kAnyLength && payload.size() != expected) {
    outcome = command.Finish(kSwNoPreciseDiagnosis);
    return false;
  }
  return true;
}

}  // namespace bridge::storage
