// The emulated AT88SC102 secure memory card (kind "at88sc102"): 1568 bits of
// memory in the chip's zones, driven through its FUS and RST lines and its bit
// address counter. The memory map, the zone rules and the codes are listed in
// emulator/README.md ("AT88SC102").
//
// Bit i of the memory is bit (7 - i % 8) of byte i / 8: a byte read from bit
// address a holds bit a as its most significant bit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "emulator/card_model.h"
#include "wire/orvex_requests.h"

namespace emulator::at88sc102 {

inline constexpr std::size_t kBits = orvex::wire::kAt88sc102Bits;
inline constexpr std::size_t kBytes = orvex::wire::kAt88sc102Bytes;

// Zone boundaries (first bit of each zone; each ends where the next begins).
inline constexpr std::size_t kFabricationZone = 0;
inline constexpr std::size_t kIssuerZone = 16;
inline constexpr std::size_t kSecurityCode = 80;
inline constexpr std::size_t kSecurityCodeAttempts = 96;
inline constexpr std::size_t kCodeProtectedZone = 112;
inline constexpr std::size_t kApplicationZone1 = 176;
inline constexpr std::size_t kEraseKey1 = 688;
inline constexpr std::size_t kApplicationZone2 = 736;
inline constexpr std::size_t kEraseKey2 = 1248;
inline constexpr std::size_t kEraseCounter = 1280;
inline constexpr std::size_t kMemoryTestZone = 1408;
inline constexpr std::size_t kManufacturerZone = 1424;
inline constexpr std::size_t kReservedZone = 1440;

inline constexpr std::size_t kSecurityCodeBytes = 2;
inline constexpr std::size_t kEraseKey1Bytes = 6;
inline constexpr std::size_t kEraseKey2Bytes = 4;
// Wrong code presentations the card takes before it locks: one attempt bit
// each, the first bits of the attempts counter.
inline constexpr std::size_t kCodeAttempts = 4;
inline constexpr std::size_t kEraseCounterBits = kMemoryTestZone - kEraseCounter;

// A fresh card's security code, fabrication and manufacturer codes.
inline constexpr std::array<std::uint8_t, kSecurityCodeBytes> kFreshSecurityCode = {0x5D, 0x3A};
inline constexpr std::array<std::uint8_t, 2> kFabricationCode = {0x10, 0x2A};
inline constexpr std::array<std::uint8_t, 2> kManufacturerCode = {0x1E, 0x57};

// The answer to reset: the reader's own for this family, "A102" as
// historical bytes.
inline constexpr std::array<std::uint8_t, 6> kAtr = {0x3B, 0x04, 0x41, 0x31, 0x30, 0x32};

// SaveState layout: kStateVersion, then the 196 memory bytes.
inline constexpr std::uint8_t kStateVersion = 1;
inline constexpr std::size_t kStateSize = 1 + kBytes;

class At88sc102Card final : public CardModel {
 public:
  At88sc102Card();
  CardKind Kind() const override;
  CardInterface Interface() const override { return CardInterface::kMemory; }
  std::span<const std::uint8_t> Atr() const override { return kAtr; }
  // Power-on: lines low, counter at 0, presented codes forgotten.
  void Reset() override;
  // The card has no transfers of its own; every operation is a request.
  CardResponse Transfer(std::span<const std::uint8_t> command) override;
  FamilyAnswer HandleFamilyRequest(const FamilyRequest& request) override;
  std::vector<std::uint8_t> SaveState() const override;
  bool LoadState(std::span<const std::uint8_t> state) override;

  // What tests look at.
  std::size_t Address() const { return address_; }
  bool Bit(std::size_t bit) const;
  bool FusHigh() const { return fusHigh_; }
  bool RstHigh() const { return rstHigh_; }
  bool CodePresented() const { return codePresented_; }
  bool Locked() const;
  std::size_t EraseCounterLeft() const;

 private:
  using Status = orvex::wire::AnswerStatus;
  enum class Access : std::uint8_t { kRead, kWrite, kErase };

  FamilyAnswer Line(std::uint16_t operation);
  Status MoveTo(std::size_t address);
  FamilyAnswer ReadBits(std::size_t start, std::size_t count, bool asBytes) const;
  Status SingleBit(std::uint16_t operation);
  Status WriteBytes(std::span<const std::uint8_t> data);
  Status CompareBytes(std::span<const std::uint8_t> data);
  Status PresentCode(std::span<const std::uint8_t> code);
  Status PresentEraseKey1(std::span<const std::uint8_t> key);
  Status PresentEraseKey2(std::span<const std::uint8_t> key);

  bool Allowed(std::size_t bit, Access access) const;
  // What a read shows: hidden bits read as 1.
  bool Visible(std::size_t bit) const;
  void SetBit(std::size_t bit, bool value);
  bool Matches(std::size_t start, std::span<const std::uint8_t> data) const;

  std::array<std::uint8_t, kBytes> memory_{};
  std::size_t address_ = 0;
  bool fusHigh_ = false;
  bool rstHigh_ = false;
  bool codePresented_ = false;
  bool key1Presented_ = false;
  bool key2Presented_ = false;
};

}  // namespace emulator::at88sc102
