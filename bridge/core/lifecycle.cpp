/*
 * Sets up and tears down the process-wide bridge state, and answers the version query from
 * State().versionText. StopBridge clears the monitor run flag before it stops the slot monitor.
 * StartBridge only resets the card state to absent.
 */
#include "bridge/core/lifecycle.h"

#include <algorithm>
#include <array>

#include "bridge/core/bridge_state.h"
#include "bridge/core/slot_monitor.h"

namespace bridge {
namespace {

constexpr std::uint8_t kShortVersionLength = 4;
constexpr std::uint8_t kFullVersionLength = 7;
// The short form leaves out the third dot: "1.04".
constexpr std::array<std::size_t, kShortVersionLength> kShortVersionCharacters = {0, 1, 2, 4};

}  // namespace

void StartBridge() {
  State().cardState.exchange(kCardAbsent);
}

void StopBridge() {
  State().monitorRunFlag.store(0);
  StopSlotMonitor();
}

Result GetDllVersion(unsigned long length, std::uint8_t* out) {
  // Only the low byte selects the form, so a length of 0x104 gives the same short form as 4.
  const std::uint8_t examined = static_cast<std::uint8_t>(length & 0xFF);
  if (out == nullptr) return SCARD_E_INVALID_PARAMETER;
  const char* const text = State().versionText;
  if (examined == kShortVersionLength) {
    for (std::size_t i = 0; i < kShortVersionLength; ++i)
      out[i] = static_cast<std::uint8_t>(text[kShortVersionCharacters[i]]);
    return kSuccess;
  }
  if (examined == kFullVersionLength) {
    // Seven characters are copied as they stand, with no terminating zero added.
    std::copy_n(text, kFullVersionLength, out);
    return kSuccess;
  }
  return SCARD_E_INVALID_PARAMETER;
}

}  // namespace bridge
