// One card-family request as the memory-card entry points send it: a thin
// layer over ExchangeEscape that fills the header and takes the answer's
// payload into a span.
#pragma once

#include <winscard.h>

#include <cstdint>
#include <limits>
#include <span>

#include "orvexemv/reader_exchange.h"

namespace orvex {

constexpr bool Fits16(std::uint32_t value) {
  return value <= std::numeric_limits<std::uint16_t>::max();
}

struct CardRequest {
  wire::RequestCode code;
  std::uint16_t value = 0;
  std::uint16_t index = 0;   // the slot, where the request has no other use for it
  std::uint16_t wanted = 0;  // wLength: payload bytes wanted (requests without data: also the answer's size)
  std::span<const std::uint8_t> data;
};

// Sends the request and expects exactly `answer.size()` payload bytes back
// (at most wire::kMaxAnswerPayload), copied into `answer`. kOrvexOk, a PC/SC
// result, the reader's refusal (kOrvexRefusedBase | status), or
// kOrvexShortAnswer / kOrvexLongAnswer when the payload's length differs.
OrvexStatus SendCardRequest(SCARDHANDLE card, const CardRequest& request, std::span<std::uint8_t> answer);

}  // namespace orvex
