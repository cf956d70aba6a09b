// Class-FF storage-card commands over the memory-card families' escape requests.
#include "bridge/core/storage_commands.h"

#include <algorithm>
#include <array>
#include <bit>

#include "wire/orvex_requests.h"

namespace bridge {
namespace {

namespace wire = orvex::wire;

// Instructions.
constexpr std::uint8_t kInsSelectCardType = 0xA4;
constexpr std::uint8_t kInsReadBinary = 0xB0;
constexpr std::uint8_t kInsUpdateBinary = 0xD6;
constexpr std::uint8_t kInsVerify = 0x20;

// APDU layout.
constexpr std::size_t kApduHeader = 4;  // CLA INS P1 P2
constexpr std::size_t kOffsetIns = 1;
constexpr std::size_t kOffsetP1 = 2;
constexpr std::size_t kOffsetP2 = 3;
constexpr std::size_t kOffsetP3 = 4;  // Le or Lc
constexpr std::size_t kShortLeZeroMeans = 256;

// Status words.
constexpr std::uint16_t kSwOk = 0x9000;
constexpr std::uint16_t kSwWrongLength = 0x6700;
constexpr std::uint16_t kSwWrongParameters = 0x6B00;
constexpr std::uint16_t kSwRefused = 0x6982;         // protected, or writes not unlocked by VERIFY
constexpr std::uint16_t kSwLocked = 0x6983;          // no PIN attempt left
constexpr std::uint16_t kSwNotAllowed = 0x6986;      // the reader is not in the family, or no such card
constexpr std::uint16_t kSwAttemptsLeft = 0x63C0;    // low nibble: attempts left
constexpr std::uint16_t kSwUnknownInstruction = 0x6D00;
constexpr std::uint16_t kSwUnknownClass = 0x6E00;
constexpr std::uint16_t kSwNoPreciseDiagnosis = 0x6F00;
constexpr std::uint16_t kSwIncorrectP1P2 = 0x6A86;

// SLE4442 error counter: three attempt bits in security byte 0.
constexpr std::uint8_t kSle4442CounterBits = 0x07;
constexpr std::uint8_t kSle4442CounterAddress = 0;

// AT24C bus addressing.
constexpr std::uint8_t kAt24cDeviceBase = 0x50;
constexpr std::size_t kByteSpan = 256;  // what one address byte reaches

struct At24cChip {
  std::size_t size;
  std::size_t page;
  std::uint8_t addressBytes;
};
// Index: chip code - kAt24cChipFirst (AT24C01 ... AT24C512).
constexpr std::array<At24cChip, kAt24cChipLast> kAt24cChips{{
    {128, 8, 1}, {256, 8, 1}, {512, 16, 1}, {1024, 16, 1}, {2048, 16, 1},
    {4096, 32, 2}, {8192, 32, 2}, {16384, 64, 2}, {32768, 64, 2}, {65536, 128, 2},
}};

// Largest escape answer: the status byte and a full payload.
using Answer = std::array<std::uint8_t, 1 + wire::kMaxAnswerPayload>;

class Command {
 public:
  Command(const StorageEscape& escape, std::span<std::uint8_t> response) : escape_(escape), response_(response) {}

  // Sends one request; false on an exchange failure (kept in result_) or an
  // answer without its status byte.
  bool Send(wire::RequestCode code, std::uint16_t value, std::uint16_t index, std::uint16_t length,
            std::span<const std::uint8_t> data, wire::AnswerStatus& status, std::span<const std::uint8_t>& payload) {
    std::array<std::uint8_t, wire::kHeaderSize + wire::kAt24cMaxTransfer> request{};
    const std::size_t dataSize = std::min(data.size(), request.size() - wire::kHeaderSize);
    request[wire::kOffsetRequestType] = wire::kVendorRequestType;
    request[wire::kOffsetRequest] = static_cast<std::uint8_t>(code);
    Put16(request, wire::kOffsetValue, value);
    Put16(request, wire::kOffsetIndex, index);
    Put16(request, wire::kOffsetLength, length);
    std::copy_n(data.begin(), dataSize, request.begin() + wire::kHeaderSize);
    std::size_t answerLength = 0;
    result_ = escape_(std::span(request).first(wire::kHeaderSize + dataSize), answer_, answerLength);
    if (result_ != SCARD_S_SUCCESS) return false;
    if (answerLength == 0 || answerLength > answer_.size()) {
      result_ = SCARD_F_COMM_ERROR;
      return false;
    }
    status = static_cast<wire::AnswerStatus>(answer_[0]);
    payload = std::span<const std::uint8_t>(answer_).subspan(1, answerLength - 1);
    return true;
  }

  void AppendData(std::span<const std::uint8_t> data) {
    const std::size_t room = response_.size() > length_ + 2 ? response_.size() - length_ - 2 : 0;
    const std::size_t count = std::min(room, data.size());
    std::copy_n(data.begin(), count, response_.begin() + static_cast<std::ptrdiff_t>(length_));
    length_ += count;
  }

  StorageOutcome Finish(std::uint16_t statusWord, bool powerCard = false) {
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

  StorageOutcome Failed() const {
    StorageOutcome outcome;
    outcome.result = result_;
    return outcome;
  }

 private:
  static void Put16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
  }

  const StorageEscape& escape_;
  std::span<std::uint8_t> response_;
  std::size_t length_ = 0;
  Result result_ = SCARD_S_SUCCESS;
  Answer answer_{};
};

// A reader refusal as a status word.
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

struct Parsed {
  std::uint8_t ins;
  std::size_t address;                  // P1-P2
  std::span<const std::uint8_t> data;   // the Lc bytes of a command with data
  std::size_t le;                       // of a command without data; 0 when none
  bool valid;                           // Lc agrees with the length
};

Parsed Parse(std::span<const std::uint8_t> apdu) {
  Parsed parsed{apdu[kOffsetIns], static_cast<std::size_t>(apdu[kOffsetP1]) << 8 | apdu[kOffsetP2], {}, 0, true};
  if (apdu.size() == kApduHeader) return parsed;
  const std::size_t p3 = apdu[kOffsetP3];
  if (apdu.size() == kApduHeader + 1) {
    parsed.le = p3 == 0 ? kShortLeZeroMeans : p3;
    return parsed;
  }
  parsed.data = apdu.subspan(kApduHeader + 1);
  // A trailing Le after the data is allowed and ignored.
  if (parsed.data.size() == p3 + 1) parsed.data = parsed.data.first(p3);
  parsed.valid = p3 != 0 && parsed.data.size() == p3;
  return parsed;
}

// ---- SLE4432/42 --------------------------------------------------------------

StorageOutcome Sle4442Read(Command& command, const Parsed& parsed) {
  if (!parsed.data.empty() || parsed.le == 0) return command.Finish(kSwWrongLength);
  if (parsed.address + parsed.le > wire::kSle4442MainMemorySize) return command.Finish(kSwWrongParameters);
  wire::AnswerStatus status{};
  std::span<const std::uint8_t> payload;
  if (!command.Send(wire::RequestCode::kSle4442ReadMainMemory, static_cast<std::uint16_t>(parsed.address), 0,
                    static_cast<std::uint16_t>(parsed.le), {}, status, payload)) {
    return command.Failed();
  }
  if (status != wire::AnswerStatus::kOk) return command.Finish(StatusWordOf(status));
  if (payload.size() != parsed.le) return command.Finish(kSwNoPreciseDiagnosis);
  command.AppendData(payload);
  return command.Finish(kSwOk);
}

StorageOutcome Sle4442Update(Command& command, const Parsed& parsed) {
  if (!parsed.valid || parsed.data.empty()) return command.Finish(kSwWrongLength);
  if (parsed.address + parsed.data.size() > wire::kSle4442MainMemorySize) return command.Finish(kSwWrongParameters);
  // The chip updates one byte per command; the first refusal stops the rest.
  for (std::size_t i = 0; i < parsed.data.size(); ++i) {
    wire::AnswerStatus status{};
    std::span<const std::uint8_t> payload;
    if (!command.Send(wire::RequestCode::kSle4442UpdateMainMemory, static_cast<std::uint16_t>(parsed.address + i),
                      parsed.data[i], 0, {}, status, payload)) {
      return command.Failed();
    }
    if (status != wire::AnswerStatus::kOk) return command.Finish(StatusWordOf(status));
  }
  return command.Finish(kSwOk);
}

// The attempts left (bits set in the error counter), or false on a failure.
bool Sle4442AttemptsLeft(Command& command, int& attempts, wire::AnswerStatus& status) {
  std::span<const std::uint8_t> payload;
  if (!command.Send(wire::RequestCode::kSle4442ReadSecurityMemory, 0, 0, 1, {}, status, payload)) return false;
  attempts = status == wire::AnswerStatus::kOk && !payload.empty()
                 ? std::popcount(static_cast<unsigned>(payload[kSle4442CounterAddress] & kSle4442CounterBits))
                 : 0;
  return true;
}

StorageOutcome Sle4442Verify(Command& command, const Parsed& parsed) {
  if (parsed.address != 0) return command.Finish(kSwIncorrectP1P2);
  if (!parsed.valid || parsed.data.size() != wire::kSle4442PinSize) return command.Finish(kSwWrongLength);
  int attempts = 0;
  wire::AnswerStatus status{};
  if (!Sle4442AttemptsLeft(command, attempts, status)) return command.Failed();
  // The security memory of a locked SLE4442 still reads: a refusal is an
  // SLE4432, which has no PIN.
  if (status == wire::AnswerStatus::kCardRefused) return command.Finish(kSwUnknownInstruction);
  if (status != wire::AnswerStatus::kOk) return command.Finish(StatusWordOf(status));
  // A locked card is not tried: the chip would refuse without a word.
  if (attempts == 0) return command.Finish(kSwLocked);
  std::span<const std::uint8_t> payload;
  if (!command.Send(wire::RequestCode::kSle4442Verify, 0, 0, static_cast<std::uint16_t>(wire::kSle4442PinSize),
                    parsed.data, status, payload)) {
    return command.Failed();
  }
  if (status == wire::AnswerStatus::kOk) return command.Finish(kSwOk);
  if (status != wire::AnswerStatus::kCardRefused) return command.Finish(StatusWordOf(status));
  if (!Sle4442AttemptsLeft(command, attempts, status)) return command.Failed();
  return command.Finish(static_cast<std::uint16_t>(kSwAttemptsLeft | attempts));
}

StorageOutcome Sle4442Command(Command& command, const Parsed& parsed) {
  switch (parsed.ins) {
    case kInsReadBinary: return Sle4442Read(command, parsed);
    case kInsUpdateBinary: return Sle4442Update(command, parsed);
    case kInsVerify: return Sle4442Verify(command, parsed);
    default: return command.Finish(kSwUnknownInstruction);
  }
}

// ---- AT24C ---------------------------------------------------------------------

// wValue and wIndex of a transaction at `address` on `chip`.
void At24cAddressing(const At24cChip& chip, std::size_t address, std::uint16_t& value, std::uint16_t& index) {
  std::uint8_t device = kAt24cDeviceBase;
  if (chip.addressBytes == 1) {
    // The block bits of the device address carry the address above the byte.
    device = static_cast<std::uint8_t>(device | (address / kByteSpan));
    value = static_cast<std::uint16_t>(address % kByteSpan);
  } else {
    value = static_cast<std::uint16_t>(address);
  }
  index = static_cast<std::uint16_t>((chip.addressBytes << wire::kAt24cAddressBytesShift) |
                                     (device & wire::kAt24cDeviceAddressMask));
}

StorageOutcome At24cRead(Command& command, const Parsed& parsed, const At24cChip& chip) {
  if (!parsed.data.empty() || parsed.le == 0) return command.Finish(kSwWrongLength);
  if (parsed.address + parsed.le > chip.size) return command.Finish(kSwWrongParameters);
  std::size_t done = 0;
  while (done < parsed.le) {
    const std::size_t address = parsed.address + done;
    // A piece stays inside what one device address reaches.
    std::size_t count = std::min(parsed.le - done, wire::kAt24cMaxTransfer);
    if (chip.addressBytes == 1) count = std::min(count, kByteSpan - address % kByteSpan);
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    At24cAddressing(chip, address, value, index);
    wire::AnswerStatus status{};
    std::span<const std::uint8_t> payload;
    if (!command.Send(wire::RequestCode::kAt24cRead, value, index, static_cast<std::uint16_t>(count), {}, status,
                      payload)) {
      return command.Failed();
    }
    if (status != wire::AnswerStatus::kOk) return command.Finish(StatusWordOf(status));
    if (payload.size() != count) return command.Finish(kSwNoPreciseDiagnosis);
    command.AppendData(payload);
    done += count;
  }
  return command.Finish(kSwOk);
}

StorageOutcome At24cUpdate(Command& command, const Parsed& parsed, const At24cChip& chip) {
  if (!parsed.valid || parsed.data.empty()) return command.Finish(kSwWrongLength);
  if (parsed.address + parsed.data.size() > chip.size) return command.Finish(kSwWrongParameters);
  std::size_t done = 0;
  while (done < parsed.data.size()) {
    const std::size_t address = parsed.address + done;
    // A page write wraps inside its page: each piece ends at a page boundary.
    const std::size_t count = std::min(parsed.data.size() - done, chip.page - address % chip.page);
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    At24cAddressing(chip, address, value, index);
    wire::AnswerStatus status{};
    std::span<const std::uint8_t> payload;
    if (!command.Send(wire::RequestCode::kAt24cWrite, value, index, static_cast<std::uint16_t>(count),
                      parsed.data.subspan(done, count), status, payload)) {
      return command.Failed();
    }
    if (status != wire::AnswerStatus::kOk) return command.Finish(StatusWordOf(status));
    done += count;
  }
  return command.Finish(kSwOk);
}

StorageOutcome At24cCommand(Command& command, const Parsed& parsed, std::uint8_t chipCode) {
  const At24cChip& chip = kAt24cChips[chipCode - kAt24cChipFirst];
  switch (parsed.ins) {
    case kInsReadBinary: return At24cRead(command, parsed, chip);
    case kInsUpdateBinary: return At24cUpdate(command, parsed, chip);
    default: return command.Finish(kSwUnknownInstruction);
  }
}

// ---- SELECT CARD TYPE -------------------------------------------------------------

StorageOutcome SelectCardType(Command& command, const Parsed& parsed, StorageSelection& selection) {
  if (parsed.address != 0) return command.Finish(kSwIncorrectP1P2);
  if (!parsed.valid || parsed.data.empty() || parsed.data.size() > 2) return command.Finish(kSwWrongLength);
  const std::uint8_t cardType = parsed.data[0];
  if (cardType < wire::kCardTypeFirst || cardType > wire::kCardTypeLast) return command.Finish(kSwWrongParameters);
  std::uint8_t chip = kAt24cChipDefault;
  if (parsed.data.size() == 2) {
    if (cardType != kStorageCardTypeAt24c) return command.Finish(kSwWrongLength);
    chip = parsed.data[1];
    if (chip < kAt24cChipFirst || chip > kAt24cChipLast) return command.Finish(kSwWrongParameters);
  }
  wire::AnswerStatus status{};
  std::span<const std::uint8_t> payload;
  if (!command.Send(wire::RequestCode::kSwitchCardMode, cardType, 0, 0, {}, status, payload)) return command.Failed();
  if (status != wire::AnswerStatus::kOk) return command.Finish(StatusWordOf(status));
  selection.cardType = cardType;
  selection.at24cChip = chip;
  return command.Finish(kSwOk, true);
}

}  // namespace

StorageOutcome RunStorageCommand(StorageSelection& selection, std::span<const std::uint8_t> apdu,
                                 const StorageEscape& escape, std::span<std::uint8_t> response) {
  Command command(escape, response);
  if (apdu.size() < kApduHeader) return command.Finish(kSwWrongLength);
  const Parsed parsed = Parse(apdu);
  if (parsed.ins == kInsSelectCardType) return SelectCardType(command, parsed, selection);
  switch (selection.cardType) {
    case kStorageCardTypeSle4442: return Sle4442Command(command, parsed);
    case kStorageCardTypeAt24c: return At24cCommand(command, parsed, selection.at24cChip);
    default: break;
  }
  // No memory family in the tables: nothing of class FF is meant for this card.
  const bool memoryFamily = selection.cardType != 0 && selection.cardType != kStorageCardTypeProcessor;
  return command.Finish(memoryFamily ? kSwUnknownInstruction : kSwUnknownClass);
}

}  // namespace bridge
