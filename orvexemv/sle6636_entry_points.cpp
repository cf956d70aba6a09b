// The SLE6636 operations: memory, counter stages, authentication and
// transport-code verification, each one escape request (codes kSle6636* in
// wire/orvex_requests.h) whose answer carries the card's reply.
//
// Common to every call: *replyLength is set to 0 first and to the reply's
// length on success; the reply is never longer than replyCapacity (ReadCounters:
// counterCount). Failure codes: kOrvexBadArgument for a value the card cannot
// take or a reply that could not fit (nothing sent), kOrvexRefusedBase | status
// when the reader or card refuses, kOrvexShortAnswer / kOrvexLongAnswer for an
// answer of the wrong length, or the PC/SC result of SCardControl.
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
using wire::RequestCode;

// The one write command WriteMemory takes: write the bytes under the chip's rule.
constexpr std::uint8_t kWriteMemoryCommand = 0x1E;
constexpr std::size_t kMemorySize = wire::kSle6636MemorySize;
constexpr std::size_t kStages = wire::kSle6636CounterStages;
constexpr unsigned kHighByteShift = 8;

struct Reply {
  std::size_t size;      // the reply the card gives
  std::size_t capacity;  // what the caller's buffer takes
  std::uint8_t* buffer;
  std::uint32_t* length;
};

std::uint16_t TwoBytes(std::uint8_t low, std::uint8_t high) {
  return static_cast<std::uint16_t>(low | (high << kHighByteShift));
}

// Checks the reply's room and the slot, sends, and hands back the reply.
OrvexStatus Exchange(SCARDHANDLE card, std::uint32_t slot, RequestCode code, std::uint16_t value,
                     std::size_t lengthField, std::span<const std::uint8_t> data, const Reply& reply) {
  if (reply.length == nullptr) return kOrvexBadArgument;
  *reply.length = 0;
  if (reply.buffer == nullptr || reply.capacity < reply.size || slot > std::numeric_limits<std::uint16_t>::max()) {
    return kOrvexBadArgument;
  }
  const RequestHeader header{code, value, static_cast<std::uint16_t>(slot), static_cast<std::uint16_t>(lengthField)};
  return ExchangeEscape(card, header, data, ExpectedAnswer{reply.size, reply.size, std::span(reply.buffer, reply.size)},
                        reply.length);
}

bool MemoryRange(std::uint8_t address, std::uint8_t length) {
  return length >= 1 && address < kMemorySize && length <= kMemorySize - address;
}

void ClearLength(std::uint32_t* replyLength) {
  if (replyLength != nullptr) *replyLength = 0;
}

}  // namespace

extern "C" {

OrvexStatus SLE6636Cmd_WriteMemory(SCARDHANDLE card, std::uint32_t slot, std::uint8_t command, std::uint8_t address,
                                   std::uint8_t length, const std::uint8_t* data, std::uint8_t replyCapacity,
                                   std::uint8_t* reply, std::uint32_t* replyLength) {
  if (command != kWriteMemoryCommand || !MemoryRange(address, length) || data == nullptr) {
    ClearLength(replyLength);
    return kOrvexBadArgument;
  }
  return Exchange(card, slot, RequestCode::kSle6636WriteMemory, address, length, std::span(data, length),
                  Reply{length, replyCapacity, reply, replyLength});
}

OrvexStatus SLE6636Cmd_ReadMemory(SCARDHANDLE card, std::uint32_t slot, std::uint8_t address, std::uint8_t length,
                                  std::uint8_t replyCapacity, std::uint8_t* reply, std::uint32_t* replyLength) {
  if (!MemoryRange(address, length)) {
    ClearLength(replyLength);
    return kOrvexBadArgument;
  }
  return Exchange(card, slot, RequestCode::kSle6636ReadMemory, address, length, {},
                  Reply{length, replyCapacity, reply, replyLength});
}

OrvexStatus SLE6636Cmd_WriteCounter(SCARDHANDLE card, std::uint32_t slot, std::uint8_t counterAddress,
                                    std::uint8_t counterData, std::uint8_t replyCapacity, std::uint8_t* reply,
                                    std::uint32_t* replyLength) {
  if (counterAddress > wire::kSle6636LastCounterStage) {
    ClearLength(replyLength);
    return kOrvexBadArgument;
  }
  return Exchange(card, slot, RequestCode::kSle6636WriteCounter, TwoBytes(counterAddress, counterData), kStages, {},
                  Reply{kStages, replyCapacity, reply, replyLength});
}

OrvexStatus SLE6636Cmd_ReadCounters(SCARDHANDLE card, std::uint32_t slot, std::uint8_t counterCount,
                                    std::uint8_t* reply, std::uint32_t* replyLength) {
  // The call has no capacity of its own: counterCount says how many counter
  // bytes the reply buffer takes, at least the card's stages.
  return Exchange(card, slot, RequestCode::kSle6636ReadCounters, 0, kStages, {},
                  Reply{kStages, counterCount, reply, replyLength});
}

OrvexStatus SLE6636Cmd_Reload(SCARDHANDLE card, std::uint32_t slot, std::uint8_t address, std::uint8_t replyCapacity,
                              std::uint8_t* reply, std::uint32_t* replyLength) {
  if (address > wire::kSle6636LastReloadAddress) {
    ClearLength(replyLength);
    return kOrvexBadArgument;
  }
  return Exchange(card, slot, RequestCode::kSle6636Reload, address, kStages, {},
                  Reply{kStages, replyCapacity, reply, replyLength});
}

OrvexStatus SLE6636Cmd_Authentication(SCARDHANDLE card, std::uint32_t slot, std::uint8_t keyNumber, std::uint8_t clock,
                                      std::uint8_t challengeLength, const std::uint8_t* challenge,
                                      std::uint8_t replyCapacity, std::uint8_t* reply, std::uint32_t* replyLength) {
  if (keyNumber < wire::kSle6636FirstKey || keyNumber > wire::kSle6636LastKey ||
      challengeLength > wire::kSle6636MaxChallenge || (challenge == nullptr && challengeLength != 0)) {
    ClearLength(replyLength);
    return kOrvexBadArgument;
  }
  const std::span<const std::uint8_t> data =
      challengeLength == 0 ? std::span<const std::uint8_t>() : std::span(challenge, challengeLength);
  return Exchange(card, slot, RequestCode::kSle6636Authenticate, TwoBytes(keyNumber, clock), challengeLength, data,
                  Reply{wire::kSle6636ResponseSize, replyCapacity, reply, replyLength});
}

OrvexStatus SLE6636Cmd_Verification(SCARDHANDLE card, std::uint32_t slot, std::uint8_t tc1, std::uint8_t tc2,
                                    std::uint8_t tc3, std::uint8_t replyCapacity, std::uint8_t* reply,
                                    std::uint32_t* replyLength) {
  const std::uint8_t code[wire::kSle6636TransportCodeSize] = {tc1, tc2, tc3};
  constexpr std::size_t kTriesLeftSize = 1;
  return Exchange(card, slot, RequestCode::kSle6636Verify, 0, sizeof code, std::span(code),
                  Reply{kTriesLeftSize, replyCapacity, reply, replyLength});
}

}  // extern "C"
