// The AT24C two-wire EEPROM calls and their generic EEPROM twins: each write
// is one request per page write, each read one request per 256 bytes.
#include <algorithm>
#include <span>

#include "orvexemv/at24c_transfers.h"
#include "orvexemv/orvex_exports.h"
#include "orvexemv/reader_exchange.h"

namespace {

using orvex::ExchangeEscape;
using orvex::ExpectedAnswer;
namespace at24c = orvex::at24c;
namespace wire = orvex::wire;

// Checks every argument before anything is sent, then sends one escape request for each page write
// from SplitIntoPages. The first failing request ends the call, and the pages before it stay
// written. keepChipSelect decides whether the low three device-address bits may be set.
OrvexStatus WritePages(SCARDHANDLE card, std::uint32_t slot, std::uint8_t deviceAddress, std::uint32_t startAddress,
                       std::uint32_t pageSize, std::uint32_t count, const std::uint8_t* data, bool keepChipSelect) {
  if (slot != 0 || pageSize == 0 || pageSize > at24c::kMaxPageSize || count > at24c::kMaxWriteCount ||
      (data == nullptr && count != 0)) {
    return kOrvexBadArgument;
  }
  // Checking the start address here makes a bad one fail with nothing sent. A count of 0 makes no
  // pages, so the call then succeeds without any request.
  if (!at24c::ToBusAddress(deviceAddress, startAddress, keepChipSelect)) return kOrvexBadArgument;
  for (const at24c::PageWrite& page : at24c::SplitIntoPages(startAddress, count, pageSize)) {
    // Each page is converted again because its address can cross into another block. For example,
    // one-byte address 0x0F8 with 16 bytes and page size 16 gives 8 bytes at 0x0F8, then 8 at
    // 0x100, whose block bit moves into the device address.
    const auto bus = at24c::ToBusAddress(deviceAddress, page.address, keepChipSelect);
    if (!bus) return kOrvexBadArgument;
    const auto header =
        at24c::TransferHeader(wire::RequestCode::kAt24cWrite, *bus, static_cast<std::uint16_t>(page.count));
    const OrvexStatus status =
        ExchangeEscape(card, header, std::span(data + page.offset, page.count), ExpectedAnswer{}, nullptr);
    if (status != kOrvexOk) return status;
  }
  return kOrvexOk;
}

// outCount is cleared before any other check and then follows the bytes received so far, so after
// a failure it tells how much of buffer holds data.
OrvexStatus ReadOn(SCARDHANDLE card, std::uint32_t slot, std::uint8_t deviceAddress, std::uint32_t startAddress,
                   std::uint32_t length, std::uint8_t* buffer, std::uint32_t* outCount, bool keepChipSelect) {
  if (outCount == nullptr) return kOrvexBadArgument;
  *outCount = 0;
  if (slot != 0 || length > at24c::kMaxReadLength || (buffer == nullptr && length != 0)) return kOrvexBadArgument;
  const auto bus = at24c::ToBusAddress(deviceAddress, startAddress, keepChipSelect);
  if (!bus) return kOrvexBadArgument;
  // The first piece sets the chip's address counter; the others read on from
  // it, so the chip wraps at its own end of memory as in one long read.
  at24c::BusAddress next = *bus;
  std::uint32_t done = 0;
  // Because this is a do-while, a length of 0 still sends one request for 0 bytes.
  do {
    // With a 256-byte limit, a 300-byte read takes pieces of 256 and then 44.
    const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(length - done, wire::kAt24cMaxTransfer));
    const auto header = at24c::TransferHeader(wire::RequestCode::kAt24cRead, next, static_cast<std::uint16_t>(piece));
    std::uint32_t received = 0;
    const OrvexStatus status =
        ExchangeEscape(card, header, {}, ExpectedAnswer{piece, piece, std::span(buffer + done, piece)}, &received);
    if (status != kOrvexOk) return status;
    done += received;
    *outCount = done;
    // Later pieces send no address bytes, so the chip reads on from its own counter; next.device
    // keeps the start's block bits.
    next.addressCount = 0;
    next.addressBytes = 0;
  } while (done < length);
  return kOrvexOk;
}

}  // namespace

extern "C" {

// The AT24C calls refuse chip-select bits in the device address; the EEPROM calls below keep them.
OrvexStatus AT24CxxCmd_Write(SCARDHANDLE card, std::uint32_t slot, std::uint8_t deviceAddress,
                             std::uint32_t startAddress, std::uint32_t pageSize, std::uint32_t count,
                             const std::uint8_t* data) {
  return WritePages(card, slot, deviceAddress, startAddress, pageSize, count, data, false);
}

OrvexStatus AT24CxxCmd_Read(SCARDHANDLE card, std::uint32_t slot, std::uint8_t deviceAddress,
                            std::uint32_t startAddress, std::uint32_t length, std::uint8_t* buffer,
                            std::uint32_t* outCount) {
  return ReadOn(card, slot, deviceAddress, startAddress, length, buffer, outCount, false);
}

OrvexStatus EepromCmd_Write(SCARDHANDLE card, std::uint32_t slot, std::uint8_t deviceAddress,
                            std::uint32_t startAddress, std::uint32_t pageSize, std::uint32_t count,
                            const std::uint8_t* data) {
  return WritePages(card, slot, deviceAddress, startAddress, pageSize, count, data, true);
}

OrvexStatus EepromCmd_Read(SCARDHANDLE card, std::uint32_t slot, std::uint8_t deviceAddress, std::uint32_t startAddress,
                           std::uint32_t length, std::uint8_t* buffer, std::uint32_t* outCount) {
  return ReadOn(card, slot, deviceAddress, startAddress, length, buffer, outCount, true);
}

}  // extern "C"
