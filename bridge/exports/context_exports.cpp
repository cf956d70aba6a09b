// SCardEstablishContext, SCardReleaseContext, SCardIsValidContext,
// SCardFreeMemory.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "bridge/core/bridge_state.h"
#include "bridge/exports/caller_buffer.h"
#include "bridge/exports/context_registry.h"
#include "bridge/exports/guarded_call.h"
#include "bridge/exports/pcsc_abi.h"

namespace bridge::exports {
namespace {

// A context handle is the address of a small block; nothing is kept in it.
// Several may be live at once (programs often hold one per connection); the
// newest is also the bridge state's context block.
constexpr std::size_t kContextBlockSize = 4;

struct LiveContexts {
  std::mutex mutex;
  std::vector<void*> blocks;  // guarded by mutex
};

// Never destroyed: a caller may release a context while the process exits.
LiveContexts& Live() {
  static auto* live = new LiveContexts;
  return *live;
}

// Takes `context` out of the live ones and frees its block; false when it is
// not live.
bool ReleaseLive(SCARDCONTEXT context) {
  LiveContexts& live = Live();
  std::lock_guard lock(live.mutex);
  auto found = std::find(live.blocks.begin(), live.blocks.end(), reinterpret_cast<void*>(context));
  if (found == live.blocks.end()) return false;
  void* block = *found;
  live.blocks.erase(found);
  void* expected = block;
  State().contextBlock.compare_exchange_strong(expected, live.blocks.empty() ? nullptr : live.blocks.back());
  std::free(block);
  return true;
}

}  // namespace

bool IsLiveContext(SCARDCONTEXT context) {
  if (context == 0) return false;
  LiveContexts& live = Live();
  std::lock_guard lock(live.mutex);
  return std::find(live.blocks.begin(), live.blocks.end(), reinterpret_cast<void*>(context)) != live.blocks.end();
}

}  // namespace bridge::exports

// Hands out a context: a new block is allocated and its address is the handle;
// contexts handed out before stay live until released. Clears the power-on
// flag. Scope
// and reserved arguments are not examined. Returns SCARD_S_SUCCESS,
// SCARD_E_NO_MEMORY, or SCARD_E_INVALID_PARAMETER for a null phContext.
VORELINK_EXPORT LONG SCardEstablishContext(DWORD /*dwScope*/, LPCVOID /*pvReserved1*/, LPCVOID /*pvReserved2*/,
                                           LPSCARDCONTEXT phContext) {
  return bridge::exports::Guarded([&] {
    using namespace bridge::exports;
    if (phContext == nullptr) return SCARD_E_INVALID_PARAMETER;
    void* block = std::calloc(1, kContextBlockSize);
    if (block == nullptr) return SCARD_E_NO_MEMORY;
    {
      LiveContexts& live = Live();
      std::lock_guard lock(live.mutex);
      live.blocks.push_back(block);
      bridge::State().contextBlock.store(block);
    }
    bridge::State().powerOnFlag.store(0);
    *phContext = reinterpret_cast<SCARDCONTEXT>(block);
    return SCARD_S_SUCCESS;
  });
}

// Releases a context handed out by SCardEstablishContext and clears the
// power-on flag. Returns SCARD_S_SUCCESS, or SCARD_E_INVALID_HANDLE (nothing
// done) for a handle that is not a live context: 0, one released already, or
// any other number.
VORELINK_EXPORT LONG SCardReleaseContext(SCARDCONTEXT hContext) {
  return bridge::exports::Guarded([&] {
    if (!bridge::exports::ReleaseLive(hContext)) return SCARD_E_INVALID_HANDLE;
    bridge::State().powerOnFlag.store(0);
    return SCARD_S_SUCCESS;
  });
}

// SCARD_S_SUCCESS for a live context (handed out and not released);
// SCARD_E_INVALID_HANDLE for anything else.
VORELINK_EXPORT LONG SCardIsValidContext(SCARDCONTEXT hContext) {
  return bridge::exports::IsLiveContext(hContext) ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
}

// Releases a block the bridge allocated for the caller (a reader list, a
// status or attribute answer asked for with SCARD_AUTOALLOCATE); null is
// accepted. Returns SCARD_S_SUCCESS.
VORELINK_EXPORT LONG SCardFreeMemory(SCARDCONTEXT /*hContext*/, LPCVOID pvMem) {
  bridge::exports::ReleaseCallerBlock(pvMem);
  return SCARD_S_SUCCESS;
}
