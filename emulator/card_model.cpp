/*
 * Supplies the default family-request handler, which refuses every request with the bad-request
 * status and an empty payload.
 */
#include "emulator/card_model.h"

#include "wire/orvex_requests.h"

namespace emulator {

FamilyAnswer CardModel::HandleFamilyRequest(const FamilyRequest&) {
  return {static_cast<std::uint8_t>(orvex::wire::AnswerStatus::kBadRequest), {}};
}

}  // namespace emulator
