// AT45D041 serial data flash: 2048 pages of 264 bytes and two 264-byte
// buffers, driven by the chip's opcodes. Memory map and rules in
// emulator/README.md ("AT45D041").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "emulator/card_model.h"
#include "wire/orvex_requests.h"

namespace emulator::at45d041 {

inline constexpr std::size_t kPageSize = orvex::wire::kAt45d041PageSize;
inline constexpr std::size_t kPageCount = orvex::wire::kAt45d041PageCount;
inline constexpr std::uint8_t kErased = 0xFF;
// Status register: bit 7 ready, bit 6 compare mismatch, bits 5-3 the density
// code of the 4-Mbit part (0 1 1).
inline constexpr std::uint8_t kStatusReady = 0x80;
inline constexpr std::uint8_t kStatusCompareMismatch = 0x40;
inline constexpr std::uint8_t kStatusDensity = 0x18;
// The reader's fixed answer to reset for this family ("SPI."): the chip has none.
inline constexpr std::array<std::uint8_t, 6> kAtr = {0x3B, 0x04, 0x53, 0x50, 0x49, 0x2E};
inline constexpr std::uint8_t kStateFormat = 1;
inline constexpr std::size_t kStateSize = 1 + kPageCount * kPageSize;

using Page = std::array<std::uint8_t, kPageSize>;

// What one opcode does: refused (card refused / bad parameter) or the bytes read.
struct OpcodeResult {
  orvex::wire::AnswerStatus status = orvex::wire::AnswerStatus::kOk;
  std::vector<std::uint8_t> read;
};

class At45d041Chip {
 public:
  At45d041Chip();

  // Power-on: both buffers back to erased, the compare bit cleared.
  void Reset();
  // Runs one opcode. `page` and `address` are checked against the chip;
  // `readLength` bytes are read by the read opcodes (never past the page or
  // buffer end), `data` written by the write opcodes from `address` on.
  OpcodeResult Run(std::uint8_t opcode, std::size_t page, std::size_t address, std::span<const std::uint8_t> data,
                   std::size_t readLength);

  std::uint8_t Status() const;
  const Page& PageAt(std::size_t page) const { return flash_[page]; }
  const Page& Buffer(int which) const { return buffers_[which - 1]; }

  std::vector<std::uint8_t> Save() const;
  bool Load(std::span<const std::uint8_t> state);

 private:
  std::vector<Page> flash_;
  std::array<Page, 2> buffers_{};
  bool compareMismatch_ = false;
};

class At45d041Card final : public CardModel {
 public:
  At45d041Card() = default;
  CardKind Kind() const override { return CardKind::kAt45d041; }
  CardInterface Interface() const override { return CardInterface::kMemory; }
  std::span<const std::uint8_t> Atr() const override { return kAtr; }
  void Reset() override { chip_.Reset(); }
  CardResponse Transfer(std::span<const std::uint8_t> command) override;
  FamilyAnswer HandleFamilyRequest(const FamilyRequest& request) override;
  std::vector<std::uint8_t> SaveState() const override { return chip_.Save(); }
  bool LoadState(std::span<const std::uint8_t> state) override { return chip_.Load(state); }

  const At45d041Chip& Chip() const { return chip_; }

 private:
  At45d041Chip chip_;
};

}  // namespace emulator::at45d041
