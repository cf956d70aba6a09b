// The kinds of card the emulated slot can hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "wire/orvex_requests.h"

namespace emulator {

enum class CardKind : std::uint8_t {
  kNone,                // empty slot: power-on fails with "card absent"
  kProcessorT0,         // processor card speaking T=0 only
  kProcessorT1,         // processor card speaking T=1 only
  kProcessorT1WithTA1,  // T=1 card whose ATR carries TA1 (0x96), for protocol selection
  // Memory-card kinds, family by family.
  // -- SLE4432/42
  kSle4442,  // SLE4442: main, protection and security memory, PIN-guarded writes
  kSle4432,  // SLE4432: main and protection memory, writes always open

  // -- AT24C
  kAt24c01,
  kAt24c02,
  kAt24c04,
  kAt24c08,
  kAt24c16,
  kAt24c32,
  kAt24c64,
  kAt24c128,
  kAt24c256,
  kAt24c512,

  // -- SLE4418/28
  kSle4428,  // 1024 bytes with protection bits, PSC and error counter
  kSle4418,  // 1024 bytes with protection bits, no PSC

  // -- AT88SC1608
  kAt88sc1608,  // eight 256-byte user zones, configuration zone, passwords

  // -- AT45D041
  kAt45d041,  // 2048 flash pages of 264 bytes, two buffers

  // -- AT88SC102
  kAt88sc102,  // AT88SC102 secure memory card

  // -- SLE6636
  kSle6636,  // SLE6636 counter card
};

// Card type (card family) as the card-family switch numbers it: 1 = the
// asynchronous (processor) cards. 0 for kNone.
inline constexpr std::uint8_t kCardTypeProcessor = 1;
inline constexpr std::uint8_t kCardTypeFirst = orvex::wire::kCardTypeFirst;
inline constexpr std::uint8_t kCardTypeLast = orvex::wire::kCardTypeLast;

// The short names the command-line program takes ("none", "t0", "t1", "sle4442", ...).
std::string_view CardKindName(CardKind kind);
std::optional<CardKind> CardKindFromName(std::string_view name);
// Every short name the catalogue has, in its order (for usage and help texts).
std::vector<std::string_view> CardKindNames();
// The card family (card type) of a kind; 0 for kNone.
std::uint8_t CardTypeOf(CardKind kind);

}  // namespace emulator
