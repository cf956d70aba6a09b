// Building escape requests and checking their answers: pure functions over
// caller-owned buffers, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "cardlib/orvex_api.h"
#include "wire/orvex_requests.h"

namespace orvex {

struct RequestHeader {
  wire::RequestCode code;
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  std::uint16_t length = 0;
};

// Writes the 8-byte header and `data` into `out`. Returns the request's size,
// or 0 when `out` cannot hold it.
std::size_t BuildRequest(std::span<std::uint8_t> out, const RequestHeader& header, std::span<const std::uint8_t> data);

struct CheckedAnswer {
  OrvexStatus status = kOrvexOk;
  std::span<const std::uint8_t> payload;  // empty unless status is kOrvexOk
};

// Checks a card-library answer: a status byte, then a payload of between
// `minPayload` and `maxPayload` bytes.
CheckedAnswer CheckAnswer(std::span<const std::uint8_t> answer, std::size_t minPayload, std::size_t maxPayload);

}  // namespace orvex
