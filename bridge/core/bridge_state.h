// The drop-in library's process-wide state.
//
// The drop-in serves one reader, one open port and one card at a time, so all
// of its state lives in one record: its one channel (channel.h: request lock,
// sequence counter, poll limit, card state, ATR state) and what the entry
// points keep beside it. The request routines (reader_commands.h) run on
// callers' threads, the slot monitor (slot_monitor.h) on its own; the flags
// and settings copied at connect are atomics, because a status wait or the
// monitor may read them on another thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "bridge/core/channel.h"
#include "platform/event.h"
#include "platform/serial_port.h"

namespace bridge {

inline constexpr char kVersionText[8] = "1.0.4.0";

// The channel's poll limit is TimeOut from the settings at every connect.
struct BridgeState : Channel {
  // Answered by SCardGetDllVersion.
  const char* const versionText = kVersionText;
  // Cleared by disconnect, consulted by the status-change routines.
  std::atomic<std::uint32_t> connectionFlag{0};
  // The port the slot monitor polls.
  std::atomic<int> monitorPort{platform::kInvalidDescriptor};
  // MonitorCard in force since the last connect.
  std::atomic<std::uint8_t> monitorSetting{0};
  // The block handed out as the context handle (owned by the entry points).
  std::atomic<void*> contextBlock{nullptr};
  // 1 after a connect whose power-on succeeded.
  std::atomic<std::uint32_t> powerOnFlag{0};
  // 1 while the slot monitor is to keep running.
  std::atomic<std::uint32_t> monitorRunFlag{0};
};

// The one instance. Created on first use and never destroyed, so that a slot
// monitor still ending while the process exits never meets a dead record.
BridgeState& State();

// Protocol types, current protocol and ATR length to 0, ATR store zeroed; the
// card state is not part of it.
void ClearAtrState();

}  // namespace bridge
