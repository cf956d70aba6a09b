// Storage commands on AT88SC1608 cards: the eight user zones as one memory,
// the configuration zone as a second area, and the password sets.
#include <algorithm>
#include <array>
#include <bit>

#include "bridge/core/storage_command.h"

namespace bridge::storage {
namespace {

using Op = wire::At88sc1608Command;  // the chip's commands

// P1 bit 7: the configuration zone; otherwise the user memory, whose linear
// address is zone * 256 + offset.
constexpr std::uint8_t kConfigurationArea = 0x80;
constexpr std::size_t kUserMemorySize = wire::kAt88sc1608UserZones * wire::kAt88sc1608UserZoneSize;
// The chip's count byte takes at most 255; pieces stay at the write size.
constexpr std::size_t kPiece = wire::kAt88sc1608MaxWriteChunk;
// VERIFY's P2: the password set in bits 2-0, bit 3 for its read password, as
// the chip's own Verify Password names them.
constexpr std::uint8_t kSetMask = 0x07;
constexpr std::uint8_t kVerifyP2Mask = kSetMask | wire::kAt88sc1608ReadPasswordFlag;
// Configuration zone: password set k at 0x40 + 8k: PACw W1 W2 W3 PACr R1 R2 R3.
constexpr std::size_t kPasswordSetsAddress = 0x40;
constexpr std::size_t kPasswordSetSize = 8;
constexpr std::size_t kReadCounterOffset = 4;

// One chip command; `answerSize` bytes expected back.
bool ChipCommand(Command& command, Op chipCommand, std::size_t address, std::size_t count,
                 std::span<const std::uint8_t> body, std::size_t answerSize, std::span<const std::uint8_t>& payload,
                 StorageOutcome& outcome) {
  std::array<std::uint8_t, wire::kAt88sc1608CommandHeader + kPiece> bytes{};
  bytes[0] = static_cast<std::uint8_t>(chipCommand);
  bytes[1] = static_cast<std::uint8_t>(address);
  bytes[2] = static_cast<std::uint8_t>(count);
  const std::size_t bodySize = std::min(body.size(), kPiece);
  std::copy_n(body.begin(), bodySize, bytes.begin() + wire::kAt88sc1608CommandHeader);
  return SendExpecting(command,
                       {wire::RequestCode::kAt88sc1608Command, 0, 0, static_cast<std::uint16_t>(answerSize),
                        std::span<const std::uint8_t>(bytes).first(wire::kAt88sc1608CommandHeader + bodySize)},
                       answerSize, payload, outcome);
}

// Reads (no `data`) or writes `count` bytes from `address`, in pieces that
// stay inside one zone. The user zone is selected before the first piece and
// at each zone change: which zone the card has selected is not known before.
StorageOutcome Transfer(Command& command, bool configuration, std::size_t address, std::size_t count,
                        std::span<const std::uint8_t> data) {
  const bool write = !data.empty();
  const std::size_t zoneSize = configuration ? wire::kAt88sc1608ConfigurationZoneSize : wire::kAt88sc1608UserZoneSize;
  std::size_t selectedZone = wire::kAt88sc1608UserZones;  // none yet
  for (std::size_t done = 0; done < count;) {
    const std::size_t at = address + done;
    const std::size_t offset = at % zoneSize;
    const std::size_t part = std::min({count - done, kPiece, zoneSize - offset});
    std::span<const std::uint8_t> payload;
    StorageOutcome outcome;
    if (!configuration && at / zoneSize != selectedZone) {
      selectedZone = at / zoneSize;
      if (!ChipCommand(command, Op::kSetUserZone, selectedZone, 0, {}, 0, payload, outcome)) return outcome;
    }
    Op chipCommand{};
    if (configuration) {
      chipCommand = write ? Op::kWriteConfigurationZone : Op::kReadConfigurationZone;
    } else {
      chipCommand = write ? Op::kWriteUserZone : Op::kReadUserZone;
    }
    const std::span<const std::uint8_t> body = write ? data.subspan(done, part) : std::span<const std::uint8_t>();
    if (!ChipCommand(command, chipCommand, offset, part, body, write ? 0 : part, payload, outcome)) return outcome;
    if (!write) command.AppendData(payload);
    done += part;
  }
  return command.Finish(kSwOk);
}

StorageOutcome ReadOrUpdate(Command& command, const Parsed& parsed) {
  const bool update = parsed.ins == kInsUpdateBinary;
  if (update ? (!parsed.valid || parsed.data.empty()) : (!parsed.data.empty() || parsed.le == 0)) {
    return command.Finish(kSwWrongLength);
  }
  const std::size_t count = update ? parsed.data.size() : parsed.le;
  const bool configuration = (parsed.p1 & kConfigurationArea) != 0;
  const std::size_t address = configuration ? parsed.address & ~(std::size_t{kConfigurationArea} << 8) : parsed.address;
  const std::size_t size = configuration ? wire::kAt88sc1608ConfigurationZoneSize : kUserMemorySize;
  if (address + count > size) return command.Finish(kSwWrongParameters);
  return Transfer(command, configuration, address, count, update ? parsed.data : std::span<const std::uint8_t>());
}

// The attempts counter of the password named by VERIFY's P2.
bool AttemptsLeft(Command& command, std::uint8_t p2, unsigned& attempts, StorageOutcome& outcome) {
  const std::size_t address = kPasswordSetsAddress + (p2 & kSetMask) * kPasswordSetSize +
                              ((p2 & wire::kAt88sc1608ReadPasswordFlag) != 0 ? kReadCounterOffset : 0);
  std::span<const std::uint8_t> payload;
  if (!ChipCommand(command, Op::kReadConfigurationZone, address, 1, {}, 1, payload, outcome)) {
    return false;
  }
  attempts = static_cast<unsigned>(std::popcount(static_cast<unsigned>(payload[0])));
  return true;
}

StorageOutcome Verify(Command& command, const Parsed& parsed) {
  if (parsed.p1 != 0 || (parsed.p2 & ~kVerifyP2Mask) != 0) return command.Finish(kSwIncorrectP1P2);
  if (!parsed.valid || parsed.data.size() != wire::kAt88sc1608PasswordSize) return command.Finish(kSwWrongLength);
  unsigned attempts = 0;
  StorageOutcome outcome;
  if (!AttemptsLeft(command, parsed.p2, attempts, outcome)) return outcome;
  // A locked password is not tried: the chip would refuse without a word.
  if (attempts == 0) return command.Finish(kSwLocked);
  wire::AnswerStatus status{};
  std::span<const std::uint8_t> payload;
  std::array<std::uint8_t, wire::kAt88sc1608CommandHeader + wire::kAt88sc1608PasswordSize> bytes{
      static_cast<std::uint8_t>(Op::kVerifyPassword), parsed.p2, 0};
  std::copy(parsed.data.begin(), parsed.data.end(), bytes.begin() + wire::kAt88sc1608CommandHeader);
  if (!command.Send({wire::RequestCode::kAt88sc1608Command, 0, 0, 0, bytes}, status, payload)) return command.Failed();
  if (status == wire::AnswerStatus::kOk) return command.Finish(kSwOk);
  if (status != wire::AnswerStatus::kCardRefused) return command.Finish(StatusWordOf(status));
  if (!AttemptsLeft(command, parsed.p2, attempts, outcome)) return outcome;
  return command.Finish(AttemptsLeftWord(attempts));
}

}  // namespace

StorageOutcome At88sc1608Command(Command& command, const Parsed& parsed) {
  switch (parsed.ins) {
    case kInsReadBinary:
    case kInsUpdateBinary: return ReadOrUpdate(command, parsed);
    case kInsVerify: return Verify(command, parsed);
    default: return command.Finish(kSwUnknownInstruction);
  }
}

}  // namespace bridge::storage
