// The bridge's results as the service's driver codes: one translation, at
// the driver's boundary.
#pragma once

#include "bridge/core/result_codes.h"
#include "ifd/ifd_api.h"
#include "ifd/reader_line.h"

namespace ifd {

// 0 is IFD_SUCCESS; a caller buffer too small IFD_ERROR_INSUFFICIENT_BUFFER;
// an answer that did not come IFD_RESPONSE_TIMEOUT; a line that is gone
// IFD_NO_SUCH_DEVICE; a reader failure whose slot bits say "no card"
// IFD_ICC_NOT_PRESENT; anything else IFD_COMMUNICATION_ERROR.
RESPONSECODE ToResponseCode(bridge::Result result);

}  // namespace ifd
