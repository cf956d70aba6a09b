// The checks every entry point that talks to the card over its handle makes.
#pragma once

#include <winscard.h>

#include "bridge/exports/bridge_ports.h"
#include "bridge/exports/pcsc_abi.h"

namespace bridge::exports {

// SCARD_E_UNEXPECTED for the handle 0 (no connection), SCARD_E_INVALID_HANDLE
// for a number that is no port of the bridge's, SCARD_S_SUCCESS otherwise.
// INVALID_HANDLE_VALUE, which a connect leaves when the port does not open,
// goes on to the reader routines: they answer it with ERROR_INVALID_HANDLE
// (and a power-on with "no card") without touching any descriptor.
inline LONG CheckCardHandle(SCARDHANDLE hCard) {
  if (hCard == 0) return SCARD_E_UNEXPECTED;
  if (hCard == kInvalidHandleValue) return SCARD_S_SUCCESS;
  if (!IsBridgePort(hCard)) return SCARD_E_INVALID_HANDLE;
  return SCARD_S_SUCCESS;
}

}  // namespace bridge::exports
