/*
 * Maps a few bridge results straight to service codes; any other result falls through to its slot
 * presence bits.
 */
#include "ifd/response_codes.h"

namespace ifd {

RESPONSECODE ToResponseCode(bridge::Result result) {
  switch (result) {
    case bridge::kSuccess:
      return IFD_SUCCESS;
    case bridge::kCallerBufferTooSmall:
      return IFD_ERROR_INSUFFICIENT_BUFFER;
    case bridge::kErrorTimeout:
      return IFD_RESPONSE_TIMEOUT;
    case bridge::kErrorGenFailure:
    case bridge::kErrorInvalidHandle:
      return IFD_NO_SUCH_DEVICE;
    default:
      break;
  }
  // Both kPresent and kUnreachable become a communication error.
  if (PresenceFromResult(result) == Presence::kEmpty) return IFD_ICC_NOT_PRESENT;
  return IFD_COMMUNICATION_ERROR;
}

}  // namespace ifd
