// Storage commands on AT88SC102 cards: the 196-byte memory by byte address,
// and the security code and erase keys.
//
// The chip is reached through its bit address counter: every command moves
// it with a goto first and then reads, writes, compares or erases from it.
#include <array>
#include <bit>

#include "bridge/core/storage_command.h"

namespace bridge::storage {
namespace {

constexpr std::size_t kBitsPerByte = 8;
constexpr std::uint8_t kTopBit = 0x80;

// The codes VERIFY presents, by P2: where each sits and how long it is.
struct Code {
  std::uint16_t bitAddress;
  std::size_t size;
};
constexpr std::uint8_t kSecurityCodeP2 = 0;
constexpr std::array<Code, 3> kCodes{{
    {80, 2},    // P2 0: the security code
    {688, 6},   // P2 1: erase key 1 (application zone 1)
    {1248, 4},  // P2 2: erase key 2 (application zone 2)
}};
// The security code's attempts: the first four bits of the byte at bit 96.
constexpr std::uint16_t kAttemptsBitAddress = 96;
constexpr unsigned kAttemptsShift = 4;

bool Goto(Command& command, std::size_t bitAddress, StorageOutcome& outcome) {
  std::span<const std::uint8_t> payload;
  return SendExpecting(command, {wire::RequestCode::kAt88sc102Goto, static_cast<std::uint16_t>(bitAddress), 0, 0},
                       kAnyLength, payload, outcome);
}

// `count` bytes from byte address `address`.
bool ReadBytes(Command& command, std::size_t address, std::size_t count, std::span<const std::uint8_t>& payload,
               StorageOutcome& outcome) {
  return Goto(command, address * kBitsPerByte, outcome) &&
         SendExpecting(command, {wire::RequestCode::kAt88sc102BytesRead, 0, 0, static_cast<std::uint16_t>(count)},
                       count, payload, outcome);
}

StorageOutcome Read(Command& command, const Parsed& parsed) {
  if (!parsed.data.empty() || parsed.le == 0) return command.Finish(kSwWrongLength);
  if (parsed.address + parsed.le > wire::kAt88sc102Bytes) return command.Finish(kSwWrongParameters);
  std::span<const std::uint8_t> payload;
  StorageOutcome outcome;
  if (!ReadBytes(command, parsed.address, parsed.le, payload, outcome)) return outcome;
  command.AppendData(payload);
  return command.Finish(kSwOk);
}

// The chip's write only clears bits: each bit the data set that the card
// holds clear is erased on its own first (where the zone allows it), then the
// bytes are written when any bit is to be cleared.
StorageOutcome Update(Command& command, const Parsed& parsed) {
  if (!parsed.valid || parsed.data.empty()) return command.Finish(kSwWrongLength);
  if (parsed.address + parsed.data.size() > wire::kAt88sc102Bytes) return command.Finish(kSwWrongParameters);
  std::span<const std::uint8_t> payload;
  StorageOutcome outcome;
  if (!ReadBytes(command, parsed.address, parsed.data.size(), payload, outcome)) return outcome;
  std::array<std::uint8_t, wire::kAt88sc102Bytes> held{};
  std::copy(payload.begin(), payload.end(), held.begin());
  bool clears = false;
  for (std::size_t i = 0; i < parsed.data.size(); ++i) {
    const auto toSet = static_cast<std::uint8_t>(parsed.data[i] & ~held[i]);
    clears = clears || (held[i] & ~parsed.data[i]) != 0;
    for (std::size_t bit = 0; bit < kBitsPerByte; ++bit) {
      if ((toSet & (kTopBit >> bit)) == 0) continue;  // bit a is bit 7 - a % 8 of its byte
      if (!Goto(command, (parsed.address + i) * kBitsPerByte + bit, outcome)) return outcome;
      if (!SendExpecting(command,
                         {wire::RequestCode::kAt88sc102SingleBit,
                          static_cast<std::uint16_t>(wire::At88sc102BitOperation::kErase), 0, 0},
                         kAnyLength, payload, outcome)) {
        return outcome;
      }
    }
  }
  if (clears) {
    if (!Goto(command, parsed.address * kBitsPerByte, outcome)) return outcome;
    if (!SendExpecting(command,
                       {wire::RequestCode::kAt88sc102BytesWrite, 0, 0, static_cast<std::uint16_t>(parsed.data.size()),
                        parsed.data},
                       kAnyLength, payload, outcome)) {
      return outcome;
    }
  }
  return command.Finish(kSwOk);
}

bool AttemptsLeft(Command& command, unsigned& attempts, StorageOutcome& outcome) {
  std::span<const std::uint8_t> payload;
  if (!ReadBytes(command, kAttemptsBitAddress / kBitsPerByte, 1, payload, outcome)) return false;
  attempts = static_cast<unsigned>(std::popcount(static_cast<unsigned>(payload[0] >> kAttemptsShift)));
  return true;
}

// P2 names the code (kCodes). The security code reports its attempts (63 Cx,
// 69 83 when none is left); an erase key has no counter of its own, so its
// refusal is 63 00 (a wrong key, the security code not presented, or for
// erase key 2 no erase left).
StorageOutcome Verify(Command& command, const Parsed& parsed) {
  if (parsed.p1 != 0 || parsed.p2 >= kCodes.size()) return command.Finish(kSwIncorrectP1P2);
  const Code& code = kCodes[parsed.p2];
  if (!parsed.valid || parsed.data.size() != code.size) return command.Finish(kSwWrongLength);
  const bool securityCode = parsed.p2 == kSecurityCodeP2;
  unsigned attempts = 0;
  StorageOutcome outcome;
  if (securityCode) {
    if (!AttemptsLeft(command, attempts, outcome)) return outcome;
    // A locked card is not tried.
    if (attempts == 0) return command.Finish(kSwLocked);
  }
  if (!Goto(command, code.bitAddress, outcome)) return outcome;
  wire::AnswerStatus status{};
  std::span<const std::uint8_t> payload;
  if (!command.Send({wire::RequestCode::kAt88sc102BytesCompare, 0, 0, static_cast<std::uint16_t>(code.size),
                     parsed.data},
                    status, payload)) {
    return command.Failed();
  }
  if (status == wire::AnswerStatus::kOk) return command.Finish(kSwOk);
  if (status != wire::AnswerStatus::kCardRefused) return command.Finish(StatusWordOf(status));
  if (!securityCode) return command.Finish(kSwVerifyFailed);
  if (!AttemptsLeft(command, attempts, outcome)) return outcome;
  return command.Finish(AttemptsLeftWord(attempts));
}

}  // namespace

StorageOutcome At88sc102Command(Command& command, const Parsed& parsed) {
  switch (parsed.ins) {
    case kInsReadBinary: return Read(command, parsed);
    case kInsUpdateBinary: return Update(command, parsed);
    case kInsVerify: return Verify(command, parsed);
    default: return command.Finish(kSwUnknownInstruction);
  }
}

}  // namespace bridge::storage
