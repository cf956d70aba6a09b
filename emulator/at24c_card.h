// Emulated AT24C two-wire serial EEPROM cards, 24C01 to 24C512.
//
// Each chip has its real size and page size. 24C01 to 24C16 take one address
// byte; the block bits above it travel in the device address (bits 0-2,
// 24C04: bit 0, 24C08: bits 0-1, 24C16: bits 0-2), and the chip answers only
// device addresses 0x50 up to its last block. 24C32 to 24C512 take two address
// bytes and answer 0x50 only. A chip takes as many bytes after its device
// address as its own addressing uses, whatever the host meant: a byte more is
// data, a byte fewer leaves the address counter where it was. A page write
// wraps inside the chip's page; a sequential read wraps at the end of memory.
// The saved state is the memory, in address order; a new card holds FF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "emulator/card_model.h"

namespace emulator {

struct At24cGeometry {
  std::size_t size;
  std::size_t pageSize;
  std::size_t addressBytes;  // 1 or 2
};

// The chip of a kind (kAt24c01 .. kAt24c512).
At24cGeometry At24cGeometryOf(CardKind kind);

class At24cCard final : public CardModel {
 public:
  explicit At24cCard(CardKind kind);

  CardKind Kind() const override { return kind_; }
  CardInterface Interface() const override { return CardInterface::kMemory; }
  std::span<const std::uint8_t> Atr() const override;
  void Reset() override;
  CardResponse Transfer(std::span<const std::uint8_t> command) override;
  FamilyAnswer HandleFamilyRequest(const FamilyRequest& request) override;
  std::vector<std::uint8_t> SaveState() const override;
  bool LoadState(std::span<const std::uint8_t> state) override;

  const At24cGeometry& Geometry() const { return geometry_; }
  std::span<const std::uint8_t> Memory() const { return memory_; }

  // One bus transaction: the device address, then `bytes` (address bytes and
  // data as they follow it). False when the chip does not answer the device
  // address.
  bool Write(std::uint8_t device, std::span<const std::uint8_t> bytes);
  // A (dummy write with `addressBytes`, then) sequential read of `count` bytes.
  bool Read(std::uint8_t device, std::span<const std::uint8_t> addressBytes, std::size_t count,
            std::vector<std::uint8_t>& out);

 private:
  // Whether the chip acknowledges this device address.
  bool Answers(std::uint8_t device) const;
  // The address of the block a one-address-byte chip takes from the device
  // address (0 for two-address-byte chips).
  std::size_t BlockBase(std::uint8_t device) const;
  // Consumes the chip's address bytes from the front of `bytes`; false when
  // there are too few (the address counter is left as it was).
  bool TakeAddress(std::uint8_t device, std::span<const std::uint8_t>& bytes);

  CardKind kind_;
  At24cGeometry geometry_;
  std::vector<std::uint8_t> memory_;
  std::size_t counter_ = 0;  // the chip's address counter
};

}  // namespace emulator
