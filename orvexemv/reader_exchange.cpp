#include "orvexemv/reader_exchange.h"

#include <algorithm>
#include <array>

namespace orvex {
namespace {

// Largest request: the header and one firmware block.
constexpr std::size_t kMaxRequestSize = wire::kHeaderSize + wire::kFirmwareBlockSize;
// The serial bridge copies its whole answer without looking at the capacity it
// is given, up to 289 bytes; this buffer takes that and any larger answer a
// PC/SC service could report is refused below.
constexpr std::size_t kAnswerBufferSize = 300;

}  // namespace

OrvexStatus ExchangeEscape(SCARDHANDLE card, const RequestHeader& header, std::span<const std::uint8_t> data,
                           const ExpectedAnswer& expected, std::uint32_t* payloadLength) {
  if (payloadLength != nullptr) *payloadLength = 0;
  if (expected.maxPayload > wire::kMaxAnswerPayload || expected.payload.size() < expected.maxPayload ||
      expected.minPayload > expected.maxPayload) {
    return kOrvexBadArgument;
  }
  std::array<std::uint8_t, kMaxRequestSize> request{};
  const std::size_t requestSize = BuildRequest(request, header, data);
  if (requestSize == 0) return kOrvexBadArgument;

  std::array<std::uint8_t, kAnswerBufferSize> answer{};
  DWORD answerLength = 0;
  const LONG result = SCardControl(card, wire::kEscapeControlCode, request.data(), static_cast<DWORD>(requestSize),
                                   answer.data(), static_cast<DWORD>(answer.size()), &answerLength);
  // PC/SC result codes are positive 32-bit values; they pass through as they are.
  if (result != SCARD_S_SUCCESS) return static_cast<OrvexStatus>(result);
  if (answerLength > answer.size()) return kOrvexLongAnswer;

  const CheckedAnswer checked =
      CheckAnswer(std::span<const std::uint8_t>(answer.data(), answerLength), expected.minPayload, expected.maxPayload);
  if (checked.status != kOrvexOk) return checked.status;
  std::copy(checked.payload.begin(), checked.payload.end(), expected.payload.begin());
  if (payloadLength != nullptr) *payloadLength = static_cast<std::uint32_t>(checked.payload.size());
  return kOrvexOk;
}

}  // namespace orvex
