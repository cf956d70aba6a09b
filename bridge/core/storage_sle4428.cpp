// Storage commands on SLE4418/28 cards.
#include <algorithm>
#include <array>
#include <bit>

#include "bridge/core/storage_command.h"

namespace bridge::storage {
namespace {

// SLE4428: the error counter's address (one bit an attempt) and the PSC size.
constexpr std::uint16_t kErrorCounterAddress = 0x3FD;
constexpr std::size_t kPscSize = 2;
constexpr std::size_t kReasonSize = 1;

StorageOutcome ReadMain(Command& command, std::size_t address, std::size_t count) {
  std::span<const std::uint8_t> payload;
  StorageOutcome outcome;
  if (!SendExpecting(command,
                     {wire::RequestCode::kSle4428Read8Bits, static_cast<std::uint16_t>(address), 0,
                      static_cast<std::uint16_t>(count)},
                     count, payload, outcome)) {
    return outcome;
  }
  command.AppendData(payload);
  return command.Finish(kSwOk);
}

// One flag a byte: the protection halves of 9-bit reads (data bytes, then one
// byte each, 1 protected), at most kSle4428Max9BitRead bytes a request.
StorageOutcome ReadProtection(Command& command, std::size_t address, std::size_t count) {
  for (std::size_t done = 0; done < count;) {
    const std::size_t part = std::min(count - done, wire::kSle4428Max9BitRead);
    std::span<const std::uint8_t> payload;
    StorageOutcome outcome;
    if (!SendExpecting(command,
                       {wire::RequestCode::kSle4428Read9Bits, static_cast<std::uint16_t>(address + done), 0,
                        static_cast<std::uint16_t>(part)},
                       2 * part, payload, outcome)) {
      return outcome;
    }
    for (const std::uint8_t bit : payload.subspan(part)) {
      const std::uint8_t flag = bit != 0 ? kProtectedFlag : kUnprotectedFlag;
      command.AppendData(std::span(&flag, 1));
    }
    done += part;
  }
  return command.Finish(kSwOk);
}

StorageOutcome Read(Command& command, const Parsed& parsed) {
  if (!parsed.data.empty() || parsed.le == 0) return command.Finish(kSwWrongLength);
  std::size_t address = 0;
  const Area area = AreaOf(parsed, address);
  if (area != Area::kMain && area != Area::kProtection) return command.Finish(kSwIncorrectP1P2);
  if (address + parsed.le > wire::kSle4428MemorySize) return command.Finish(kSwWrongParameters);
  return area == Area::kMain ? ReadMain(command, address, parsed.le) : ReadProtection(command, address, parsed.le);
}

// An update, one request a byte; the first refusal (a protected byte, or an
// SLE4428 before its PSC is verified) stops the rest. In the protection area
// each data byte is the present contents of the byte to protect.
StorageOutcome Update(Command& command, const Parsed& parsed) {
  if (!parsed.valid || parsed.data.empty()) return command.Finish(kSwWrongLength);
  std::size_t address = 0;
  const Area area = AreaOf(parsed, address);
  if (area != Area::kMain && area != Area::kProtection) return command.Finish(kSwIncorrectP1P2);
  if (address + parsed.data.size() > wire::kSle4428MemorySize) return command.Finish(kSwWrongParameters);
  const wire::RequestCode code = area == Area::kMain ? wire::RequestCode::kSle4428WriteEraseWithoutPB
                                                     : wire::RequestCode::kSle4428WritePBWithComparison;
  for (std::size_t i = 0; i < parsed.data.size(); ++i) {
    std::span<const std::uint8_t> payload;
    StorageOutcome outcome;
    if (!SendExpecting(command, {code, static_cast<std::uint16_t>(address + i), 0, 0, parsed.data.subspan(i, 1)},
                       kAnyLength, payload, outcome)) {
      return outcome;
    }
  }
  return command.Finish(kSwOk);
}

// The error counter byte, or false with `outcome` set.
bool ReadCounter(Command& command, std::uint8_t& counter, StorageOutcome& outcome) {
  std::span<const std::uint8_t> payload;
  if (!SendExpecting(command, {wire::RequestCode::kSle4428Read8Bits, kErrorCounterAddress, 0, 1}, 1, payload,
                     outcome)) {
    return false;
  }
  counter = payload[0];
  return true;
}

StorageOutcome Verify(Command& command, const Parsed& parsed) {
  if (parsed.address != 0) return command.Finish(kSwIncorrectP1P2);
  if (!parsed.valid || parsed.data.size() != kPscSize) return command.Finish(kSwWrongLength);
  // The counter before tells an attempt that used the last bit (63 C0) from
  // a card that was locked already (69 83).
  std::uint8_t before = 0;
  StorageOutcome outcome;
  if (!ReadCounter(command, before, outcome)) return outcome;
  wire::AnswerStatus status{};
  std::span<const std::uint8_t> payload;
  if (!command.Send({wire::RequestCode::kSle4428VerifyPscAndErase, 0, 0, static_cast<std::uint16_t>(kReasonSize),
                     parsed.data},
                    status, payload)) {
    return command.Failed();
  }
  // An SLE4418 has no PSC: the card refuses the verification.
  if (status == wire::AnswerStatus::kCardRefused) return command.Finish(kSwUnknownInstruction);
  if (status != wire::AnswerStatus::kOk) return command.Finish(StatusWordOf(status));
  if (payload.size() != kReasonSize) return command.Finish(kSwNoPreciseDiagnosis);
  switch (static_cast<wire::Sle4428VerifyReason>(payload[0])) {
    case wire::Sle4428VerifyReason::kNoError: return command.Finish(kSwOk);
    case wire::Sle4428VerifyReason::kPscIncorrect: {
      std::uint8_t after = 0;
      if (!ReadCounter(command, after, outcome)) return outcome;
      return command.Finish(AttemptsLeftWord(static_cast<unsigned>(std::popcount(after))));
    }
    case wire::Sle4428VerifyReason::kCounterAtZero:
      return command.Finish(before != 0 ? AttemptsLeftWord(0) : kSwLocked);
  }
  return command.Finish(kSwNoPreciseDiagnosis);
}

}  // namespace

StorageOutcome Sle4428Command(Command& command, const Parsed& parsed) {
  switch (parsed.ins) {
    case kInsReadBinary: return Read(command, parsed);
    case kInsUpdateBinary: return Update(command, parsed);
    case kInsVerify: return Verify(command, parsed);
    default: return command.Finish(kSwUnknownInstruction);
  }
}

}  // namespace bridge::storage
