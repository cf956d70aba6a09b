// bench_card_events: how long after a card is pulled or put back a program
// learns of it, through the serial bridge and the reader emulator:
// - SCardGetStatusChange of a program that holds no connection (the bridge
//   probes the reader), and of one that holds a connection (the slot monitor
//   follows the reader's notifications);
// - Quillon's card monitor: from the event until the main dialog's ATR text
//   changes (cleared on removal, the new ATR after the monitor's reset on
//   insertion).
// p50 and p99 of each, over `--rounds N` removals and as many insertions.
//
//   bench_card_events [--rounds N]
#include <stdlib.h>
#include <winscard.h>

#include <QApplication>
#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/app_texts.h"
#include "pcsc/pcsc_api.h"
#include "app/quillon_dlg.h"
#include "app/templates/main_template.h"
#include "bench_support.h"
#include "emulator/reader_emulator.h"
#include "framework/dialog_driver.h"
#include "framework/scripted_user_interface.h"

namespace {

using bench::Clock;
using bench::kReaderName;
using bench::MaxOf;
using bench::Percentile;
using Milliseconds = std::chrono::milliseconds;

constexpr int kDefaultRounds = 50;
constexpr DWORD kWaitLimitMs = 5000;
// The event falls at a random moment of the poll cycles it meets.
constexpr int kMaxSettleMs = 120;
constexpr auto kQuillonLimit = std::chrono::seconds(5);

struct Latencies {
  std::vector<double> removal;
  std::vector<double> insertion;
};

// The bridge's settings for these runs: notifications on, the answer limit
// of a connection 2 s.
constexpr char kSettings[] = "MonitorCard=1\nTimeOut=2000\n";

// Waits in SCardGetStatusChange on another thread, then pulls or inserts the
// card; the latency runs from the event to the wait's return with the change.
bool MeasureStatusChange(SCARDCONTEXT context, emulator::ReaderEmulator& reader, bool removal, std::mt19937& random,
                         std::vector<double>& samples) {
  SCARD_READERSTATE state{};
  state.szReader = kReaderName;
  state.dwCurrentState = SCARD_STATE_UNAWARE;
  if (SCardGetStatusChange(context, 0, &state, 1) != SCARD_S_SUCCESS) return false;
  state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
  std::atomic<bool> waiting{false};
  auto done = std::async(std::launch::async, [&] {
    waiting.store(true);
    const LONG result = SCardGetStatusChange(context, kWaitLimitMs, &state, 1);
    return std::make_pair(result, Clock::now());
  });
  while (!waiting.load()) std::this_thread::yield();
  std::this_thread::sleep_for(Milliseconds(std::uniform_int_distribution<int>(20, kMaxSettleMs)(random)));
  const auto event = Clock::now();
  if (removal) {
    reader.RemoveCard();
  } else {
    reader.InsertCard();
  }
  const auto [result, seen] = done.get();
  const bool empty = (state.dwEventState & SCARD_STATE_EMPTY) != 0;
  if (result != SCARD_S_SUCCESS || empty != removal) return false;
  samples.push_back(std::chrono::duration<double, std::milli>(seen - event).count());
  return true;
}

bool RunStatusChange(bool connected, int rounds, Latencies& latencies) {
  emulator::Options options;
  auto reader = emulator::ReaderEmulator::Start(options);
  if (!reader) return false;
  bench::SettingsFolder folder("vorelink-events", bench::PortSettings(reader->DevicePath(), kSettings));
  SCARDCONTEXT context = 0;
  SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  if (connected && SCardConnect(context, kReaderName, SCARD_SHARE_DIRECT, 0, &card, &protocol) != SCARD_S_SUCCESS) {
    return false;
  }
  std::mt19937 random(12);
  bool ok = true;
  for (int i = 0; i < rounds && ok; ++i) {
    ok = MeasureStatusChange(context, *reader, true, random, latencies.removal) &&
         MeasureStatusChange(context, *reader, false, random, latencies.insertion);
  }
  if (card != 0) SCardDisconnect(card, SCARD_LEAVE_CARD);
  SCardReleaseContext(context);
  return ok;
}

// Turns the event loop until the ATR text is `expected`.
bool WaitForAtrText(quillon::CQuillonDlg& dialog, const std::string& expected) {
  const auto deadline = Clock::now() + kQuillonLimit;
  while (dialog.GetItemText(quillon::main_ids::kAtrText) != expected) {
    if (Clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

bool RunQuillonMonitor(int rounds, Latencies& latencies) {
  emulator::Options options;
  auto reader = emulator::ReaderEmulator::Start(options);
  if (!reader) return false;
  bench::SettingsFolder folder("vorelink-events", bench::PortSettings(reader->DevicePath(), kSettings));
  pcsc::SystemPcsc pcsc;
  framework::ScriptedUserInterface ui;
  quillon::CQuillonDlg dialog(pcsc, nullptr, ui);
  dialog.StartModeless();
  framework::driver::Choose(dialog, quillon::main_ids::kCardTypeList, 0);  // "Asynchronous card"
  const std::string atr = dialog.GetItemText(quillon::main_ids::kAtrText);
  if (atr.empty()) return false;
  std::mt19937 random(12);
  for (int i = 0; i < rounds; ++i) {
    for (const bool removal : {true, false}) {
      const auto settle = Clock::now() + Milliseconds(std::uniform_int_distribution<int>(20, kMaxSettleMs)(random));
      while (Clock::now() < settle) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      const auto event = Clock::now();
      if (removal) {
        reader->RemoveCard();
      } else {
        reader->InsertCard();
      }
      if (!WaitForAtrText(dialog, removal ? "" : atr)) return false;
      (removal ? latencies.removal : latencies.insertion).push_back(bench::MillisecondsSince(event));
    }
  }
  return true;
}

void PrintRow(const char* who, const Latencies& l) {
  std::printf("| %s | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f |\n", who, Percentile(l.removal, 0.5),
              Percentile(l.removal, 0.99), MaxOf(l.removal), Percentile(l.insertion, 0.5),
              Percentile(l.insertion, 0.99), MaxOf(l.insertion));
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int rounds = kDefaultRounds;
  if (argc == 3 && std::string(argv[1]) == "--rounds") rounds = std::max(1, std::atoi(argv[2]));
  QApplication application(argc, argv);
  QApplication::setApplicationName(quillon::texts::kApplicationName);

  Latencies withoutConnection, withConnection, monitor;
  const bool ok1 = RunStatusChange(false, rounds, withoutConnection);
  const bool ok2 = RunStatusChange(true, rounds, withConnection);
  const bool ok3 = RunQuillonMonitor(rounds, monitor);
  std::printf("card event latency, %d removals and %d insertions each, ms\n\n", rounds, rounds);
  std::printf("| seen by | removal p50 | removal p99 | removal max | insertion p50 | insertion p99 | insertion max |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  if (ok1) PrintRow("SCardGetStatusChange, no connection", withoutConnection);
  if (ok2) PrintRow("SCardGetStatusChange, connection held", withConnection);
  if (ok3) PrintRow("Quillon's card monitor (ATR text)", monitor);
  if (!ok1 || !ok2 || !ok3) {
    std::fprintf(stderr, "failed: no connection %d, connection %d, Quillon %d\n", ok1, ok2, ok3);
    return 1;
  }
  return 0;
}
