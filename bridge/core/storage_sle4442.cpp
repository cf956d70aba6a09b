// Storage commands on SLE4432/42 cards.
#include <bit>

#include "bridge/core/storage_command.h"

namespace bridge::storage {
namespace {

// SLE4442 error counter: three attempt bits in security byte 0.
constexpr std::uint8_t kCounterBits = 0x07;
constexpr std::uint8_t kCounterAddress = 0;

// A read of `count` bytes from `address`: the main memory, the security
// memory as the chip holds it, or one flag a main-memory byte from the
// protection memory.
StorageOutcome Read(Command& command, const Parsed& parsed) {
  if (!parsed.data.empty() || parsed.le == 0) return command.Finish(kSwWrongLength);
  std::size_t address = 0;
  const Area area = AreaOf(parsed, address);
  std::span<const std::uint8_t> payload;
  StorageOutcome outcome;
  switch (area) {
    case Area::kMain:
      if (address + parsed.le > wire::kSle4442MainMemorySize) return command.Finish(kSwWrongParameters);
      if (!SendExpecting(command,
                         {wire::RequestCode::kSle4442ReadMainMemory, static_cast<std::uint16_t>(address), 0,
                          static_cast<std::uint16_t>(parsed.le)},
                         parsed.le, payload, outcome)) {
        return outcome;
      }
      command.AppendData(payload);
      return command.Finish(kSwOk);
    case Area::kProtection:
      if (address + parsed.le > wire::kSle4442ProtectedBytes) return command.Finish(kSwWrongParameters);
      if (!SendExpecting(command,
                         {wire::RequestCode::kSle4442ReadProtectionMemory, 0, 0,
                          static_cast<std::uint16_t>(wire::kSle4442ProtectionMemorySize)},
                         wire::kSle4442ProtectionMemorySize, payload, outcome)) {
        return outcome;
      }
      for (std::size_t i = address; i < address + parsed.le; ++i) {
        // Bit n of byte k covers main-memory byte 8k + n; 0 is protected.
        const bool open = (payload[i / 8] >> (i % 8) & 1u) != 0;
        const std::uint8_t flag = open ? kUnprotectedFlag : kProtectedFlag;
        command.AppendData(std::span(&flag, 1));
      }
      return command.Finish(kSwOk);
    case Area::kSecurity: {
      if (address + parsed.le > wire::kSle4442SecurityMemorySize) return command.Finish(kSwWrongParameters);
      const std::size_t count = address + parsed.le;
      if (!SendExpecting(command,
                         {wire::RequestCode::kSle4442ReadSecurityMemory, 0, 0, static_cast<std::uint16_t>(count)},
                         count, payload, outcome)) {
        return outcome;
      }
      command.AppendData(payload.subspan(address));
      return command.Finish(kSwOk);
    }
    case Area::kUnknown: break;
  }
  return command.Finish(kSwIncorrectP1P2);
}

// An update, one request a byte (the chip's commands take one byte each);
// the first refusal stops the rest. In the protection area each data byte is
// the present contents of the main-memory byte to protect (the chip protects
// it only when they match).
StorageOutcome Update(Command& command, const Parsed& parsed) {
  if (!parsed.valid || parsed.data.empty()) return command.Finish(kSwWrongLength);
  std::size_t address = 0;
  wire::RequestCode code{};
  std::size_t size = 0;
  switch (AreaOf(parsed, address)) {
    case Area::kMain:
      code = wire::RequestCode::kSle4442UpdateMainMemory;
      size = wire::kSle4442MainMemorySize;
      break;
    case Area::kProtection:
      code = wire::RequestCode::kSle4442WriteProtectionMemory;
      size = wire::kSle4442ProtectedBytes;
      break;
    case Area::kSecurity:
      code = wire::RequestCode::kSle4442UpdateSecurityMemory;
      size = wire::kSle4442SecurityMemorySize;
      break;
    case Area::kUnknown: return command.Finish(kSwIncorrectP1P2);
  }
  if (address + parsed.data.size() > size) return command.Finish(kSwWrongParameters);
  for (std::size_t i = 0; i < parsed.data.size(); ++i) {
    std::span<const std::uint8_t> payload;
    StorageOutcome outcome;
    if (!SendExpecting(command, {code, static_cast<std::uint16_t>(address + i), parsed.data[i], 0}, kAnyLength,
                       payload, outcome)) {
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
