// Storage commands on SLE4432/42 cards.
#include <bit>

#include "bridge/core/storage_command.h"

namespace bridge::storage {
namespace {

// SLE4442 error counter: three attempt bits in security byte 0.
constexpr std::uint8_t kCounterBits = 0x07;
constexpr std::uint8_t kCounterAddress = 0;

StorageOutcome Read(Command& command, const Parsed& parsed) {
  if (!parsed.data.empty() || parsed.le == 0) return command.Finish(kSwWrongLength);
  if (parsed.address + parsed.le > wire::kSle4442MainMemorySize) return command.Finish(kSwWrongParameters);
  std::span<const std::uint8_t> payload;
  StorageOutcome outcome;
  if (!SendExpecting(command,
                     {wire::RequestCode::kSle4442ReadMainMemory, static_cast<std::uint16_t>(parsed.address), 0,
                      static_cast<std::uint16_t>(parsed.le)},
                     parsed.le, payload, outcome)) {
    return outcome;
  }
  command.AppendData(payload);
  return command.Finish(kSwOk);
}

StorageOutcome Update(Command& command, const Parsed& parsed) {
  if (!parsed.valid || parsed.data.empty()) return command.Finish(kSwWrongLength);
  if (parsed.address + parsed.data.size() > wire::kSle4442MainMemorySize) return command.Finish(kSwWrongParameters);
  // The chip updates one byte per command; the first refusal stops the rest.
  for (std::size_t i = 0; i < parsed.data.size(); ++i) {
    std::span<const std::uint8_t> payload;
    StorageOutcome outcome;
    if (!SendExpecting(command,
                       {wire::RequestCode::kSle4442UpdateMainMemory, static_cast<std::uint16_t>(parsed.address + i),
                        parsed.data[i], 0},
                       kAnyLength, payload, outcome)) {
      return outcome;
    }
  }
  return command.Finish(kSwOk);
}

// The attempts left (bits set in the error counter), or false on a failure.
bool AttemptsLeft(Command& command, int& attempts, wire::AnswerStatus& status) {
  std::span<const std::uint8_t> payload;
  if (!command.Send({wire::RequestCode::kSle4442ReadSecurityMemory, 0, 0, 1}, status, payload)) return false;
  attempts = status == wire::AnswerStatus::kOk && !payload.empty()
                 ? std::popcount(static_cast<unsigned>(payload[kCounterAddress] & kCounterBits))
                 : 0;
  return true;
}

StorageOutcome Verify(Command& command, const Parsed& parsed) {
  if (parsed.address != 0) return command.Finish(kSwIncorrectP1P2);
  if (!parsed.valid || parsed.data.size() != wire::kSle4442PinSize) return command.Finish(kSwWrongLength);
  int attempts = 0;
  wire::AnswerStatus status{};
  if (!AttemptsLeft(command, attempts, status)) return command.Failed();
  // The security memory of a locked SLE4442 still reads: a refusal is an
  // SLE4432, which has no PIN.
  if (status == wire::AnswerStatus::kCardRefused) return command.Finish(kSwUnknownInstruction);
  if (status != wire::AnswerStatus::kOk) return command.Finish(StatusWordOf(status));
  // A locked card is not tried: the chip would refuse without a word.
  if (attempts == 0) return command.Finish(kSwLocked);
  std::span<const std::uint8_t> payload;
  if (!command.Send({wire::RequestCode::kSle4442Verify, 0, 0, static_cast<std::uint16_t>(wire::kSle4442PinSize),
                     parsed.data},
                    status, payload)) {
    return command.Failed();
  }
  if (status == wire::AnswerStatus::kOk) return command.Finish(kSwOk);
  if (status != wire::AnswerStatus::kCardRefused) return command.Finish(StatusWordOf(status));
  if (!AttemptsLeft(command, attempts, status)) return command.Failed();
  return command.Finish(AttemptsLeftWord(static_cast<unsigned>(attempts)));
}

}  // namespace

StorageOutcome Sle4442Command(Command& command, const Parsed& parsed) {
  switch (parsed.ins) {
    case kInsReadBinary: return Read(command, parsed);
    case kInsUpdateBinary: return Update(command, parsed);
    case kInsVerify: return Verify(command, parsed);
    default: return command.Finish(kSwUnknownInstruction);
  }
}

}  // namespace bridge::storage
