// Class-FF storage-card commands: SELECT CARD TYPE, and the dispatch to the
// table of the family selected (one file per family, storage_<family>.cpp).
#include "bridge/core/storage_commands.h"

#include "bridge/core/storage_command.h"

namespace bridge {
namespace {

using namespace storage;

// Only P1-P2 0000 is taken. The data is the card type plus, for AT24C alone, a chip code.
StorageOutcome SelectCardType(Command& command, const Parsed& parsed, StorageSelection& selection) {
  if (parsed.address != 0) return command.Finish(kSwIncorrectP1P2);
  if (!parsed.valid || parsed.data.empty() || parsed.data.size() > 2) return command.Finish(kSwWrongLength);
  const std::uint8_t cardType = parsed.data[0];
  if (cardType < wire::kCardTypeFirst || cardType > wire::kCardTypeLast) return command.Finish(kSwWrongParameters);
  // Without a second byte the chip returns to the default, even when AT24C is selected again.
  std::uint8_t chip = kAt24cChipDefault;
  if (parsed.data.size() == 2) {
    if (cardType != kStorageCardTypeAt24c) return command.Finish(kSwWrongLength);
    chip = parsed.data[1];
    if (chip < kAt24cChipFirst || chip > kAt24cChipLast) return command.Finish(kSwWrongParameters);
  }
  std::span<const std::uint8_t> payload;
  StorageOutcome outcome;
  // `selection` changes only after the reader accepts the family switch, so a refused switch keeps
  // the previous family.
  if (!SendExpecting(command, {wire::RequestCode::kSwitchCardMode, cardType, 0, 0}, kAnyLength, payload, outcome)) {
    return outcome;
  }
  selection.cardType = cardType;
  selection.at24cChip = chip;
  return command.Finish(kSwOk, true);
}

}  // namespace

StorageOutcome RunStorageCommand(StorageSelection& selection, std::span<const std::uint8_t> apdu,
                                 const StorageEscape& escape, std::span<std::uint8_t> response) {
  // Each APDU gets a fresh Command, so its response starts empty. The class byte is not checked
  // here.
  Command command(escape, response);
  if (apdu.size() < kApduHeader) return command.Finish(kSwWrongLength);
  const Parsed parsed = Parse(apdu);
  // SELECT CARD TYPE is taken before the family dispatch, so it works while no family is selected.
  if (parsed.ins == kInsSelectCardType) return SelectCardType(command, parsed, selection);
  switch (selection.cardType) {
    case kStorageCardTypeSle4442: return Sle4442Command(command, parsed);
    case kStorageCardTypeAt24c: return At24cCommand(command, parsed, selection.at24cChip);
    case kStorageCardTypeSle4428: return Sle4428Command(command, parsed);
    case kStorageCardTypeAt88sc1608: return At88sc1608Command(command, parsed);
    case kStorageCardTypeAt45d041: return At45d041Command(command, parsed);
    case kStorageCardTypeAt88sc102: return At88sc102Command(command, parsed);
    case kStorageCardTypeSle6636: return Sle6636Command(command, parsed);
    default: break;
  }
  // No memory family in the tables: nothing of class FF is meant for this card.
  const bool memoryFamily = selection.cardType != 0 && selection.cardType != kStorageCardTypeProcessor;
  return command.Finish(memoryFamily ? kSwUnknownInstruction : kSwUnknownClass);
}

}  // namespace bridge
