// The storage-card commands of class FF (READ BINARY, UPDATE BINARY, VERIFY,
// SELECT CARD TYPE) carried out with a memory-card family's reader escape
// requests. The translation is pure: the reader is reached only through the
// `StorageEscape` callback the caller gives (the channel's ReaderEscape), so
// the same code serves the drop-in's SCardTransmit and the reader driver's
// IFDHTransmitToICC, and its tables are tested against a scripted reader.
//
// A class-FF command never reaches a card: what no family table takes is
// answered 6E 00 (no memory family selected) or 6D 00 (not in the family's
// table). The command table, family by family, is in bridge/README.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "bridge/core/result_codes.h"

namespace bridge {

inline constexpr std::uint8_t kStorageClass = 0xFF;

// Card types as the application numbers its families (the reader's
// card-family switch takes the same numbers).
inline constexpr std::uint8_t kStorageCardTypeProcessor = 1;
inline constexpr std::uint8_t kStorageCardTypeAt24c = 2;
inline constexpr std::uint8_t kStorageCardTypeSle4428 = 3;  // SLE4418 and SLE4428: one family
inline constexpr std::uint8_t kStorageCardTypeSle4442 = 4;  // SLE4442 and SLE4432: one family
inline constexpr std::uint8_t kStorageCardTypeAt88sc1608 = 5;
inline constexpr std::uint8_t kStorageCardTypeInphone = 6;  // no storage table
inline constexpr std::uint8_t kStorageCardTypeAt45d041 = 7;
inline constexpr std::uint8_t kStorageCardTypeSle6636 = 8;
inline constexpr std::uint8_t kStorageCardTypeAt88sc102 = 9;

// AT24C chip codes of SELECT CARD TYPE's second data byte: 1 AT24C01 ...
// 10 AT24C512, in size order. Without it the chip is an AT24C02.
inline constexpr std::uint8_t kAt24cChipFirst = 1;
inline constexpr std::uint8_t kAt24cChipDefault = 2;
inline constexpr std::uint8_t kAt24cChipLast = 10;

// The reader's card family as one channel knows it: set by SELECT CARD TYPE,
// by the reader's own family switch sent as an escape request, and by the
// reader driver's search for a mute card's family (family_switch.h,
// family_search.h); cardType 0: not known. The family belongs to the reader
// and outlives a card; the AT24C chip size belongs to the card, and is
// forgotten once the slot has seen a removal after it was given
// (`removalsSeen` is the slot's removal count it was given under).
struct StorageSelection {
  std::uint8_t cardType = 0;
  std::uint8_t at24cChip = kAt24cChipDefault;
  std::uint32_t removalsSeen = 0;
};

// Sends one escape request and fills `answer` (status byte first) with
// `answerLength` bytes; returns the exchange's Result.
using StorageEscape =
    std::function<Result(std::span<const std::uint8_t> request, std::span<std::uint8_t> answer, std::size_t& answerLength)>;

struct StorageOutcome {
  Result result = SCARD_S_SUCCESS;  // an exchange failure; the response is then empty
  std::size_t responseLength = 0;   // data + status word written to the response
  bool powerCard = false;           // SELECT CARD TYPE switched the family: power the card for its ATR
};

// Most response bytes a storage command produces: 256 data bytes and the status word.
inline constexpr std::size_t kStorageMaxResponse = 258;

inline bool IsStorageCommand(std::span<const std::uint8_t> apdu) {
  return !apdu.empty() && apdu[0] == kStorageClass;
}

// Carries out one class-FF command. `response` must hold kStorageMaxResponse
// bytes (a smaller one gets only what fits of the data; the status word is
// always written when at least 2 bytes are given).
StorageOutcome RunStorageCommand(StorageSelection& selection, std::span<const std::uint8_t> apdu,
                                 const StorageEscape& escape, std::span<std::uint8_t> response);

}  // namespace bridge
