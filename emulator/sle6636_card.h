// The emulated SLE6636 counter card (kind "sle6636"): 48 bytes of memory, a
// counter of five stages, authentication with two keys and the transport code
// that opens personalisation. Rules, keys and codes are listed in
// emulator/README.md ("SLE6636").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "emulator/card_model.h"
#include "wire/orvex_requests.h"

namespace emulator::sle6636 {

inline constexpr std::size_t kMemorySize = orvex::wire::kSle6636MemorySize;
inline constexpr std::size_t kStages = orvex::wire::kSle6636CounterStages;
inline constexpr std::size_t kKeySize = 6;
inline constexpr std::size_t kResponseSize = orvex::wire::kSle6636ResponseSize;
inline constexpr std::size_t kTransportCodeSize = orvex::wire::kSle6636TransportCodeSize;
// Wrong transport codes the card takes before it locks for good.
inline constexpr std::uint8_t kTransportCodeTries = 3;

// A fresh card: its transport code, keys, identification bytes (addresses
// 0x00-0x07; the rest of the memory and every counter stage are 0xFF).
inline constexpr std::array<std::uint8_t, kTransportCodeSize> kFreshTransportCode = {0x11, 0x22, 0x33};
inline constexpr std::array<std::uint8_t, kKeySize> kFreshKey1 = {0x4B, 0x31, 0x2D, 0x36, 0x36, 0x33};  // "K1-663"
inline constexpr std::array<std::uint8_t, kKeySize> kFreshKey2 = {0x4B, 0x32, 0x2D, 0x36, 0x36, 0x33};  // "K2-663"
inline constexpr std::array<std::uint8_t, 8> kIdentification = {0x66, 0x36, 0x00, 0x01, 0x20, 0x26, 0x00, 0x42};

// The answer to reset: the reader's own for this family, "6636" as
// historical bytes.
inline constexpr std::array<std::uint8_t, 6> kAtr = {0x3B, 0x04, 0x36, 0x36, 0x33, 0x36};

// The card's keyed function: the response to a challenge under a key.
// FNV-1a (64 bits) over the key's 6 bytes, the clock, the challenge's length
// and its bytes, then the SplitMix64 finaliser; the response is the six most
// significant bytes of the result, most significant first.
std::array<std::uint8_t, kResponseSize> KeyedResponse(std::span<const std::uint8_t, kKeySize> key, std::uint8_t clock,
                                                      std::span<const std::uint8_t> challenge);

// SaveState layout (70 bytes): kStateVersion; memory (48); counter stages 0-4
// (5); transport code (3); tries left (1); key 1 (6); key 2 (6).
inline constexpr std::uint8_t kStateVersion = 1;
inline constexpr std::size_t kStateSize = 1 + kMemorySize + kStages + kTransportCodeSize + 1 + 2 * kKeySize;

class Sle6636Card final : public CardModel {
 public:
  Sle6636Card();
  CardKind Kind() const override;
  CardInterface Interface() const override { return CardInterface::kMemory; }
  std::span<const std::uint8_t> Atr() const override { return kAtr; }
  // Power-on: personalisation closed again.
  void Reset() override { personalisationOpen_ = false; }
  CardResponse Transfer(std::span<const std::uint8_t> command) override;
  FamilyAnswer HandleFamilyRequest(const FamilyRequest& request) override;
  std::vector<std::uint8_t> SaveState() const override;
  bool LoadState(std::span<const std::uint8_t> state) override;

  // What tests look at.
  std::span<const std::uint8_t> Memory() const { return memory_; }
  std::span<const std::uint8_t> Counters() const { return counters_; }
  bool PersonalisationOpen() const { return personalisationOpen_; }
  std::uint8_t TriesLeft() const { return triesLeft_; }

 private:
  using Status = orvex::wire::AnswerStatus;
  FamilyAnswer WriteMemory(std::size_t address, std::span<const std::uint8_t> data);
  FamilyAnswer ReadMemory(std::size_t address, std::size_t length) const;
  FamilyAnswer WriteCounter(std::size_t stage, std::uint8_t value);
  FamilyAnswer Reload(std::size_t address);
  FamilyAnswer Authenticate(std::uint8_t keyNumber, std::uint8_t clock, std::span<const std::uint8_t> challenge) const;
  FamilyAnswer Verify(std::span<const std::uint8_t> code);
  FamilyAnswer CounterAnswer() const;
  // Once personalisation is closed a byte may only lose bits.
  bool MayBecome(std::uint8_t now, std::uint8_t wanted) const;

  std::array<std::uint8_t, kMemorySize> memory_{};
  std::array<std::uint8_t, kStages> counters_{};
  std::array<std::uint8_t, kTransportCodeSize> transportCode_ = kFreshTransportCode;
  std::uint8_t triesLeft_ = kTransportCodeTries;
  std::array<std::uint8_t, kKeySize> key1_ = kFreshKey1;
  std::array<std::uint8_t, kKeySize> key2_ = kFreshKey2;
  bool personalisationOpen_ = false;
};

}  // namespace emulator::sle6636
