// The serial reader through the system's PC/SC service: a pcscd of the
// program's own loads the reader driver for the reader emulator's terminal
// (the same fixture the tests use, holding the same lock file), and this
// program is an ordinary client of the system library.
//
// Two figures:
// - APDU round trips (SCardTransmit) for the cases of bench_bridge, to put
//   beside the drop-in library's figures of that program;
// - card presence latency: from the emulator taking the card out (or putting
//   it in) until a client blocked in SCardGetStatusChange sees the change.
//   The driver takes insertions and removals from the reader's card-change
//   notifications; the goal is a 99th percentile of at most 20 ms. An
//   insertion includes the service powering the new card to read its ATR.
//
// A third figure isolates the driver's own share: the driver loaded by name
// as pcscd loads it, on a reader of its own, and the time from the change
// until its presence wait returns.
//
// With --pacing the emulator keeps the line's byte times (38400 bit/s), as a
// real reader does.
//
// Run: build/bin/bench_ifd [--events N] [--apdus N] [--pacing]
#include <dlfcn.h>
#include <pcsclite.h>
#include <winscard.h>

extern "C" {
#include <ifdhandler.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "emulator/reader_emulator.h"
#include "tests/ifd/pcscd_service.h"

namespace {

using bench::Bytes;
using bench::Clock;
using bench::MaxOf;
using bench::MillisecondsSince;
using bench::Percentile;

constexpr int kDefaultEvents = 200;
constexpr int kDefaultApdus = 2000;
// A change not seen within this long counts as lost.
constexpr DWORD kEventWaitLimitMs = 5000;
bool g_pacing = false;

void PrintRow(const char* name, const std::vector<double>& samples, const char* unit) {
  std::printf("%-28s n=%-5zu median %8.3f %s  p99 %8.3f %s  max %8.3f %s\n", name, samples.size(),
              Percentile(samples, 0.5), unit, Percentile(samples, 0.99), unit, MaxOf(samples), unit);
}

bool RoundTrips(SCARDCONTEXT context, int count) {
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  if (SCardConnect(context, ifd_tests::kServiceReaderName, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                   &card, &protocol) != SCARD_S_SUCCESS) {
    std::fprintf(stderr, "connect failed\n");
    return false;
  }
  const SCARD_IO_REQUEST* pci = protocol == SCARD_PROTOCOL_T1 ? SCARD_PCI_T1 : SCARD_PCI_T0;
  for (const bench::ApduCase& c : bench::ApduCases()) {
    const std::string name = std::string("apdu ") + c.name;
    std::vector<double> samples;
    Bytes answer(600);
    for (int i = 0; i < count; ++i) {
      DWORD length = static_cast<DWORD>(answer.size());
      const auto start = Clock::now();
      const LONG result = SCardTransmit(card, pci, c.command.data(), static_cast<DWORD>(c.command.size()), nullptr,
                                        answer.data(), &length);
      if (result != SCARD_S_SUCCESS || length != c.answerLength) {
        std::fprintf(stderr, "%s: transmit gave %lX with %lu bytes\n", name.c_str(), static_cast<unsigned long>(result),
                     static_cast<unsigned long>(length));
        return false;
      }
      samples.push_back(MillisecondsSince(start) * 1000.0);
    }
    PrintRow(name.c_str(), samples, "us");
  }
  SCardDisconnect(card, SCARD_LEAVE_CARD);
  return true;
}

// The state the service reports now, to wait from.
DWORD CurrentState(SCARDCONTEXT context) {
  SCARD_READERSTATE state{};
  state.szReader = ifd_tests::kServiceReaderName;
  state.dwCurrentState = SCARD_STATE_UNAWARE;
  SCardGetStatusChange(context, 0, &state, 1);
  return state.dwEventState & ~SCARD_STATE_CHANGED;
}

bool PresenceLatency(SCARDCONTEXT context, emulator::ReaderEmulator& reader, int events) {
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
      state.szReader = ifd_tests::kServiceReaderName;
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
    // Let the wait reach the service before the change.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
  PrintRow("presence removal", removals, "ms");
  PrintRow("presence insertion", insertions, "ms");
  std::vector<double> all = removals;
  all.insert(all.end(), insertions.begin(), insertions.end());
  PrintRow("presence all", all, "ms");
  std::printf("changes not seen within %lu ms: %d\n", static_cast<unsigned long>(kEventWaitLimitMs), lost);
  return lost == 0;
}

using PresenceWait = RESPONSECODE (*)(DWORD, int);

bool DriverWaitLatency(int events) {
  constexpr DWORD kLun = 0x00070000;
  void* driver = dlopen(IFD_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
  if (driver == nullptr) return false;
  const auto open = reinterpret_cast<RESPONSECODE (*)(DWORD, LPSTR)>(dlsym(driver, "IFDHCreateChannelByName"));
  const auto close = reinterpret_cast<RESPONSECODE (*)(DWORD)>(dlsym(driver, "IFDHCloseChannel"));
  const auto capabilities =
      reinterpret_cast<RESPONSECODE (*)(DWORD, DWORD, PDWORD, PUCHAR)>(dlsym(driver, "IFDHGetCapabilities"));
  const auto presence = reinterpret_cast<RESPONSECODE (*)(DWORD)>(dlsym(driver, "IFDHICCPresence"));
  auto reader = emulator::ReaderEmulator::Start(emulator::Options{.pacing = g_pacing});
  if (!open || !close || !capabilities || !presence || !reader) return false;
  std::string device = reader->DevicePath();
  if (open(kLun, device.data()) != IFD_SUCCESS) return false;
  PresenceWait wait = nullptr;
  DWORD length = sizeof wait;
  capabilities(kLun, TAG_IFD_POLLING_THREAD_WITH_TIMEOUT, &length, reinterpret_cast<PUCHAR>(&wait));
  std::vector<double> samples;
  presence(kLun);
  for (int i = 0; i < events && wait != nullptr; ++i) {
    auto returned = std::async(std::launch::async, [&] {
      wait(kLun, static_cast<int>(kEventWaitLimitMs));
      return Clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = Clock::now();
    if (i % 2 == 0) {
      reader->RemoveCard();
    } else {
      reader->InsertCard();
    }
    samples.push_back(std::chrono::duration<double, std::milli>(returned.get() - start).count());
    presence(kLun);
  }
  PrintRow("driver wait (no pcscd)", samples, "ms");
  close(kLun);
  reader->Stop();
  return true;
}

// The machine's load while the figures were taken: they are latencies, and on
// a machine with more runnable threads than cores they show it.
void PrintLoad(const char* when) {
  std::printf("load average %s: %s\n", when, bench::LoadAverage().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int events = kDefaultEvents;
  int apdus = kDefaultApdus;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pacing") == 0) g_pacing = true;
    if (i + 1 == argc) break;
    if (std::strcmp(argv[i], "--events") == 0) events = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--apdus") == 0) apdus = std::atoi(argv[i + 1]);
  }
  auto reader = emulator::ReaderEmulator::Start(emulator::Options{.pacing = g_pacing});
  if (!reader) {
    std::fprintf(stderr, "emulator did not start\n");
    return 1;
  }
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("bench-pcscd-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  ifd_tests::PcscdService service;
  if (!service.Start(folder, reader->DevicePath(), IFD_DRIVER_PATH)) {
    std::fprintf(stderr, "%s\n", service.Failure().c_str());
    return 1;
  }
  PrintLoad("before");
  SCARDCONTEXT context = 0;
  SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
  const bool roundTrips = RoundTrips(context, apdus);
  const bool presence = PresenceLatency(context, *reader, events);
  const bool driverWait = DriverWaitLatency(events);
  SCardReleaseContext(context);
  PrintLoad("after");
  service.Stop();
  reader->Stop();
  std::filesystem::remove_all(folder);
  return roundTrips && presence && driverWait ? 0 : 1;
}
