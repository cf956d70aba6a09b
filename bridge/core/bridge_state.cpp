#include "bridge/core/bridge_state.h"

namespace bridge {

BridgeState& State() {
  // Never destroyed: a slot monitor or a late caller may still reach it while
  // the process runs its exit handlers.
  static BridgeState* const state = new BridgeState;
  return *state;
}

void ClearAtrState() {
  State().atr.Clear();
}

}  // namespace bridge
