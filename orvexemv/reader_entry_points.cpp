// The reader operations: each one escape request to the reader.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>

#include "orvexemv/orvex_exports.h"
#include "orvexemv/reader_exchange.h"

namespace {

using orvex::ExchangeEscape;
using orvex::ExpectedAnswer;
using orvex::RequestHeader;
namespace wire = orvex::wire;

// The version text the application shows in its caption ("DLL Version: V1.08").
constexpr std::string_view kDllVersion = "1.08";

constexpr bool Fits16(std::uint32_t value) {
  return value <= std::numeric_limits<std::uint16_t>::max();
}

// A request with no data whose answer is the status byte alone.
OrvexStatus SimpleRequest(SCARDHANDLE card, wire::RequestCode code, std::uint32_t value, std::uint32_t index) {
  if (!Fits16(value) || !Fits16(index)) return kOrvexBadArgument;
  const RequestHeader header{code, static_cast<std::uint16_t>(value), static_cast<std::uint16_t>(index), 0};
  return ExchangeEscape(card, header, {}, ExpectedAnswer{}, nullptr);
}

// A request with no data that reads between minLength and length bytes into
// `buffer` (capacity `length`).
OrvexStatus ReadRequest(SCARDHANDLE card, wire::RequestCode code, std::uint32_t value, std::uint32_t index,
                        std::uint32_t minLength, std::uint32_t length, std::uint8_t* buffer,
                        std::uint32_t* returnedLength) {
  if (returnedLength == nullptr) return kOrvexBadArgument;
  *returnedLength = 0;
  if (!Fits16(value) || !Fits16(index) || length > wire::kMaxAnswerPayload || (buffer == nullptr && length != 0)) {
    return kOrvexBadArgument;
  }
  const RequestHeader header{code, static_cast<std::uint16_t>(value), static_cast<std::uint16_t>(index),
                             static_cast<std::uint16_t>(length)};
  return ExchangeEscape(card, header, {}, ExpectedAnswer{minLength, length, std::span(buffer, length)}, returnedLength);
}

}  // namespace

extern "C" {

OrvexStatus Orvex_GetDllVersion(std::uint32_t length, char* versionText) {
  if (versionText == nullptr || length < kDllVersion.size()) return kOrvexBadArgument;
  std::memset(versionText, 0, length);
  std::copy(kDllVersion.begin(), kDllVersion.end(), versionText);
  return kOrvexOk;
}

OrvexStatus Orvex_CmdGetFirmwareVersion(SCARDHANDLE card, std::uint32_t slot, std::uint32_t length,
                                        std::uint8_t* version, std::uint32_t* returnedLength) {
  if (length < wire::kFirmwareVersionSize) {
    if (returnedLength != nullptr) *returnedLength = 0;
    return kOrvexBadArgument;
  }
  constexpr auto kSize = static_cast<std::uint32_t>(wire::kFirmwareVersionSize);
  return ReadRequest(card, wire::RequestCode::kGetFirmwareVersion, 0, slot, kSize, kSize, version, returnedLength);
}

OrvexStatus Orvex_CmdFirmwareWrite(SCARDHANDLE card, std::uint32_t bank, std::uint32_t blockIndex, std::uint32_t length,
                                   const std::uint8_t* data) {
  if (!Fits16(blockIndex) || !Fits16(bank) || length > wire::kFirmwareBlockSize || (data == nullptr && length != 0)) {
    return kOrvexBadArgument;
  }
  const RequestHeader header{wire::RequestCode::kFirmwareWrite, static_cast<std::uint16_t>(blockIndex),
                             static_cast<std::uint16_t>(bank), static_cast<std::uint16_t>(length)};
  return ExchangeEscape(card, header, std::span(data, length), ExpectedAnswer{}, nullptr);
}

OrvexStatus Orvex_SwitchCardMode(SCARDHANDLE card, std::uint32_t slot, std::uint8_t cardType) {
  if (cardType < wire::kCardTypeFirst || cardType > wire::kCardTypeLast) return kOrvexBadArgument;
  return SimpleRequest(card, wire::RequestCode::kSwitchCardMode, cardType, slot);
}

OrvexStatus Orvex_SwitchCertificationMode(SCARDHANDLE card, std::uint32_t mode) {
  return SimpleRequest(card, wire::RequestCode::kSwitchCertificationMode, mode, 0);
}

OrvexStatus Orvex_CmdFirmwareRead(SCARDHANDLE card, std::uint32_t bank, std::uint32_t blockIndex, std::uint32_t length,
                                  std::uint8_t* data, std::uint32_t* returnedLength) {
  if (length > wire::kFirmwareBlockSize) {
    if (returnedLength != nullptr) *returnedLength = 0;
    return kOrvexBadArgument;
  }
  return ReadRequest(card, wire::RequestCode::kFirmwareRead, blockIndex, bank, length, length, data, returnedLength);
}

OrvexStatus Orvex_PowerOn(SCARDHANDLE card, std::uint32_t slot, std::uint32_t capacity, std::uint8_t* atr,
                          std::uint32_t* atrLength) {
  // An ATR has at least its initial character.
  constexpr std::uint32_t kMinAtr = 1;
  if (atrLength == nullptr) return kOrvexBadArgument;
  *atrLength = 0;
  const std::uint32_t room = std::min<std::uint32_t>(capacity, wire::kMaxAnswerPayload);
  if (room < kMinAtr || atr == nullptr || !Fits16(slot)) return kOrvexBadArgument;
  // The reader is asked for all of the ATR, not for the caller's room: an ATR
  // that does not fit is refused instead of handed back cut short.
  const RequestHeader header{wire::RequestCode::kPowerOn, 0, static_cast<std::uint16_t>(slot),
                             static_cast<std::uint16_t>(wire::kMaxAnswerPayload)};
  return ExchangeEscape(card, header, {}, ExpectedAnswer{kMinAtr, room, std::span(atr, room)}, atrLength);
}

OrvexStatus Orvex_PowerOff(SCARDHANDLE card, std::uint32_t slot) {
  return SimpleRequest(card, wire::RequestCode::kPowerOff, 0, slot);
}

OrvexStatus Orvex_GetReaderDescriptor(SCARDHANDLE card, std::uint32_t slot, std::uint32_t offset, std::uint32_t length,
                                      std::uint8_t* buffer, std::uint32_t* returnedLength) {
  // The descriptor memory may end before offset + length: a shorter answer is
  // what there is, and *returnedLength says how much.
  return ReadRequest(card, wire::RequestCode::kGetReaderDescriptor, offset, slot, 0, length, buffer, returnedLength);
}

OrvexStatus Orvex_SetBaudRate(SCARDHANDLE card, std::uint32_t slot, std::uint8_t speedCode) {
  if (speedCode > wire::kSpeedCodeLast) return kOrvexBadArgument;
  return SimpleRequest(card, wire::RequestCode::kSetBaudRate, speedCode, slot);
}

}  // extern "C"
