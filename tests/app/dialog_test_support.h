// Helpers for driving the main dialog offscreen: bounded waits that keep the
// event loop turning, so that the monitor's queued texts arrive.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/card_types.h"
#include "app/quillon_dlg.h"
#include "dialogs/text_conversions.h"
#include "emulator/card_catalog.h"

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

// The monitor reads and writes the session under the card access event; so do
// tests.
inline DWORD ActiveProtocol(CQuillonDlg& dialog) {
  dialog.CardAccessEvent().Wait();
  const DWORD protocol = dialog.Session().activeProtocol();
  dialog.CardAccessEvent().Set();
  return protocol;
}
inline SCARDHANDLE CardHandle(CQuillonDlg& dialog) {
  dialog.CardAccessEvent().Wait();
  const SCARDHANDLE card = dialog.Session().card();
  dialog.CardAccessEvent().Set();
  return card;
}

// The ATR of a card of `kind` as the main dialog shows it.
inline std::string AtrTextOf(emulator::CardKind kind) {
  return dialogs::BytesToHexText(emulator::MakeCard(kind)->Atr());
}

}  // namespace quillon
