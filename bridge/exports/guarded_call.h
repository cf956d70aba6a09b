// Entry points are C functions: nothing may propagate out of them.
#pragma once

#include <winscard.h>

#include <new>

namespace bridge::exports {

// Runs `body`, turning an exception that escapes it into a result code: a
// failed allocation is SCARD_E_NO_MEMORY, anything else SCARD_F_INTERNAL_ERROR.
template <typename Body>
LONG Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return SCARD_E_NO_MEMORY;
  } catch (...) {
    return SCARD_F_INTERNAL_ERROR;
  }
}

}  // namespace bridge::exports
