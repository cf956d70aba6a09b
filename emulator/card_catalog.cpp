#include "emulator/card_catalog.h"

#include <array>

#include "emulator/processor_card.h"

namespace emulator {

namespace {

struct CatalogRow {
  CardKind kind;
  std::string_view name;
  std::uint8_t cardType;
};

constexpr std::array<CatalogRow, 4> kCatalog = {{
    {CardKind::kNone, "none", 0},
    {CardKind::kProcessorT0, "t0", kCardTypeProcessor},
    {CardKind::kProcessorT1, "t1", kCardTypeProcessor},
    {CardKind::kProcessorT1WithTA1, "t1-ta1", kCardTypeProcessor},
}};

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

std::optional<CardKind> CardKindFromName(std::string_view name) {
  for (const auto& row : kCatalog) {
    if (row.name == name) return row.kind;
  }
  return std::nullopt;
}

std::uint8_t CardTypeOf(CardKind kind) {
  const CatalogRow* row = Find(kind);
  return row ? row->cardType : 0;
}

std::unique_ptr<CardModel> MakeCard(CardKind kind) {
  switch (kind) {
    case CardKind::kProcessorT0:
    case CardKind::kProcessorT1:
    case CardKind::kProcessorT1WithTA1:
      return std::make_unique<processor::ProcessorCard>(kind);
    default:
      return nullptr;
  }
}

std::span<const FamilyRequestRoute> FamilyRequestRoutes() {
  // Processor cards take APDUs and have no requests of their own; memory-card
  // families add their codes (0xB0 and up) here.
  return {};
}

CardKind DefaultCardOfFamily(std::uint8_t cardType) {
  return cardType == kCardTypeProcessor ? CardKind::kProcessorT1 : CardKind::kNone;
}

}  // namespace emulator
