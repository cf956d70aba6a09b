/*
 * Frames an escape request into a caller's buffer and splits a raw answer into its status byte and
 * payload, with no I/O and no state kept between calls. ExchangeEscape calls BuildRequest, sends
 * the result with SCardControl, then hands the reply to CheckAnswer.
 */
#include "orvexemv/escape_frame.h"

#include <algorithm>

namespace orvex {
namespace {

// Wire fields are little-endian: 0x0102 is written as 0x02, then 0x01.
void PutLittleEndian16(std::span<std::uint8_t> out, std::size_t offset, std::uint16_t value) {
  out[offset] = static_cast<std::uint8_t>(value & 0xFF);
  out[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

constexpr std::size_t kStatusSize = 1;

}  // namespace

std::size_t BuildRequest(std::span<std::uint8_t> out, const RequestHeader& header, std::span<const std::uint8_t> data) {
  const std::size_t size = wire::kHeaderSize + data.size();
  // Returning 0 can only mean failure, because the 8-byte header alone makes every built request
  // longer than that.
  if (out.size() < size) return 0;
  out[wire::kOffsetRequestType] = wire::kVendorRequestType;
  out[wire::kOffsetRequest] = static_cast<std::uint8_t>(header.code);
  PutLittleEndian16(out, wire::kOffsetValue, header.value);
  PutLittleEndian16(out, wire::kOffsetIndex, header.index);
  PutLittleEndian16(out, wire::kOffsetLength, header.length);
  std::copy(data.begin(), data.end(), out.begin() + wire::kHeaderSize);
  return size;
}

CheckedAnswer CheckAnswer(std::span<const std::uint8_t> answer, std::size_t minPayload, std::size_t maxPayload) {
  // An empty answer has no status byte to read.
  if (answer.size() < kStatusSize) return {kOrvexShortAnswer, {}};
  const std::uint8_t status = answer[0];
  // A refusal keeps the reader's status byte in the low bits, e.g. kCardRefused (0x05) becomes
  // kOrvexRefusedBase | 0x05, and any payload is dropped.
  if (status != static_cast<std::uint8_t>(wire::AnswerStatus::kOk)) return {kOrvexRefusedBase | status, {}};
  const auto payload = answer.subspan(kStatusSize);
  if (payload.size() < minPayload) return {kOrvexShortAnswer, {}};
  if (payload.size() > maxPayload) return {kOrvexLongAnswer, {}};
  return {kOrvexOk, payload};
}

}  // namespace orvex
