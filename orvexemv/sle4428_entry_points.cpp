// SLE4418/28 cards: one request each, reads split so that every request's
// answer fits one frame of the bridge.
#include <algorithm>
#include <array>
#include <span>

#include "orvexemv/card_request.h"
#include "orvexemv/orvex_exports.h"

namespace {

using orvex::CardRequest;
using orvex::Fits16;
using orvex::SendCardRequest;
namespace wire = orvex::wire;

// Every address and length check in this file is made against this size, whether a byte is written
// or a range is read.
constexpr std::uint32_t kMemorySize = wire::kSle4428MemorySize;
constexpr std::size_t kReasonSize = 1;

// Compares the length with the room left after the address instead of adding the two, so no sum
// can wrap; an address equal to kMemorySize passes only with length 0.
bool RangeOnCard(std::uint32_t address, std::uint32_t length) {
  return address <= kMemorySize && length <= kMemorySize - address;
}

// The address must name a byte on the card and the slot must fit 16 bits before both are narrowed;
// the one data byte goes as the request's data, and no answer bytes are expected.
OrvexStatus WriteByte(SCARDHANDLE card, std::uint32_t slot, wire::RequestCode code, std::uint32_t address,
                      std::uint8_t data) {
  if (!Fits16(slot) || address >= kMemorySize) return kOrvexBadArgument;
  const std::array<std::uint8_t, 1> bytes = {data};
  const CardRequest request{code, static_cast<std::uint16_t>(address), static_cast<std::uint16_t>(slot), 0, bytes};
  return SendCardRequest(card, request, {});
}

// Only the slot is checked; `value` is sent as given, so each caller passes a fixed constant.
OrvexStatus OneByteRequest(SCARDHANDLE card, std::uint32_t slot, wire::RequestCode code, std::uint16_t value,
                           std::uint8_t data) {
  if (!Fits16(slot)) return kOrvexBadArgument;
  const std::array<std::uint8_t, 1> bytes = {data};
  return SendCardRequest(card, CardRequest{code, value, static_cast<std::uint16_t>(slot), 0, bytes}, {});
}

// Reads `length` bytes from `address` in requests of at most `chunk` bytes;
// with `protectionBits`, each request's answer holds its data bytes, then one
// protection byte for each.
OrvexStatus ReadSplit(SCARDHANDLE card, std::uint32_t slot, std::uint32_t address, std::uint32_t length,
                      std::uint8_t* data, std::uint8_t* protectionBits, std::uint32_t* count) {
  // *count is read as the capacity of `data` and then cleared, so a rejected call reports nothing
  // read.
  if (count == nullptr) return kOrvexBadArgument;
  const std::uint32_t capacity = *count;
  *count = 0;
  // A protection buffer is what selects the 9-bit read and its larger answers.
  const bool nine = protectionBits != nullptr;
  if (!Fits16(slot) || data == nullptr || length > capacity || !RangeOnCard(address, length)) {
    return kOrvexBadArgument;
  }
  const std::size_t chunk = nine ? wire::kSle4428Max9BitRead : wire::kMaxAnswerPayload;
  const auto code = nine ? wire::RequestCode::kSle4428Read9Bits : wire::RequestCode::kSle4428Read8Bits;
  std::array<std::uint8_t, wire::kMaxAnswerPayload> answer{};
  // For example, length 10 with a chunk of 4 sends requests of 4, 4 and 2 bytes at address,
  // address+4 and address+8.
  for (std::uint32_t done = 0; done < length;) {
    const auto part = static_cast<std::uint32_t>(std::min<std::size_t>(chunk, length - done));
    const CardRequest request{code,
                              static_cast<std::uint16_t>(address + done),
                              static_cast<std::uint16_t>(slot),
                              static_cast<std::uint16_t>(part),
                              {}};
    // A 9-bit answer carries two bytes per data byte, which is why its chunk is the smaller one.
    const std::size_t answerSize = nine ? 2 * std::size_t{part} : part;
    const OrvexStatus status = SendCardRequest(card, request, std::span(answer).first(answerSize));
    // After a failed request, *count still holds the bytes copied by earlier requests, so the
    // caller sees how far the read got.
    if (status != kOrvexOk) return status;
    std::copy_n(answer.begin(), part, data + done);
    if (nine) std::copy_n(answer.begin() + part, part, protectionBits + done);
    done += part;
    *count = done;
  }
  return kOrvexOk;
}

}  // namespace

extern "C" {

// The three write calls differ only in request code; all of them go through WriteByte's checks.
OrvexStatus SLE4428Cmd_WriteEraseWithPB(SCARDHANDLE card, std::uint32_t slot, std::uint32_t address,
                                        std::uint8_t data) {
  return WriteByte(card, slot, wire::RequestCode::kSle4428WriteEraseWithPB, address, data);
}

OrvexStatus SLE4428Cmd_WriteEraseWithoutPB(SCARDHANDLE card, std::uint32_t slot, std::uint32_t address,
                                           std::uint8_t data) {
  return WriteByte(card, slot, wire::RequestCode::kSle4428WriteEraseWithoutPB, address, data);
}

OrvexStatus SLE4428Cmd_WritePBWithDataComparison(SCARDHANDLE card, std::uint32_t slot, std::uint32_t address,
                                                 std::uint8_t data) {
  return WriteByte(card, slot, wire::RequestCode::kSle4428WritePBWithComparison, address, data);
}

OrvexStatus SLE4428Cmd_Read9Bits(SCARDHANDLE card, std::uint32_t slot, std::uint32_t address, std::uint32_t length,
                                 std::uint8_t* data, std::uint8_t* protectionBits, std::uint32_t* count) {
  // Without this check, a null protection buffer would turn the call into an 8-bit read.
  if (protectionBits == nullptr) {
    if (count != nullptr) *count = 0;
    return kOrvexBadArgument;
  }
  return ReadSplit(card, slot, address, length, data, protectionBits, count);
}

OrvexStatus SLE4428Cmd_Read8Bits(SCARDHANDLE card, std::uint32_t slot, std::uint32_t address, std::uint32_t length,
                                 std::uint8_t* data, std::uint32_t* count) {
  return ReadSplit(card, slot, address, length, data, nullptr, count);
}

// The two PSC bytes travel as the request's data, and the length field asks for one answer byte;
// *reason is written only when the exchange succeeds.
OrvexStatus SLE4428Cmd_VerifyPSCAndEraseErrorCounter(SCARDHANDLE card, std::uint32_t slot, std::uint8_t psc1,
                                                     std::uint8_t psc2, std::uint32_t* reason) {
  if (reason == nullptr || !Fits16(slot)) return kOrvexBadArgument;
  const std::array<std::uint8_t, 2> psc = {psc1, psc2};
  std::array<std::uint8_t, kReasonSize> answer{};
  const CardRequest request{wire::RequestCode::kSle4428VerifyPscAndErase, 0, static_cast<std::uint16_t>(slot),
                            static_cast<std::uint16_t>(kReasonSize), psc};
  const OrvexStatus status = SendCardRequest(card, request, answer);
  if (status == kOrvexOk) *reason = answer[0];
  return status;
}

OrvexStatus SLE4428Cmd_WriteErrorCounter(SCARDHANDLE card, std::uint32_t slot, std::uint8_t data) {
  return OneByteRequest(card, slot, wire::RequestCode::kSle4428WriteErrorCounter, 0, data);
}

// Both PSC checks share one request code; the constant in the value field tells which byte is
// compared.
OrvexStatus SLE4428Cmd_Verify1stPSC(SCARDHANDLE card, std::uint32_t slot, std::uint8_t psc) {
  return OneByteRequest(card, slot, wire::RequestCode::kSle4428ComparePscByte, wire::kSle4428FirstPscByte, psc);
}

OrvexStatus SLE4428Cmd_Verify2ndPSC(SCARDHANDLE card, std::uint32_t slot, std::uint8_t psc) {
  return OneByteRequest(card, slot, wire::RequestCode::kSle4428ComparePscByte, wire::kSle4428SecondPscByte, psc);
}

}  // extern "C"
