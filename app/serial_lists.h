// The main dialog's COM-port and baud-rate lists and the settings they stand for.
#pragma once

#include <array>
#include <cstdint>

#include "app/bridge_settings.h"

namespace quillon {

inline constexpr int kNoSelection = -1;

// The speeds of the baud list's items (template 102), in item order; an
// item's index is the reader's speed code.
inline constexpr std::array<std::uint32_t, 4> kBaudRates{4800, 9600, 19200, 38400};
inline constexpr int kComPortCount = 16;  // "COM1" ... "COM16"
// Speed written for "no selection" in the baud list.
inline constexpr std::uint32_t kBaudRateWithoutSelection = 38400;
inline constexpr std::uint8_t kMonitorCardOn = 1;

// The list item a loaded value selects; kNoSelection when it lies outside the list.
int BaudListIndexFor(const BridgeSettings& settings);
int ComListIndexFor(const BridgeSettings& settings);

// Takes the two lists' selections into `settings` before it is saved:
// BaudRate and bBaudSel from the baud list (no selection: 38400 and 255),
// ComNumber from the COM list (no selection: 0), MonitorCard on, TimeOut as
// loaded.
void TakeListSelections(int baudIndex, int comIndex, BridgeSettings& settings);

}  // namespace quillon
