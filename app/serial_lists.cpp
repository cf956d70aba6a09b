#include "app/serial_lists.h"

namespace quillon {

int BaudListIndexFor(const BridgeSettings& settings) {
  return settings.bBaudSel < kBaudRates.size() ? settings.bBaudSel : kNoSelection;
}

int ComListIndexFor(const BridgeSettings& settings) {
  const int index = settings.ComNumber - 1;
  return index >= 0 && index < kComPortCount ? index : kNoSelection;
}

void TakeListSelections(int baudIndex, int comIndex, BridgeSettings& settings) {
  const bool knownSpeed = baudIndex >= 0 && static_cast<std::size_t>(baudIndex) < kBaudRates.size() - 1;
  settings.BaudRate = knownSpeed ? kBaudRates[static_cast<std::size_t>(baudIndex)] : kBaudRateWithoutSelection;
  // Both lists keep the low 8 bits of what they report: "no selection" (-1)
  // becomes speed code 255 and port 0, as the bridge then reads them.
  settings.bBaudSel = static_cast<std::uint8_t>(baudIndex);
  settings.ComNumber = static_cast<std::uint8_t>(comIndex + 1);
  settings.MonitorCard = kMonitorCardOn;
}

}  // namespace quillon
