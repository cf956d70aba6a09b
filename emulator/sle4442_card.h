// Emulated SLE4442 and SLE4432 memory cards, with the chip's rules.
//
// Memory map (also the layout of the card's saved state, in this order):
//   main memory        256 bytes; a new card holds A2 13 10 91 (its answer to
//                      reset) in bytes 0-3 and FF elsewhere
//   protection memory  4 bytes, 32 bits: bit n of byte k covers main-memory
//                      byte 8k + n; 0 = protected for ever; a new card FF FF FF FF
//   security memory    4 bytes (SLE4442 only): the error counter (three attempt
//                      bits, 07 on a new card), then the 3-byte PIN
//
// SLE4442: writes need the PIN. The verification is the chip's: an error
// counter bit is cleared, the three PIN bytes are compared, then the counter
// is written back; only when every compared byte matched does that succeed,
// and writes stay open until the next power-on. A counter at 0 locks the card
// for ever: reads still work, every write is refused. While locked the PIN
// bytes read as 00 and updates change nothing (the reader answers "card
// refused"). SLE4432: no security memory (its requests are refused) and
// writes are always open.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "emulator/card_model.h"
#include "wire/orvex_requests.h"

namespace emulator {

class Sle4442Card final : public CardModel {
 public:
  using Pin = std::array<std::uint8_t, orvex::wire::kSle4442PinSize>;
  static constexpr Pin kDefaultPin = {0xA7, 0x3C, 0x5E};
  static constexpr std::uint8_t kFreshErrorCounter = 0x07;

  // kind: CardKind::kSle4442 or CardKind::kSle4432.
  explicit Sle4442Card(CardKind kind);

  CardKind Kind() const override { return kind_; }
  CardInterface Interface() const override { return CardInterface::kMemory; }
  std::span<const std::uint8_t> Atr() const override;
  // Power-on: writes close again and a verification in progress is dropped.
  void Reset() override;
  CardResponse Transfer(std::span<const std::uint8_t> command) override;
  FamilyAnswer HandleFamilyRequest(const FamilyRequest& request) override;
  std::vector<std::uint8_t> SaveState() const override;
  bool LoadState(std::span<const std::uint8_t> state) override;

  // The PIN the card holds (an SLE4432 keeps it unused).
  void SetPin(const Pin& pin);
  bool WritesOpen() const;
  std::uint8_t ErrorCounter() const { return security_[0]; }

  // The chip's commands.
  std::vector<std::uint8_t> ReadMain(std::size_t address, std::size_t count) const;
  bool UpdateMain(std::size_t address, std::uint8_t data);
  std::vector<std::uint8_t> ReadProtection() const;
  bool WriteProtection(std::size_t address, std::uint8_t data);
  std::vector<std::uint8_t> ReadSecurity() const;
  bool UpdateSecurity(std::size_t address, std::uint8_t data);
  bool CompareVerificationData(std::size_t address, std::uint8_t data);
  // The reader's verification procedure on the chip's commands.
  bool Verify(std::span<const std::uint8_t> pin);

 private:
  bool HasSecurity() const { return kind_ == CardKind::kSle4442; }
  bool Protected(std::size_t address) const;

  CardKind kind_;
  std::array<std::uint8_t, orvex::wire::kSle4442MainMemorySize> main_{};
  std::array<std::uint8_t, orvex::wire::kSle4442ProtectionMemorySize> protection_{};
  std::array<std::uint8_t, orvex::wire::kSle4442SecurityMemorySize> security_{};
  // Volatile state of the chip, cleared at power-on.
  bool unlocked_ = false;
  bool counterBitCleared_ = false;  // a verification has begun
  std::uint8_t comparedBytes_ = 0;  // bit i: PIN byte i compared and matched
  bool mismatch_ = false;
};

}  // namespace emulator
