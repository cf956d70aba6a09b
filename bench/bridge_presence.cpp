// Card presence latency through the drop-in library: from the emulator taking
// the card out (or putting it in) until a client blocked in the library's
// SCardGetStatusChange sees the change, in three settings:
// - no connection: the wait learns the slot over a line of its own;
// - a connection with MonitorCard=1: the reader's notifications are on and
//   the slot monitor runs;
// - a connection with MonitorCard=0: no notifications, the wait asks the
//   reader over the connection's port.
// The wait takes insertions and removals from the reader's card-change
// notifications where they are on; the goal is a 99th percentile of at most
// 20 ms. An insertion without a connection includes powering the new card to
// read its ATR.
//
// With --pacing the emulator keeps the line's byte times (38400 bit/s), as a
// real reader does: then every exchange a path needs costs milliseconds.
//
// Run: build/bin/bench_bridge_presence [--events N] [--settle MS] [--pacing]
#include <stdlib.h>
#include <winscard.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "emulator/reader_emulator.h"

namespace {

using bench::Clock;
using bench::kReaderName;
using bench::MaxOf;
using bench::Percentile;

constexpr int kDefaultEvents = 200;
// A change not seen within this long counts as lost.
constexpr DWORD kEventWaitLimitMs = 5000;
// Lets the wait reach its line before the change.
auto kSettle = std::chrono::milliseconds(20);
bool g_pacing = false;

void PrintRow(const std::string& name, const std::vector<double>& samples) {
  std::printf("%-36s n=%-5zu median %8.3f ms  p99 %8.3f ms  max %8.3f ms\n", name.c_str(), samples.size(),
              Percentile(samples, 0.5), Percentile(samples, 0.99), MaxOf(samples));
}

DWORD CurrentState(SCARDCONTEXT context) {
  SCARD_READERSTATE state{};
  state.szReader = kReaderName;
  state.dwCurrentState = SCARD_STATE_UNAWARE;
  SCardGetStatusChange(context, 0, &state, 1);
  return state.dwEventState & ~SCARD_STATE_CHANGED;
}

bool PresenceLatency(const std::string& label, SCARDCONTEXT context, emulator::ReaderEmulator& reader, int events) {
  std::vector<double> removals;
  std::vector<double> insertions;
  int lost = 0;
  for (int i = 0; i < events; ++i) {
    const bool removing = i % 2 == 0;
    const DWORD from = CurrentState(context);
    std::promise<void> waiting;
    auto ready = waiting.get_future();
    auto seen = std::async(std::launch::async, [&] {
      SCARD_READERSTATE state{};
      state.szReader = kReaderName;
      state.dwCurrentState = from;
      waiting.set_value();
      for (;;) {
        const LONG result = SCardGetStatusChange(context, kEventWaitLimitMs, &state, 1);
        if (result != SCARD_S_SUCCESS) return Clock::time_point{};
        const bool present = (state.dwEventState & SCARD_STATE_PRESENT) != 0;
        if (present != removing) return Clock::now();
        state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
      }
    });
    ready.wait();
    std::this_thread::sleep_for(kSettle);
    const auto start = Clock::now();
    if (removing) {
      reader.RemoveCard();
    } else {
      reader.InsertCard();
    }
    const Clock::time_point when = seen.get();
    if (when == Clock::time_point{}) {
      ++lost;
      continue;
    }
    (removing ? removals : insertions).push_back(std::chrono::duration<double, std::milli>(when - start).count());
  }
  PrintRow(label + " removal", removals);
  PrintRow(label + " insertion", insertions);
  if (lost != 0)
    std::printf("%s: changes not seen within %lu ms: %d\n", label.c_str(),
                static_cast<unsigned long>(kEventWaitLimitMs), lost);
  return lost == 0;
}

struct Setting {
  const char* label;
  bool connected;
  int monitorCard;
};

bool RunSetting(const Setting& setting, int events) {
  auto reader = emulator::ReaderEmulator::Start(emulator::Options{.pacing = g_pacing});
  if (!reader) {
    std::fprintf(stderr, "emulator did not start\n");
    return false;
  }
  bench::SettingsFolder folder(
      "vorelink-presence",
      bench::PortSettings(reader->DevicePath(), "MonitorCard=" + std::to_string(setting.monitorCard) + "\n"));
  if (!folder.ok()) return false;
  SCARDCONTEXT context = 0;
  if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS) return false;
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  if (setting.connected &&
      SCardConnect(context, kReaderName, SCARD_SHARE_DIRECT, 0, &card, &protocol) != SCARD_S_SUCCESS) {
    std::fprintf(stderr, "%s: connect failed\n", setting.label);
    SCardReleaseContext(context);
    return false;
  }
  const bool ok = PresenceLatency(setting.label, context, *reader, events);
  if (setting.connected) SCardDisconnect(card, SCARD_LEAVE_CARD);
  SCardReleaseContext(context);
  reader->Stop();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  int events = kDefaultEvents;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pacing") == 0) g_pacing = true;
    if (i + 1 == argc) break;
    if (std::strcmp(argv[i], "--events") == 0) events = std::max(2, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--settle") == 0) kSettle = std::chrono::milliseconds(std::atoi(argv[i + 1]));
  }
  const Setting settings[] = {
      {"no connection", false, 0},
      {"connection MonitorCard=1", true, 1},
      {"connection MonitorCard=0", true, 0},
  };
  bool ok = true;
  for (const Setting& setting : settings) ok = RunSetting(setting, events) && ok;
  return ok ? 0 : 1;
}
