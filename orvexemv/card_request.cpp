/*
 * Turns a CardRequest into an escape header and exchanges it, demanding exactly answer.size()
 * payload bytes, so the received count is never needed.
 */
#include "orvexemv/card_request.h"

namespace orvex {

OrvexStatus SendCardRequest(SCARDHANDLE card, const CardRequest& request, std::span<std::uint8_t> answer) {
  if (answer.size() > wire::kMaxAnswerPayload) return kOrvexBadArgument;
  const RequestHeader header{request.code, request.value, request.index, request.wanted};
  std::uint32_t received = 0;
  return ExchangeEscape(card, header, request.data, ExpectedAnswer{answer.size(), answer.size(), answer}, &received);
}

}  // namespace orvex
