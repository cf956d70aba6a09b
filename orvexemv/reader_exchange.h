// One escape request to the reader through the PC/SC API.
#pragma once

#include <winscard.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "orvexemv/escape_frame.h"

namespace orvex {

// What a call expects back: a payload of between minPayload and maxPayload
// bytes (maxPayload at most wire::kMaxAnswerPayload), copied into `payload`,
// which must hold maxPayload bytes.
struct ExpectedAnswer {
  std::size_t minPayload = 0;
  std::size_t maxPayload = 0;
  std::span<std::uint8_t> payload;
};

// Sends header and data with SCardControl(wire::kEscapeControlCode) and checks
// the answer. Returns kOrvexOk and the payload's length in *payloadLength, the
// PC/SC result when SCardControl fails, or a code of CheckAnswer.
OrvexStatus ExchangeEscape(SCARDHANDLE card, const RequestHeader& header, std::span<const std::uint8_t> data,
                           const ExpectedAnswer& expected, std::uint32_t* payloadLength);

}  // namespace orvex
