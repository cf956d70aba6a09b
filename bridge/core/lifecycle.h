// Library lifecycle and the version query.
#pragma once

#include <cstdint>

#include "bridge/core/result_codes.h"

namespace bridge {

// Library load: creates the state record (request lock signalled, card state
// 0, poll limit 200).
void StartBridge();

// Library unload: stops the slot monitor and waits for its current cycle to
// end. Must not be called with the request lock held.
void StopBridge();

// SCardGetDllVersion: only the low 8 bits of `length` count. 4 writes '1',
// '.', '0', '4'; 7 writes "1.0.4.0"; neither adds a terminating zero. Any
// other length, or a null `out`, gives SCARD_E_INVALID_PARAMETER and writes
// nothing.
Result GetDllVersion(unsigned long length, std::uint8_t* out);

}  // namespace bridge
