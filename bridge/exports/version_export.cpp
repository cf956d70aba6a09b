// SCardGetDllVersion, pcsc_stringify_error, and the library's load and unload.
#include <cstdint>

#include "bridge/core/lifecycle.h"
#include "bridge/exports/error_text.h"
#include "bridge/exports/guarded_call.h"
#include "bridge/exports/pcsc_abi.h"
#include "bridge/exports/status_change.h"

namespace bridge::exports {
namespace {

__attribute__((constructor)) void LoadLibraryState() {
  StartBridge();
}

// A slot monitor, and the thread that closes the wait line, must not outlive
// the code they run.
__attribute__((destructor)) void UnloadLibraryState() {
  StopWaitLineLinger();
  StopBridge();
}

}  // namespace
}  // namespace bridge::exports

// The bridge's version: only the low 8 bits of `length` count. 4 writes the
// bytes '1', '.', '0', '4'; 7 writes "1.0.4.0"; no terminating zero. Returns
// SCARD_S_SUCCESS, or SCARD_E_INVALID_PARAMETER (nothing written) for any
// other length or a null `version`.
VORELINK_EXPORT LONG SCardGetDllVersion(DWORD length, LPBYTE version) {
  return bridge::exports::Guarded([&] { return bridge::GetDllVersion(length, version); });
}

// A text for a result code: PC/SC codes, the bridge's serial line and answer
// codes and reader failures. Never null; texts of codes without a fixed text
// live until the next such call on the same thread.
VORELINK_EXPORT const char* pcsc_stringify_error(const LONG code) {
  return bridge::exports::ResultText(code);
}
