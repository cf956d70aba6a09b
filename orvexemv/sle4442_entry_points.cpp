// The SLE4432/42 calls: each one request carrying one of the chip's commands,
// Verify one request on which the reader runs the chip's verification.
#include <span>

#include "orvexemv/orvex_exports.h"
#include "orvexemv/reader_exchange.h"

namespace {

using orvex::ExchangeEscape;
using orvex::ExpectedAnswer;
using orvex::RequestHeader;
namespace wire = orvex::wire;

// A command that writes one byte: the address in wValue, the byte in wIndex.
OrvexStatus ByteCommand(SCARDHANDLE card, std::uint32_t slot, wire::RequestCode code, std::uint8_t address,
                        std::uint8_t data) {
  // Only slot 0 is accepted; an empty ExpectedAnswer, with both payload bounds 0, means the answer
  // must carry no payload, so no length is returned.
  if (slot != 0) return kOrvexBadArgument;
  return ExchangeEscape(card, RequestHeader{code, address, data, 0}, {}, ExpectedAnswer{}, nullptr);
}

// A command that reads exactly `length` bytes from `address`.
OrvexStatus ReadCommand(SCARDHANDLE card, std::uint32_t slot, wire::RequestCode code, std::uint16_t address,
                        std::uint32_t length, std::size_t memorySize, std::uint8_t* buffer, std::uint32_t* outCount) {
  // *outCount is cleared before any other check, so every rejected call reports zero bytes.
  if (outCount == nullptr) return kOrvexBadArgument;
  *outCount = 0;
  // Checking the address against memorySize first keeps the subtraction from wrapping; for
  // example, address memorySize with length 0 passes, while address memorySize-1 with length 2 is
  // rejected. A null buffer is allowed only when nothing is read.
  if (slot != 0 || (buffer == nullptr && length != 0) || address > memorySize || length > memorySize - address) {
    return kOrvexBadArgument;
  }
  const RequestHeader header{code, address, 0, static_cast<std::uint16_t>(length)};
  // The minimum and maximum both equal length, so an answer with more or fewer payload bytes fails
  // instead of filling only part of the buffer.
  return ExchangeEscape(card, header, {}, ExpectedAnswer{length, length, std::span(buffer, length)}, outCount);
}

}  // namespace

extern "C" {

OrvexStatus SLE4442Cmd_ReadMainMemory(SCARDHANDLE card, std::uint32_t slot, std::uint8_t address, std::uint8_t length,
                                      std::uint8_t* buffer, std::uint32_t* outCount) {
  // The 8-bit address and length are widened here, and the range check in ReadCommand does the
  // bounding.
  return ReadCommand(card, slot, wire::RequestCode::kSle4442ReadMainMemory, address, length,
                     wire::kSle4442MainMemorySize, buffer, outCount);
}

OrvexStatus SLE4442Cmd_UpdateMainMemory(SCARDHANDLE card, std::uint32_t slot, std::uint8_t address, std::uint8_t data) {
  return ByteCommand(card, slot, wire::RequestCode::kSle4442UpdateMainMemory, address, data);
}

// Reads always start at address 0, so length alone is bounded by the protection memory's size.
OrvexStatus SLE4442Cmd_ReadProtectionMemory(SCARDHANDLE card, std::uint32_t slot, std::uint8_t length,
                                            std::uint8_t* buffer, std::uint32_t* outCount) {
  return ReadCommand(card, slot, wire::RequestCode::kSle4442ReadProtectionMemory, 0, length,
                     wire::kSle4442ProtectionMemorySize, buffer, outCount);
}

OrvexStatus SLE4442Cmd_WriteProtectionMemory(SCARDHANDLE card, std::uint32_t slot, std::uint8_t address,
                                             std::uint8_t data) {
  // Writes are bounded by kSle4442ProtectedBytes, a limit of its own, not by the size the read
  // uses.
  if (address >= wire::kSle4442ProtectedBytes) return kOrvexBadArgument;
  return ByteCommand(card, slot, wire::RequestCode::kSle4442WriteProtectionMemory, address, data);
}

OrvexStatus SLE4442Cmd_ReadSecurityMemory(SCARDHANDLE card, std::uint32_t slot, std::uint8_t length,
                                          std::uint8_t* buffer, std::uint32_t* outCount) {
  return ReadCommand(card, slot, wire::RequestCode::kSle4442ReadSecurityMemory, 0, length,
                     wire::kSle4442SecurityMemorySize, buffer, outCount);
}

OrvexStatus SLE4442Cmd_UpdateSecurityMemory(SCARDHANDLE card, std::uint32_t slot, std::uint8_t address,
                                            std::uint8_t data) {
  // Both security-memory calls bound the address by that memory's size, because ByteCommand itself
  // checks no address.
  if (address >= wire::kSle4442SecurityMemorySize) return kOrvexBadArgument;
  return ByteCommand(card, slot, wire::RequestCode::kSle4442UpdateSecurityMemory, address, data);
}

OrvexStatus SLE4442Cmd_CompareVerificationData(SCARDHANDLE card, std::uint32_t slot, std::uint8_t address,
                                               std::uint8_t data) {
  if (address >= wire::kSle4442SecurityMemorySize) return kOrvexBadArgument;
  return ByteCommand(card, slot, wire::RequestCode::kSle4442CompareVerificationData, address, data);
}

OrvexStatus SLE4442Cmd_Verify(SCARDHANDLE card, std::uint32_t slot, std::uint32_t pinLength, const std::uint8_t* pin) {
  // The PIN must be exactly kSle4442PinSize bytes; its length goes in the header and its bytes
  // follow as the request's data, with no payload expected back.
  if (slot != 0 || pinLength != wire::kSle4442PinSize || pin == nullptr) return kOrvexBadArgument;
  const RequestHeader header{wire::RequestCode::kSle4442Verify, 0, 0, static_cast<std::uint16_t>(pinLength)};
  return ExchangeEscape(card, header, std::span(pin, pinLength), ExpectedAnswer{}, nullptr);
}

}  // extern "C"
