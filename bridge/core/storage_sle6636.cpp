// Storage commands on SLE6636 cards: the 48-byte memory and the transport
// code.
#include "bridge/core/storage_command.h"

namespace bridge::storage {
namespace {

StorageOutcome Read(Command& command, const Parsed& parsed) {
  if (!parsed.data.empty() || parsed.le == 0) return command.Finish(kSwWrongLength);
  if (parsed.address + parsed.le > wire::kSle6636MemorySize) return command.Finish(kSwWrongParameters);
  std::span<const std::uint8_t> payload;
  StorageOutcome outcome;
  if (!SendExpecting(command,
                     {wire::RequestCode::kSle6636ReadMemory, static_cast<std::uint16_t>(parsed.address), 0,
                      static_cast<std::uint16_t>(parsed.le)},
                     parsed.le, payload, outcome)) {
    return outcome;
  }
  command.AppendData(payload);
  return command.Finish(kSwOk);
}

// While personalisation is closed the chip only clears bits: a write that
// would set one is refused whole (69 82).
StorageOutcome Update(Command& command, const Parsed& parsed) {
  if (!parsed.valid || parsed.data.empty()) return command.Finish(kSwWrongLength);
  if (parsed.address + parsed.data.size() > wire::kSle6636MemorySize) return command.Finish(kSwWrongParameters);
  std::span<const std::uint8_t> payload;
  StorageOutcome outcome;
  if (!SendExpecting(command,
                     {wire::RequestCode::kSle6636WriteMemory, static_cast<std::uint16_t>(parsed.address), 0,
                      static_cast<std::uint16_t>(parsed.data.size()), parsed.data},
                     parsed.data.size(), payload, outcome)) {
    return outcome;
  }
  return command.Finish(kSwOk);
}

// The transport code. The card tells the tries left only when it accepts the
// code, so a refusal is 63 00 (wrong code, or none left).
StorageOutcome Verify(Command& command, const Parsed& parsed) {
  if (parsed.address != 0) return command.Finish(kSwIncorrectP1P2);
  if (!parsed.valid || parsed.data.size() != wire::kSle6636TransportCodeSize) return command.Finish(kSwWrongLength);
  wire::AnswerStatus status{};
  std::span<const std::uint8_t> payload;
  if (!command.Send({wire::RequestCode::kSle6636Verify, 0, 0,
                     static_cast<std::uint16_t>(wire::kSle6636TransportCodeSize), parsed.data},
                    status, payload)) {
    return command.Failed();
  }
  if (status == wire::AnswerStatus::kCardRefused) return command.Finish(kSwVerifyFailed);
  return command.Finish(StatusWordOf(status));
}

}  // namespace

StorageOutcome Sle6636Command(Command& command, const Parsed& parsed) {
  switch (parsed.ins) {
    case kInsReadBinary: return Read(command, parsed);
    case kInsUpdateBinary: return Update(command, parsed);
    case kInsVerify: return Verify(command, parsed);
    default: return command.Finish(kSwUnknownInstruction);
  }
}

}  // namespace bridge::storage
