// AT88SC1608 secure memory: eight 256-byte user zones, a 128-byte
// configuration zone with access registers, password sets and their attempt
// counters, and the authentication exchange. Memory map and rules in
// emulator/README.md ("AT88SC1608").
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "emulator/card_model.h"
#include "wire/orvex_requests.h"

namespace emulator::at88sc1608 {

inline constexpr std::size_t kZoneSize = orvex::wire::kAt88sc1608UserZoneSize;
inline constexpr std::size_t kZoneCount = orvex::wire::kAt88sc1608UserZones;
inline constexpr std::size_t kConfigSize = orvex::wire::kAt88sc1608ConfigurationZoneSize;
inline constexpr std::size_t kPasswordSize = orvex::wire::kAt88sc1608PasswordSize;
inline constexpr std::size_t kAuthSize = orvex::wire::kAt88sc1608AuthenticationSize;

// Configuration zone map.
inline constexpr std::size_t kAtrAddress = 0x00;             // 8 bytes, read-only
inline constexpr std::size_t kFabCodeAddress = 0x08;         // 2 bytes, read-only
inline constexpr std::size_t kTestZoneAddress = 0x0A;        // 2 bytes, free to read and write
inline constexpr std::size_t kManufacturerAddress = 0x0C;    // 4 bytes, read-only
inline constexpr std::size_t kLotHistoryAddress = 0x10;      // 8 bytes, read-only
inline constexpr std::size_t kSecretSeedAddress = 0x18;      // 8 bytes Gc, secret
inline constexpr std::size_t kAccessAddress = 0x20;          // AR0 PR0 ... AR7 PR7
inline constexpr std::size_t kAuthCounterAddress = 0x30;     // AAC
inline constexpr std::size_t kCryptogramAddress = 0x31;      // 7 bytes Ci
inline constexpr std::size_t kIdentificationAddress = 0x38;  // 8 bytes Nc
inline constexpr std::size_t kPasswordSetsAddress = 0x40;    // 8 sets of 8 bytes
inline constexpr std::size_t kPasswordSetSize = 8;           // PACw W1 W2 W3 PACr R1 R2 R3
inline constexpr std::size_t kCryptogramSize = 7;
inline constexpr std::size_t kSecureCodeSet = 7;  // the secure code is set 7's write password

// Access register bits: each cleared bit switches a protection on.
inline constexpr std::uint8_t kArWritePassword = 0x01;    // writes need the write password
inline constexpr std::uint8_t kArReadPassword = 0x02;     // reads need the read (or write) password
inline constexpr std::uint8_t kArAuthentication = 0x04;   // any access needs authentication
inline constexpr std::uint8_t kArModifyForbidden = 0x08;  // the zone is read-only
// Password register: bits 0-2 select the zone's password set.
inline constexpr std::uint8_t kPrSetMask = 0x07;

inline constexpr std::array<std::uint8_t, 8> kChipAtr = {0x3B, 0xB2, 0x11, 0x00, 0x10, 0x80, 0x00, 0x01};
inline constexpr std::array<std::uint8_t, 3> kDefaultSecureCode = {0x5A, 0x1C, 0xE3};
inline constexpr std::array<std::uint8_t, 3> kDefaultPassword = {0x00, 0x00, 0x00};
inline constexpr std::array<std::uint8_t, 8> kDefaultSecretSeed = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
inline constexpr std::array<std::uint8_t, 8> kDefaultIdentification = {0x31, 0x36, 0x30, 0x38, 0x00, 0x00, 0x00, 0x2A};
inline constexpr std::uint8_t kCounterFresh = 0xFF;  // eight attempts, one bit each
inline constexpr std::uint8_t kStateFormat = 1;
inline constexpr std::size_t kStateSize = 1 + kConfigSize + kZoneCount * kZoneSize;

// The emulation's stand-in for the chip's cipher: from the secret seed, the
// current cryptogram and the host's random number, the 8 bytes both sides
// compute (documented in emulator/README.md).
std::array<std::uint8_t, kAuthSize> Cryptogram(std::span<const std::uint8_t> secretSeed,
                                               std::span<const std::uint8_t> cryptogram,
                                               std::span<const std::uint8_t> random);

class At88sc1608Chip {
 public:
  At88sc1608Chip();
  // Power-on: passwords and authentication forgotten, zone 0 selected.
  void Reset();
  // Runs one chip command; the status and the bytes the chip sends.
  orvex::wire::AnswerStatus Run(std::span<const std::uint8_t> command, std::vector<std::uint8_t>& answer);

  const std::array<std::uint8_t, kConfigSize>& Config() const { return config_; }
  std::uint8_t UserByte(std::size_t zone, std::size_t address) const { return zones_[zone][address]; }
  std::size_t SelectedZone() const { return zone_; }
  bool SecureCodePresented() const { return writeGranted_[kSecureCodeSet]; }

  std::vector<std::uint8_t> Save() const;
  bool Load(std::span<const std::uint8_t> state);

 private:
  using AnswerStatus = orvex::wire::AnswerStatus;
  AnswerStatus ReadUser(std::size_t address, std::size_t count, std::vector<std::uint8_t>& answer) const;
  AnswerStatus WriteUser(std::size_t address, std::span<const std::uint8_t> data);
  AnswerStatus ReadConfig(std::size_t address, std::size_t count, std::vector<std::uint8_t>& answer) const;
  AnswerStatus WriteConfig(std::size_t address, std::span<const std::uint8_t> data);
  AnswerStatus VerifyPassword(std::uint8_t setAndKind, std::span<const std::uint8_t> password);
  AnswerStatus InitializeAuthentication(std::span<const std::uint8_t> random);
  AnswerStatus VerifyAuthentication(std::span<const std::uint8_t> answer);
  bool ZoneAuthenticated() const;
  std::uint8_t AccessRegister() const { return config_[kAccessAddress + 2 * zone_]; }
  std::size_t PasswordSetOf() const { return config_[kAccessAddress + 2 * zone_ + 1] & kPrSetMask; }

  std::array<std::uint8_t, kConfigSize> config_{};
  std::array<std::array<std::uint8_t, kZoneSize>, kZoneCount> zones_{};
  std::size_t zone_ = 0;
  std::array<bool, kZoneCount> writeGranted_{};
  std::array<bool, kZoneCount> readGranted_{};
  bool authenticated_ = false;
  bool authenticationStarted_ = false;
  std::array<std::uint8_t, kAuthSize> random_{};
};

class At88sc1608Card final : public CardModel {
 public:
  At88sc1608Card();
  CardKind Kind() const override { return CardKind::kAt88sc1608; }
  CardInterface Interface() const override { return CardInterface::kMemory; }
  // 3B 08 and the chip's eight answer-to-reset bytes as historical bytes.
  std::span<const std::uint8_t> Atr() const override { return atr_; }
  void Reset() override { chip_.Reset(); }
  CardResponse Transfer(std::span<const std::uint8_t> command) override;
  FamilyAnswer HandleFamilyRequest(const FamilyRequest& request) override;
  std::vector<std::uint8_t> SaveState() const override { return chip_.Save(); }
  bool LoadState(std::span<const std::uint8_t> state) override { return chip_.Load(state); }

  const At88sc1608Chip& Chip() const { return chip_; }

 private:
  At88sc1608Chip chip_;
  std::array<std::uint8_t, 2 + kChipAtr.size()> atr_{};
};

}  // namespace emulator::at88sc1608
