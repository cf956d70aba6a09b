/*
 * Turns a caller's start address into its bus form and splits writes at page boundaries. Bit 15 of
 * the start address chooses two address bytes. Without it, the low eight bits go on the bus and
 * bits 8 to 10 move into the device address as block bits. SplitIntoPages walks offsets with
 * AdvanceAddress, so pages wrap within the chosen mode's range.
 */
#include "orvexemv/at24c_transfers.h"

#include <algorithm>

namespace orvex::at24c {

std::optional<BusAddress> ToBusAddress(std::uint8_t deviceAddress, std::uint32_t startAddress, bool keepChipSelect) {
  if ((deviceAddress & ~wire::kAt24cDeviceAddressMask) != 0) return std::nullopt;
  if (!keepChipSelect && (deviceAddress & kChipSelectMask) != 0) return std::nullopt;
  BusAddress bus;
  if ((startAddress & kTwoByteAddressFlag) != 0) {
    const std::uint32_t address = startAddress & ~kTwoByteAddressFlag;
    if (address > kTwoByteAddressMask) return std::nullopt;
    bus.device = deviceAddress;
    bus.addressBytes = static_cast<std::uint16_t>(address);
    bus.addressCount = 2;
    return bus;
  }
  if (startAddress > kOneByteAddressMask) return std::nullopt;
  // For example, 0x2A5 with device 0x50 gives device 0x52 and address byte 0xA5.
  bus.device = static_cast<std::uint8_t>(deviceAddress | (startAddress >> kBlockBitsShift));
  bus.addressBytes = static_cast<std::uint16_t>(startAddress & 0xFF);
  bus.addressCount = 1;
  return bus;
}

std::uint32_t AdvanceAddress(std::uint32_t startAddress, std::uint32_t advance) {
  if ((startAddress & kTwoByteAddressFlag) != 0) {
    // The mode bit is kept and only the low 15 bits wrap, so 0xFFFF plus 1 gives 0x8000.
    return kTwoByteAddressFlag | ((startAddress + advance) & kTwoByteAddressMask);
  }
  return (startAddress + advance) & kOneByteAddressMask;
}

std::vector<PageWrite> SplitIntoPages(std::uint32_t startAddress, std::uint32_t count, std::uint32_t pageSize) {
  std::vector<PageWrite> writes;
  if (pageSize == 0) return writes;
  const std::uint32_t mask = (startAddress & kTwoByteAddressFlag) != 0 ? kTwoByteAddressMask : kOneByteAddressMask;
  std::uint32_t offset = 0;
  while (offset < count) {
    const std::uint32_t address = AdvanceAddress(startAddress, offset);
    // The position in the page ignores the mode bit, so boundaries fall at multiples of pageSize
    // in the chip's own address space.
    const std::uint32_t inPage = (address & mask) % pageSize;
    const std::uint32_t chunk = std::min(count - offset, pageSize - inPage);
    writes.push_back({offset, address, chunk});
    offset += chunk;
  }
  return writes;
}

RequestHeader TransferHeader(wire::RequestCode code, const BusAddress& address, std::uint16_t length) {
  return RequestHeader{
      code, address.addressBytes,
      static_cast<std::uint16_t>(address.device | (address.addressCount << wire::kAt24cAddressBytesShift)), length};
}

}  // namespace orvex::at24c
