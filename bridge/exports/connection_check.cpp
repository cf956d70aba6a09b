#include "bridge/exports/connection_check.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

#include "bridge/core/bridge_state.h"
#include "bridge/core/reader_commands.h"
#include "bridge/core/slot_monitor.h"
#include "bridge/exports/bridge_ports.h"

namespace bridge::exports {
namespace {

// Asks the reader over `port` so that the slot view learns from the answer's
// card status; what the answer says otherwise does not matter here. Caller
// holds the port gate.
void AskReader(int port) {
  std::unique_lock chain(State().chainLock, std::try_to_lock);
  if (!chain.owns_lock()) return;
  std::array<std::uint8_t, kMaxAnswerData> parameters{};
  std::uint32_t parametersLength = 0;
  std::uint8_t protocolNumber = 0;
  ReaderGetParameters(port, parameters, parametersLength, protocolNumber);
}

}  // namespace

LONG CheckConnection(SCARDHANDLE hCard) {
  if (hCard == 0) return SCARD_E_INVALID_HANDLE;
  std::optional<ConnectionRecord> connection;
  {
    std::lock_guard gate(PortGate());
    connection = ConnectionOf(hCard);
    if (!connection) return SCARD_E_INVALID_HANDLE;
    if (connection->holdsCard && !SlotMonitorRunning()) AskReader(static_cast<int>(hCard));
  }
  if (connection->holdsCard && State().slot.Snapshot().removals != connection->removalsSeen) {
    return SCARD_W_REMOVED_CARD;
  }
  return SCARD_S_SUCCESS;
}

}  // namespace bridge::exports
