// Helpers for driving the main dialog offscreen: bounded waits that keep the
// event loop turning, so that the monitor's queued texts arrive.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>
#include <thread>

#include "app/card_types.h"
#include "app/quillon_dlg.h"

namespace quillon {

inline constexpr std::chrono::milliseconds kWaitLimit{5000};

// Turns the event loop until `condition` holds or `limit` passes.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kWaitLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Turns the event loop for a while.
inline void Spin(std::chrono::milliseconds duration) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(duration.count()), &loop, &QEventLoop::quit);
  loop.exec();
}

// The buttons enabled among the nine card buttons.
inline std::vector<int> EnabledCardButtons(const CQuillonDlg& dialog) {
  std::vector<int> enabled;
  for (const CardTypeEntry& entry : kCardTypes) {
    if (dialog.IsItemEnabled(entry.buttonId)) enabled.push_back(entry.buttonId);
  }
  return enabled;
}

}  // namespace quillon
