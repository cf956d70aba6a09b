// The checks every entry point that talks to the card over its handle makes.
#pragma once

#include <winscard.h>

#include "bridge/exports/bridge_ports.h"

namespace bridge::exports {

// SCARD_E_UNEXPECTED for the handle 0 (no connection), SCARD_E_INVALID_HANDLE
// for a number that is no port of the bridge's, SCARD_S_SUCCESS otherwise.
inline LONG CheckCardHandle(SCARDHANDLE hCard) {
  if (hCard == 0) return SCARD_E_UNEXPECTED;
  if (!IsBridgePort(hCard)) return SCARD_E_INVALID_HANDLE;
  return SCARD_S_SUCCESS;
}

}  // namespace bridge::exports
