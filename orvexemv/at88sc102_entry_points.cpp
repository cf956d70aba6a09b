// The AT88SC102 operations: the chip's lines and bit address counter, and
// reads, writes and compares from the counter, each one or more escape
// requests (wire/orvex_requests.h, codes kAt88sc102*).
//
// Failure codes: kOrvexBadArgument for a count, address or buffer the card
// cannot take (nothing sent), kOrvexRefusedBase | status when the reader or
// card refuses, kOrvexShortAnswer / kOrvexLongAnswer for an answer of the
// wrong length, or the PC/SC result of SCardControl.
#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>

#include "orvexemv/orvex_exports.h"
#include "orvexemv/reader_exchange.h"

namespace {

using orvex::ExchangeEscape;
using orvex::ExpectedAnswer;
using orvex::RequestHeader;
namespace wire = orvex::wire;
using wire::At88sc102BitOperation;
using wire::At88sc102LineOperation;
using wire::RequestCode;

constexpr auto kBits = static_cast<std::int32_t>(wire::kAt88sc102Bits);
constexpr auto kBytes = static_cast<std::int32_t>(wire::kAt88sc102Bytes);
constexpr auto kLastBitAddress = kBits - 1;
constexpr std::size_t kBitsPerByte = 8;

bool SlotFits(std::uint32_t slot) {
  return slot <= std::numeric_limits<std::uint16_t>::max();
}

// A request without data whose answer is the status byte alone.
OrvexStatus Simple(SCARDHANDLE card, std::uint32_t slot, RequestCode code, std::uint16_t value) {
  if (!SlotFits(slot)) return kOrvexBadArgument;
  const RequestHeader header{code, value, static_cast<std::uint16_t>(slot), 0};
  return ExchangeEscape(card, header, {}, ExpectedAnswer{}, nullptr);
}

OrvexStatus Line(SCARDHANDLE card, std::uint32_t slot, At88sc102LineOperation operation) {
  return Simple(card, slot, RequestCode::kAt88sc102Line, static_cast<std::uint16_t>(operation));
}

OrvexStatus SingleBit(SCARDHANDLE card, std::uint32_t slot, At88sc102BitOperation operation) {
  return Simple(card, slot, RequestCode::kAt88sc102SingleBit, static_cast<std::uint16_t>(operation));
}

// A counter move or goto: `value` within 0..most.
OrvexStatus Move(SCARDHANDLE card, std::uint32_t slot, RequestCode code, std::int32_t value, std::int32_t most) {
  if (value < 0 || value > most) return kOrvexBadArgument;
  return Simple(card, slot, code, static_cast<std::uint16_t>(value));
}

// Reads `count` units (bits, one byte each, or bytes) from the counter into
// `buffer`, in as many requests as one answer's payload limit needs; each
// request names its offset from the counter, which does not move.
OrvexStatus ReadUnits(SCARDHANDLE card, std::uint32_t slot, RequestCode code, std::int32_t count, std::int32_t most,
                      std::uint8_t* buffer) {
  if (count < 0 || count > most || (buffer == nullptr && count != 0) || !SlotFits(slot)) return kOrvexBadArgument;
  const auto total = static_cast<std::size_t>(count);
  std::size_t done = 0;
  do {
    const std::size_t chunk = std::min(total - done, wire::kMaxAnswerPayload);
    const RequestHeader header{code, static_cast<std::uint16_t>(done), static_cast<std::uint16_t>(slot),
                               static_cast<std::uint16_t>(chunk)};
    const std::span<std::uint8_t> into = chunk == 0 ? std::span<std::uint8_t>() : std::span(buffer + done, chunk);
    const OrvexStatus status = ExchangeEscape(card, header, {}, ExpectedAnswer{chunk, chunk, into}, nullptr);
    if (status != kOrvexOk) return status;
    done += chunk;
  } while (done < total);
  return kOrvexOk;
}

// Bytes write and compare: `count` bytes (at most the card's memory) as data.
OrvexStatus SendBytes(SCARDHANDLE card, std::uint32_t slot, RequestCode code, std::int32_t count,
                      const std::uint8_t* data) {
  if (count < 0 || count > kBytes || (data == nullptr && count != 0) || !SlotFits(slot)) return kOrvexBadArgument;
  const auto size = static_cast<std::size_t>(count);
  const RequestHeader header{code, 0, static_cast<std::uint16_t>(slot), static_cast<std::uint16_t>(size)};
  return ExchangeEscape(card, header, size == 0 ? std::span<const std::uint8_t>() : std::span(data, size),
                        ExpectedAnswer{}, nullptr);
}

}  // namespace

extern "C" {

OrvexStatus AT88SC102Cmd_OpReset(SCARDHANDLE card, std::uint32_t slot) {
  return Line(card, slot, At88sc102LineOperation::kReset);
}

OrvexStatus AT88SC102Cmd_SetFusPinLow(SCARDHANDLE card, std::uint32_t slot) {
  return Line(card, slot, At88sc102LineOperation::kFusLow);
}

OrvexStatus AT88SC102Cmd_SetFusPinHigh(SCARDHANDLE card, std::uint32_t slot) {
  return Line(card, slot, At88sc102LineOperation::kFusHigh);
}

OrvexStatus AT88SC102Cmd_SetRstPinLow(SCARDHANDLE card, std::uint32_t slot) {
  return Line(card, slot, At88sc102LineOperation::kRstLow);
}

OrvexStatus AT88SC102Cmd_SetRstPinHigh(SCARDHANDLE card, std::uint32_t slot) {
  return Line(card, slot, At88sc102LineOperation::kRstHigh);
}

OrvexStatus AT88SC102Cmd_OpStandby(SCARDHANDLE card, std::uint32_t slot) {
  return Line(card, slot, At88sc102LineOperation::kStandby);
}

OrvexStatus AT88SC102Cmd_OpBitsRead(SCARDHANDLE card, std::uint32_t slot, std::int32_t count, std::uint8_t* buffer) {
  return ReadUnits(card, slot, RequestCode::kAt88sc102BitsRead, count, kBits, buffer);
}

OrvexStatus AT88SC102Cmd_OpBytesRead(SCARDHANDLE card, std::uint32_t slot, std::int32_t count, std::uint8_t* buffer) {
  return ReadUnits(card, slot, RequestCode::kAt88sc102BytesRead, count, kBytes, buffer);
}

OrvexStatus AT88SC102Cmd_OpBitsIncAddr(SCARDHANDLE card, std::uint32_t slot, std::int32_t count) {
  return Move(card, slot, RequestCode::kAt88sc102BitsIncAddr, count, kLastBitAddress);
}

OrvexStatus AT88SC102Cmd_OpBytesIncAddr(SCARDHANDLE card, std::uint32_t slot, std::int32_t count) {
  return Move(card, slot, RequestCode::kAt88sc102BytesIncAddr, count, kLastBitAddress / static_cast<int>(kBitsPerByte));
}

OrvexStatus AT88SC102Cmd_OpBitsGotoAddr(SCARDHANDLE card, std::uint32_t slot, std::int32_t bitAddress) {
  return Move(card, slot, RequestCode::kAt88sc102Goto, bitAddress, kLastBitAddress);
}

OrvexStatus AT88SC102Cmd_OpBitGetAddr(SCARDHANDLE card, std::uint32_t slot, std::int32_t* bitAddress) {
  if (bitAddress == nullptr || !SlotFits(slot)) return kOrvexBadArgument;
  std::uint8_t address[wire::kAt88sc102AddressSize] = {};
  const RequestHeader header{RequestCode::kAt88sc102GetAddr, 0, static_cast<std::uint16_t>(slot),
                             static_cast<std::uint16_t>(wire::kAt88sc102AddressSize)};
  const OrvexStatus status = ExchangeEscape(
      card, header, {}, ExpectedAnswer{wire::kAt88sc102AddressSize, wire::kAt88sc102AddressSize, std::span(address)},
      nullptr);
  if (status != kOrvexOk) return status;
  *bitAddress = static_cast<std::int32_t>(address[0] | (address[1] << kBitsPerByte));
  return kOrvexOk;
}

OrvexStatus AT88SC102Cmd_OpSingleBitWrite(SCARDHANDLE card, std::uint32_t slot) {
  return SingleBit(card, slot, At88sc102BitOperation::kWrite);
}

OrvexStatus AT88SC102Cmd_OpSingleBitErase(SCARDHANDLE card, std::uint32_t slot) {
  return SingleBit(card, slot, At88sc102BitOperation::kErase);
}

OrvexStatus AT88SC102Cmd_OpBytesWrite(SCARDHANDLE card, std::uint32_t slot, std::int32_t count,
                                      const std::uint8_t* data) {
  return SendBytes(card, slot, RequestCode::kAt88sc102BytesWrite, count, data);
}

OrvexStatus AT88SC102Cmd_OpBytesComp(SCARDHANDLE card, std::uint32_t slot, std::int32_t count,
                                     const std::uint8_t* data) {
  return SendBytes(card, slot, RequestCode::kAt88sc102BytesCompare, count, data);
}

}  // extern "C"
