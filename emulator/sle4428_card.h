// SLE4428 and SLE4418: 1024 bytes, each with a protection bit; the SLE4428
// also guards writes with its two-byte programmable security code (PSC) and
// an error counter of eight attempts. Memory map and rules in
// emulator/README.md ("SLE4418/28").
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <vector>

#include "emulator/card_model.h"
#include "wire/orvex_requests.h"

namespace emulator::sle4428 {

inline constexpr std::size_t kMemorySize = orvex::wire::kSle4428MemorySize;
inline constexpr std::size_t kErrorCounterAddress = 0x3FD;
inline constexpr std::size_t kPsc1Address = 0x3FE;
inline constexpr std::size_t kPsc2Address = 0x3FF;
inline constexpr std::uint8_t kDefaultPsc1 = 0x5D;
inline constexpr std::uint8_t kDefaultPsc2 = 0x3A;
inline constexpr std::uint8_t kCounterFresh = 0xFF;  // eight attempts, one bit each
inline constexpr std::uint8_t kErasedByte = 0xFF;
// The answer to reset: the chip's own four bytes as historical bytes.
inline constexpr std::array<std::uint8_t, 6> kAtr = {0x3B, 0x04, 0x92, 0x23, 0x10, 0x91};
// First byte of a saved state.
inline constexpr std::uint8_t kStateFormat = 1;
inline constexpr std::size_t kStateSize = 1 + kMemorySize + kMemorySize / 8;

// The chip's rules, without the reader around them.
class Sle4428Chip {
 public:
  explicit Sle4428Chip(bool withPsc);

  // Power-on: the verification is forgotten.
  void Reset();

  std::uint8_t Byte(std::size_t address) const { return memory_[address]; }
  bool Protected(std::size_t address) const { return protection_[address]; }
  // What a read gives: the PSC bytes read as 0x00 until the PSC is verified.
  std::uint8_t ReadByte(std::size_t address) const;
  bool Verified() const { return !withPsc_ || verified_; }
  bool Locked() const { return withPsc_ && memory_[kErrorCounterAddress] == 0 && !attemptOpen_; }

  // Each false when the chip refuses (address checked by the caller).
  bool WriteErase(std::size_t address, std::uint8_t data, bool protect);
  bool WriteProtectionWithComparison(std::size_t address, std::uint8_t data);
  // Clearing counter bits starts an attempt; setting them again (erasing)
  // takes both PSC bytes compared correctly since.
  bool WriteErrorCounter(std::uint8_t data);
  // `which` is 1 or 2. Needs an attempt started and not yet ended, and takes
  // each byte once an attempt; whether it matched shows at the erase only.
  bool ComparePscByte(int which, std::uint8_t data);
  // The whole verification as the reader runs it: write a counter bit,
  // compare both PSC bytes, erase the counter.
  orvex::wire::Sle4428VerifyReason VerifyAndErase(std::uint8_t psc1, std::uint8_t psc2);

  std::vector<std::uint8_t> Save() const;
  bool Load(std::span<const std::uint8_t> state);

 private:
  bool MayWrite(std::size_t address) const;

  bool withPsc_;
  std::array<std::uint8_t, kMemorySize> memory_{};
  std::bitset<kMemorySize> protection_;
  bool verified_ = false;
  bool attemptOpen_ = false;  // a counter bit was written since the last erase
  std::array<bool, 2> compared_{};
  std::array<bool, 2> matched_{};
};

class Sle4428Card final : public CardModel {
 public:
  explicit Sle4428Card(CardKind kind);
  CardKind Kind() const override { return kind_; }
  CardInterface Interface() const override { return CardInterface::kMemory; }
  std::span<const std::uint8_t> Atr() const override { return kAtr; }
  void Reset() override { chip_.Reset(); }
  CardResponse Transfer(std::span<const std::uint8_t> command) override;
  FamilyAnswer HandleFamilyRequest(const FamilyRequest& request) override;
  std::vector<std::uint8_t> SaveState() const override { return chip_.Save(); }
  bool LoadState(std::span<const std::uint8_t> state) override { return chip_.Load(state); }

  const Sle4428Chip& Chip() const { return chip_; }

 private:
  CardKind kind_;
  Sle4428Chip chip_;
};

}  // namespace emulator::sle4428
