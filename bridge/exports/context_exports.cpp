// SCardEstablishContext, SCardReleaseContext, SCardIsValidContext,
// SCardFreeMemory.
#include <cstdint>
#include <cstdlib>

#include "bridge/core/bridge_state.h"
#include "bridge/exports/caller_buffer.h"
#include "bridge/exports/guarded_call.h"
#include "bridge/exports/pcsc_abi.h"

namespace bridge::exports {
namespace {

// The context handle is the address of a small block; nothing is kept in it.
constexpr std::size_t kContextBlockSize = 4;

void FreeContextBlock() {
  std::free(State().contextBlock.exchange(nullptr));
}

}  // namespace
}  // namespace bridge::exports

// Hands out a context: the previous context block, if any, is freed and a new
// one allocated; its address is the handle. Clears the power-on flag. Scope
// and reserved arguments are not examined. Returns SCARD_S_SUCCESS,
// SCARD_E_NO_MEMORY, or SCARD_E_INVALID_PARAMETER for a null phContext.
VORELINK_EXPORT LONG SCardEstablishContext(DWORD /*dwScope*/, LPCVOID /*pvReserved1*/, LPCVOID /*pvReserved2*/,
                                           LPSCARDCONTEXT phContext) {
  return bridge::exports::Guarded([&] {
    using namespace bridge::exports;
    if (phContext == nullptr) return SCARD_E_INVALID_PARAMETER;
    void* block = std::calloc(1, kContextBlockSize);
    if (block == nullptr) return SCARD_E_NO_MEMORY;
    std::free(bridge::State().contextBlock.exchange(block));
    bridge::State().powerOnFlag.store(0);
    *phContext = reinterpret_cast<SCARDCONTEXT>(block);
    return SCARD_S_SUCCESS;
  });
}

// Frees the context block, whatever handle is passed, and clears the power-on
// flag. Returns SCARD_S_SUCCESS.
VORELINK_EXPORT LONG SCardReleaseContext(SCARDCONTEXT /*hContext*/) {
  bridge::exports::FreeContextBlock();
  bridge::State().powerOnFlag.store(0);
  return SCARD_S_SUCCESS;
}

// SCARD_S_SUCCESS while a context is established and hContext is not 0;
// SCARD_E_INVALID_HANDLE otherwise. The bridge keeps one context, so any
// handle a caller received is taken as it.
VORELINK_EXPORT LONG SCardIsValidContext(SCARDCONTEXT hContext) {
  return hContext != 0 && bridge::State().contextBlock.load() != nullptr ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
}

// Releases a block the bridge allocated for the caller (a reader list, a
// status or attribute answer asked for with SCARD_AUTOALLOCATE); null is
// accepted. Returns SCARD_S_SUCCESS.
VORELINK_EXPORT LONG SCardFreeMemory(SCARDCONTEXT /*hContext*/, LPCVOID pvMem) {
  bridge::exports::ReleaseCallerBlock(pvMem);
  return SCARD_S_SUCCESS;
}
