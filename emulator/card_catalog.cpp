/*
 * Maps each card kind to its short name, card family number and factory through one constant
 * table, kCatalog, and answers every lookup by scanning that table in order, so the first matching
 * row wins. The family numbers also key a second table of escape request code ranges, which is
 * expanded once into one route per code for the reader. When the slot switches family,
 * DefaultCardOfFamily picks the family's row flagged defaultOfFamily. Adding a kind means a
 * CardKind value and a row here; a new family also needs a factory, a type number and a code
 * range.
 */
#include "emulator/card_catalog.h"

#include <array>
#include <vector>

#include "emulator/at24c_card.h"
#include "emulator/at45d041_card.h"
#include "emulator/at88sc102_card.h"
#include "emulator/at88sc1608_card.h"
#include "emulator/processor_card.h"
#include "emulator/sle4428_card.h"
#include "emulator/sle4442_card.h"
#include "emulator/sle6636_card.h"

namespace emulator {

namespace {

// Card types as the card-family switch numbers them (the application's list).
constexpr std::uint8_t kCardTypeAt24c = 2;
constexpr std::uint8_t kCardTypeSle4428 = 3;
constexpr std::uint8_t kCardTypeSle4442 = 4;
constexpr std::uint8_t kCardTypeAt88sc1608 = 5;
constexpr std::uint8_t kCardTypeAt45d041 = 7;
constexpr std::uint8_t kCardTypeSle6636 = 8;
constexpr std::uint8_t kCardTypeAt88sc102 = 9;

using CardFactory = std::unique_ptr<CardModel> (*)(CardKind);

// The factories share one signature so the table can hold plain function pointers. Those serving
// several kinds of one family pass the kind on to choose the variant; the others ignore it.
std::unique_ptr<CardModel> MakeProcessorCard(CardKind kind) { return std::make_unique<processor::ProcessorCard>(kind); }
std::unique_ptr<CardModel> MakeAt88sc102Card(CardKind) { return std::make_unique<at88sc102::At88sc102Card>(); }
std::unique_ptr<CardModel> MakeSle6636Card(CardKind) { return std::make_unique<sle6636::Sle6636Card>(); }
std::unique_ptr<CardModel> MakeSle4442Card(CardKind kind) { return std::make_unique<Sle4442Card>(kind); }
std::unique_ptr<CardModel> MakeAt24cCard(CardKind kind) { return std::make_unique<At24cCard>(kind); }
std::unique_ptr<CardModel> MakeSle4428Card(CardKind kind) { return std::make_unique<sle4428::Sle4428Card>(kind); }
std::unique_ptr<CardModel> MakeAt45d041Card(CardKind) { return std::make_unique<at45d041::At45d041Card>(); }
std::unique_ptr<CardModel> MakeAt88sc1608Card(CardKind) { return std::make_unique<at88sc1608::At88sc1608Card>(); }

// Rows of one family share cardType. DefaultCardOfFamily returns the first of them with
// defaultOfFamily set, so a second flag within a family is never reached.
struct CatalogRow {
  CardKind kind;
  std::string_view name;
  std::uint8_t cardType;
  CardFactory make;           // null for the empty slot
  bool defaultOfFamily;       // what a switch to the family brings when none was chosen
};

// One section a family; a family adds its rows inside its own section.
const CatalogRow kCatalog[] = {
    {CardKind::kNone, "none", 0, nullptr, false},
    {CardKind::kProcessorT0, "t0", kCardTypeProcessor, &MakeProcessorCard, false},
    {CardKind::kProcessorT1, "t1", kCardTypeProcessor, &MakeProcessorCard, true},
    {CardKind::kProcessorT1WithTA1, "t1-ta1", kCardTypeProcessor, &MakeProcessorCard, false},
    // -- SLE4432/42
    {CardKind::kSle4442, "sle4442", kCardTypeSle4442, &MakeSle4442Card, true},
    {CardKind::kSle4432, "sle4432", kCardTypeSle4442, &MakeSle4442Card, false},

    // -- AT24C
    {CardKind::kAt24c01, "at24c01", kCardTypeAt24c, &MakeAt24cCard, false},
    {CardKind::kAt24c02, "at24c02", kCardTypeAt24c, &MakeAt24cCard, true},
    {CardKind::kAt24c04, "at24c04", kCardTypeAt24c, &MakeAt24cCard, false},
    {CardKind::kAt24c08, "at24c08", kCardTypeAt24c, &MakeAt24cCard, false},
    {CardKind::kAt24c16, "at24c16", kCardTypeAt24c, &MakeAt24cCard, false},
    {CardKind::kAt24c32, "at24c32", kCardTypeAt24c, &MakeAt24cCard, false},
    {CardKind::kAt24c64, "at24c64", kCardTypeAt24c, &MakeAt24cCard, false},
    {CardKind::kAt24c128, "at24c128", kCardTypeAt24c, &MakeAt24cCard, false},
    {CardKind::kAt24c256, "at24c256", kCardTypeAt24c, &MakeAt24cCard, false},
    {CardKind::kAt24c512, "at24c512", kCardTypeAt24c, &MakeAt24cCard, false},

    // -- SLE4418/28
    {CardKind::kSle4428, "sle4428", kCardTypeSle4428, &MakeSle4428Card, true},
    {CardKind::kSle4418, "sle4418", kCardTypeSle4428, &MakeSle4428Card, false},

    // -- AT88SC1608
    {CardKind::kAt88sc1608, "at88sc1608", kCardTypeAt88sc1608, &MakeAt88sc1608Card, true},

    // -- AT45D041
    {CardKind::kAt45d041, "at45d041", kCardTypeAt45d041, &MakeAt45d041Card, true},

    // -- AT88SC102
    {CardKind::kAt88sc102, "at88sc102", kCardTypeAt88sc102, &MakeAt88sc102Card, true},
    // -- SLE6636
    {CardKind::kSle6636, "sle6636", kCardTypeSle6636, &MakeSle6636Card, true},
};

// The escape request codes each family owns (see wire/orvex_requests.h).
struct FamilyCodeRange {
  std::uint8_t first;
  std::uint8_t last;
  std::uint8_t cardType;
};
// The declared size must match the rows: with fewer initialisers the rest become {0, 0, 0}, which
// would route code 0 to card type 0. The ranges cover 64 codes: six ranges of eight plus the
// sixteen codes from E0 to EF.
constexpr std::array<FamilyCodeRange, 7> kFamilyCodeRanges = {{
    {0xB0, 0xB7, kCardTypeSle4442},
    {0xB8, 0xBF, kCardTypeAt24c},
    {0xC8, 0xCF, kCardTypeSle4428},
    {0xD0, 0xD7, kCardTypeAt88sc1608},
    {0xD8, 0xDF, kCardTypeAt45d041},
    {0xE0, 0xEF, kCardTypeAt88sc102},
    {0xF0, 0xF7, kCardTypeSle6636},
}};

// Linear search in table order. Returns null for a kind with no row, and each caller turns that
// into its own fallback.
const CatalogRow* Find(CardKind kind) {
  for (const auto& row : kCatalog) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

}  // namespace

std::string_view CardKindName(CardKind kind) {
  const CatalogRow* row = Find(kind);
  return row ? row->name : std::string_view("unknown");
}

// Exact, case-sensitive match against the short names, so "T1" finds nothing.
std::optional<CardKind> CardKindFromName(std::string_view name) {
  for (const auto& row : kCatalog) {
    if (row.name == name) return row.kind;
  }
  return std::nullopt;
}

std::vector<std::string_view> CardKindNames() {
  std::vector<std::string_view> names;
  for (const auto& row : kCatalog) names.push_back(row.name);
  return names;
}

std::uint8_t CardTypeOf(CardKind kind) {
  const CatalogRow* row = Find(kind);
  return row ? row->cardType : 0;
}

// Returns null both for kNone, whose row has no factory, and for a kind with no row at all.
std::unique_ptr<CardModel> MakeCard(CardKind kind) {
  const CatalogRow* row = Find(kind);
  return row && row->make ? row->make(kind) : nullptr;
}

std::span<const FamilyRequestRoute> FamilyRequestRoutes() {
  // Processor cards take APDUs and have no requests of their own.
  static const std::vector<FamilyRequestRoute> routes = [] {
    std::vector<FamilyRequestRoute> all;
    for (const auto& range : kFamilyCodeRanges) {
      // The counter is unsigned rather than uint8_t, so a range ending at 0xFF would still stop
      // instead of wrapping to 0 and looping forever.
      for (unsigned code = range.first; code <= range.last; ++code) {
        all.push_back({static_cast<std::uint8_t>(code), range.cardType});
      }
    }
    return all;
  }();
  return routes;
}

// Example: card type 2 (AT24C) gives kAt24c02 and type 1 gives kProcessorT1. Type 0, and any type
// without a flagged row such as 6, gives kNone.
CardKind DefaultCardOfFamily(std::uint8_t cardType) {
  for (const auto& row : kCatalog) {
    if (row.cardType == cardType && row.defaultOfFamily) return row.kind;
  }
  return CardKind::kNone;
}

}  // namespace emulator
