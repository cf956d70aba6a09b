// Storage commands on AT24C cards (two-wire EEPROMs).
#include <algorithm>
#include <array>

#include "bridge/core/storage_command.h"

namespace bridge::storage {
namespace {

// AT24C bus addressing.
constexpr std::uint8_t kDeviceBase = 0x50;
constexpr std::size_t kByteSpan = 256;  // what one address byte reaches

struct Chip {
  std::size_t size;
  std::size_t page;
  std::uint8_t addressBytes;
};
// Index: chip code - kAt24cChipFirst (AT24C01 ... AT24C512).
constexpr std::array<Chip, kAt24cChipLast> kChips{{
    {128, 8, 1}, {256, 8, 1}, {512, 16, 1}, {1024, 16, 1}, {2048, 16, 1},
    {4096, 32, 2}, {8192, 32, 2}, {16384, 64, 2}, {32768, 64, 2}, {65536, 128, 2},
}};

// wValue and wIndex of a transaction at `address` on `chip`.
void Addressing(const Chip& chip, std::size_t address, std::uint16_t& value, std::uint16_t& index) {
  std::uint8_t device = kDeviceBase;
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

StorageOutcome Read(Command& command, const Parsed& parsed, const Chip& chip) {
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
    Addressing(chip, address, value, index);
    std::span<const std::uint8_t> payload;
    StorageOutcome outcome;
    if (!SendExpecting(command, {wire::RequestCode::kAt24cRead, value, index, static_cast<std::uint16_t>(count)},
                       count, payload, outcome)) {
      return outcome;
    }
    command.AppendData(payload);
    done += count;
  }
  return command.Finish(kSwOk);
}

StorageOutcome Update(Command& command, const Parsed& parsed, const Chip& chip) {
  if (!parsed.valid || parsed.data.empty()) return command.Finish(kSwWrongLength);
  if (parsed.address + parsed.data.size() > chip.size) return command.Finish(kSwWrongParameters);
  std::size_t done = 0;
  while (done < parsed.data.size()) {
    const std::size_t address = parsed.address + done;
    // A page write wraps inside its page: each piece ends at a page boundary.
    const std::size_t count = std::min(parsed.data.size() - done, chip.page - address % chip.page);
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    Addressing(chip, address, value, index);
    std::span<const std::uint8_t> payload;
    StorageOutcome outcome;
    if (!SendExpecting(command,
                       {wire::RequestCode::kAt24cWrite, value, index, static_cast<std::uint16_t>(count),
                        parsed.data.subspan(done, count)},
                       kAnyLength, payload, outcome)) {
      return outcome;
    }
    done += count;
  }
  return command.Finish(kSwOk);
}

}  // namespace

StorageOutcome At24cCommand(Command& command, const Parsed& parsed, std::uint8_t chipCode) {
  // SELECT CARD TYPE only stores codes in range; a selection made otherwise is not trusted.
  if (chipCode < kAt24cChipFirst || chipCode > kAt24cChipLast) return command.Finish(kSwNotAllowed);
  const Chip& chip = kChips[chipCode - kAt24cChipFirst];
  switch (parsed.ins) {
    case kInsReadBinary: return Read(command, parsed, chip);
    case kInsUpdateBinary: return Update(command, parsed, chip);
    default: return command.Finish(kSwUnknownInstruction);
  }
}

}  // namespace bridge::storage
