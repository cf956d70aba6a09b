/*
 * Splits a reader escape request into the fields of its vendor header, each 16-bit field read
 * little-endian, and a view of the bytes after the header. Input shorter than the header, or of
 * any other request type, yields no request.
 */
#include "emulator/escape_request.h"

#include "wire/orvex_requests.h"

namespace emulator {

namespace {
std::uint16_t Le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
}  // namespace

std::optional<EscapeRequest> ParseEscapeRequest(std::span<const std::uint8_t> escapeData) {
  namespace wire = orvex::wire;
  if (escapeData.size() < wire::kHeaderSize) return std::nullopt;
  if (escapeData[wire::kOffsetRequestType] != wire::kVendorRequestType) return std::nullopt;
  EscapeRequest request;
  request.code = escapeData[wire::kOffsetRequest];
  request.value = Le16(escapeData, wire::kOffsetValue);
  request.index = Le16(escapeData, wire::kOffsetIndex);
  request.length = Le16(escapeData, wire::kOffsetLength);
  // data is a view into escapeData, not a copy, so the caller's buffer must outlive the returned
  // request.
  request.data = escapeData.subspan(wire::kHeaderSize);
  return request;
}

}  // namespace emulator
