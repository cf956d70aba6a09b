// One emulated card. Each card family provides its models; the reader talks
// to whatever card the slot presents through this interface only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "emulator/card_kind.h"

namespace emulator {

// How the reader talks to the card after power-on.
enum class CardInterface : std::uint8_t {
  kProcessor,  // asynchronous card, T=0 and/or T=1, APDU transfers
  kMemory,     // synchronous memory card, the family's own transfers and requests
};

struct CardResponse {
  std::vector<std::uint8_t> bytes;  // response data and status word
  int timeExtensions = 0;           // the card needs this many waiting-time extensions first
};

// A card-library request addressed to a card family (escape request code
// 0xB0 and up), already split by the reader.
struct FamilyRequest {
  std::uint8_t code = 0;
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  std::uint16_t length = 0;
  std::span<const std::uint8_t> data;
};

struct FamilyAnswer {
  std::uint8_t status = 0;  // orvex::wire::AnswerStatus
  std::vector<std::uint8_t> payload;
};

class CardModel {
 public:
  virtual ~CardModel() = default;
  virtual CardKind Kind() const = 0;
  virtual CardInterface Interface() const = 0;
  // The answer to reset.
  virtual std::span<const std::uint8_t> Atr() const = 0;
  // Power-on: the card starts afresh (volatile state cleared).
  virtual void Reset() = 0;
  // One command at the transfer level (a whole APDU for processor cards).
  virtual CardResponse Transfer(std::span<const std::uint8_t> command) = 0;
  // A card-family request; families without requests refuse every one.
  virtual FamilyAnswer HandleFamilyRequest(const FamilyRequest& request);

  // The card's lasting state (memories, counters, codes: what survives power
  // cycles and removal) as bytes in the family's own documented layout, so
  // that a test card can be kept in an image file between runs. Empty for a
  // card that keeps nothing worth saving.
  virtual std::vector<std::uint8_t> SaveState() const { return {}; }
  // Takes back what SaveState gave; false, and the card unchanged, when the
  // bytes are not a state of this kind of card.
  virtual bool LoadState(std::span<const std::uint8_t> state) {
    static_cast<void>(state);
    return false;
  }
};

}  // namespace emulator
