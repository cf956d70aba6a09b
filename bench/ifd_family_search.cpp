// What the reader driver's search for a mute card's family costs at power-up:
// the driver loaded by name as pcscd loads it (no pcscd), the reader emulator
// pacing its bytes at the line speed (38400 bit/s), a pinned card of each kind
// (it stays in the slot across family switches, as a real card does).
//
// For each card: before every power-up the reader is switched back to the
// processor family (the reader's escape, as Quillon sends it), so the card is
// mute there and the power-up searches; a processor card is the baseline
// that answers at once. Printed: the power-up's time and the request frames
// it sent.
//
// Run: build/bin/bench_ifd_family_search [--rounds N]
#include <dlfcn.h>
#include <winscard.h>

extern "C" {
#include <ifdhandler.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "emulator/reader_emulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr int kDefaultRounds = 50;
constexpr DWORD kLun = 0x00080000;
constexpr DWORD kReaderEscape = 0x003136B0;
constexpr std::uint8_t kProcessorFamily = 1;

struct CardCase {
  const char* name;
  emulator::CardKind kind;
};

struct Driver {
  RESPONSECODE (*open)(DWORD, LPSTR) = nullptr;
  RESPONSECODE (*close)(DWORD) = nullptr;
  RESPONSECODE (*power)(DWORD, DWORD, PUCHAR, PDWORD) = nullptr;
  RESPONSECODE (*control)(DWORD, DWORD, PUCHAR, DWORD, PUCHAR, DWORD, LPDWORD) = nullptr;
};

bool Load(Driver& driver) {
  void* handle = dlopen(IFD_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return false;
  driver.open = reinterpret_cast<decltype(driver.open)>(dlsym(handle, "IFDHCreateChannelByName"));
  driver.close = reinterpret_cast<decltype(driver.close)>(dlsym(handle, "IFDHCloseChannel"));
  driver.power = reinterpret_cast<decltype(driver.power)>(dlsym(handle, "IFDHPowerICC"));
  driver.control = reinterpret_cast<decltype(driver.control)>(dlsym(handle, "IFDHControl"));
  return driver.open && driver.close && driver.power && driver.control;
}

double Percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(index, samples.size() - 1)];
}

bool Measure(const Driver& driver, const CardCase& card, int rounds) {
  emulator::Options options;
  options.pacing = true;
  auto reader = emulator::ReaderEmulator::Start(options);
  if (!reader) return false;
  reader->PinCard(true);
  reader->SelectCard(card.kind);
  std::string device = reader->DevicePath();
  if (driver.open(kLun, device.data()) != IFD_SUCCESS) return false;
  std::vector<double> samples;
  std::uint64_t frames = 0;
  bool ok = true;
  for (int i = 0; i < rounds && ok; ++i) {
    Bytes toProcessor = {0x40, 0xA1, kProcessorFamily, 0, 0, 0, 0, 0};
    Bytes answer(16, 0);
    DWORD returned = 0;
    ok = driver.control(kLun, kReaderEscape, toProcessor.data(), static_cast<DWORD>(toProcessor.size()),
                        answer.data(), static_cast<DWORD>(answer.size()), &returned) == IFD_SUCCESS;
    Bytes atr(MAX_ATR_SIZE, 0);
    DWORD atrLength = MAX_ATR_SIZE;
    const std::uint64_t before = reader->FramesReceived();
    const auto start = Clock::now();
    ok = ok && driver.power(kLun, IFD_POWER_UP, atr.data(), &atrLength) == IFD_SUCCESS;
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    frames = reader->FramesReceived() - before;
  }
  driver.close(kLun);
  reader->Stop();
  if (!ok) {
    std::fprintf(stderr, "%s: the power-up failed\n", card.name);
    return false;
  }
  std::printf("%-26s requests %2llu  median %7.2f ms  p99 %7.2f ms  max %7.2f ms\n", card.name,
              static_cast<unsigned long long>(frames), Percentile(samples, 0.5), Percentile(samples, 0.99),
              *std::max_element(samples.begin(), samples.end()));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = kDefaultRounds;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  Driver driver;
  if (!Load(driver)) {
    std::fprintf(stderr, "driver not loaded: %s\n", dlerror());
    return 1;
  }
  const CardCase cases[] = {
      {"T=1 card (no search)", emulator::CardKind::kProcessorT1},
      {"SLE4442 (1st tried)", emulator::CardKind::kSle4442},
      {"AT24C02 (3rd tried)", emulator::CardKind::kAt24c02},
      {"AT45D041 (7th, the last)", emulator::CardKind::kAt45d041},
  };
  std::ifstream load("/proc/loadavg");
  std::string loadText;
  std::getline(load, loadText);
  std::printf("load average: %s\n", loadText.c_str());
  bool ok = true;
  for (const CardCase& card : cases) ok = Measure(driver, card, rounds) && ok;
  return ok ? 0 : 1;
}
