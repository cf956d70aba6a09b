// APDU round trips through the bridge (SCardTransmit, exported as programs
// bind it) against the reader emulator, next to a minimal raw client that
// exchanges the same frames with the emulator over the same kind of terminal.
// Unpaced, the bridge's median should stay within 1.5 times the raw client's;
// with the emulator pacing its line at 38400 bit/s, the bridge's median APDU
// time should stay within 1.05 times the line time of the APDU's frames (10
// bits a byte). The summary after the run puts the figures side by side.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <winscard.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "emulator/reader_emulator.h"
#include "raw_client.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr double kLineBitsPerSecond = 38400.0;
constexpr double kBitsPerByte = 10.0;
constexpr int kUnpacedIterations = 2000;
constexpr int kPacedIterations = 25;

struct ApduCase {
  const char* name;
  Bytes command;
  std::size_t answerLength;
};

// UPDATE BINARY (extended length) of `size` bytes to the file with short
// identifier 1: a command of `size` + 7 bytes.
Bytes UpdateBinary(std::size_t size) {
  Bytes command = {
      0x00, 0xD6, 0x81, 0x00, 0x00, static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size & 0xFF)};
  for (std::size_t i = 0; i < size; ++i) command.push_back(static_cast<std::uint8_t>(i));
  return command;
}

const std::vector<ApduCase>& Cases() {
  static const std::vector<ApduCase> cases = {
      {"short_5_to_2", {0x00, 0xCA, 0x00, 0x00, 0x00}, 2},  // an instruction the card refuses: SW only
      {"answer_256", {0x00, 0xB0, 0x81, 0x00, 0x00}, 258},  // READ BINARY of 256 bytes, two answer blocks
      {"chained_command_300", UpdateBinary(300 - 7), 2},    // two command blocks
  };
  return cases;
}

// Medians by benchmark name, for the summary.
std::map<std::string, double>& Medians() {
  static std::map<std::string, double> medians;
  return medians;
}
std::map<std::string, double>& LineTimes() {
  static std::map<std::string, double> lines;
  return lines;
}

double MedianMicroseconds(std::vector<double>& samples) {
  if (samples.empty()) return 0;
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  return samples[samples.size() / 2];
}

// Pins the calling thread to one processor; false when there is no such one.
bool PinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

// The emulator's serving thread runs on processor 1 and the measuring thread
// on processor 0, the same for the raw client and the bridge: left to the
// scheduler, whether the two threads share a processor decides a round trip's
// time more than anything either side does.
std::unique_ptr<emulator::ReaderEmulator> StartEmulator(bool paced) {
  emulator::Options options;
  options.pacing = paced;
  const bool pinned = std::thread::hardware_concurrency() >= 2 && PinTo(1);
  auto reader = emulator::ReaderEmulator::Start(options);  // its thread inherits processor 1
  if (pinned) PinTo(0);
  return reader;
}

// Bytes on the line for one APDU of `apdu`, counted by the raw client.
std::size_t LineBytes(const ApduCase& apdu) {
  auto reader = StartEmulator(false);
  bench::RawClient client;
  if (!reader || !client.Open(reader->DevicePath()) || !client.PowerOn()) return 0;
  client.ResetCounts();
  Bytes answer;
  if (!client.Apdu(apdu.command, answer)) return 0;
  return client.BytesOnLine();
}

std::string Key(const char* who, const ApduCase& apdu, bool paced) {
  return std::string(who) + "/" + apdu.name + (paced ? "/paced" : "/unpaced");
}

void Report(benchmark::State& state, const std::string& key, std::vector<double>& samples, const ApduCase& apdu,
            bool paced) {
  const double median = MedianMicroseconds(samples);
  Medians()[key] = median;
  state.counters["median_us"] = median;
  if (paced) {
    const double line = LineBytes(apdu) * kBitsPerByte / kLineBitsPerSecond * 1e6;
    LineTimes()[key] = line;
    state.counters["line_us"] = line;
    state.counters["median_per_line"] = line > 0 ? median / line : 0;
  }
}

// A folder made the current directory, holding VORELINK.INI for `device`.
class SettingsFolder {
 public:
  explicit SettingsFolder(const std::string& device) : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorelink-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    std::filesystem::current_path(path_);
    std::ofstream("VORELINK.INI") << "[PORTS]\nCOM1=" << device << "\n";
  }
  ~SettingsFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

void BridgeRoundTrip(benchmark::State& state) {
  const ApduCase& apdu = Cases()[state.range(0)];
  const bool paced = state.range(1) != 0;
  auto reader = StartEmulator(paced);
  if (!reader) {
    state.SkipWithError("emulator did not start");
    return;
  }
  SettingsFolder folder(reader->DevicePath());
  SCARDCONTEXT context = 0;
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
  if (SCardConnect(context, "RS232_MODE Orvex SmartCard Reader 0", SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &card,
                   &protocol) != SCARD_S_SUCCESS) {
    state.SkipWithError("connect failed");
    return;
  }
  std::vector<double> samples;
  Bytes answer(1024);
  for (auto _ : state) {
    DWORD length = answer.size();
    const auto start = Clock::now();
    const LONG result =
        SCardTransmit(card, SCARD_PCI_T1, apdu.command.data(), apdu.command.size(), nullptr, answer.data(), &length);
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (result != SCARD_S_SUCCESS || length != apdu.answerLength) {
      state.SkipWithError("transmit failed");
      break;
    }
  }
  SCardDisconnect(card, SCARD_LEAVE_CARD);
  SCardReleaseContext(context);
  Report(state, Key("bridge", apdu, paced), samples, apdu, paced);
}

void RawRoundTrip(benchmark::State& state) {
  const ApduCase& apdu = Cases()[state.range(0)];
  const bool paced = state.range(1) != 0;
  auto reader = StartEmulator(paced);
  bench::RawClient client;
  if (!reader || !client.Open(reader->DevicePath()) || !client.PowerOn()) {
    state.SkipWithError("raw client could not reach the emulator");
    return;
  }
  std::vector<double> samples;
  Bytes answer;
  for (auto _ : state) {
    answer.clear();
    const auto start = Clock::now();
    const bool ok = client.Apdu(apdu.command, answer);
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (!ok || answer.size() != apdu.answerLength) {
      state.SkipWithError("raw exchange failed");
      break;
    }
  }
  Report(state, Key("raw", apdu, paced), samples, apdu, paced);
}

void RegisterAll() {
  for (std::size_t i = 0; i < Cases().size(); ++i) {
    const auto index = static_cast<std::int64_t>(i);
    const std::string name = Cases()[i].name;
    benchmark::RegisterBenchmark(("raw/" + name).c_str(), RawRoundTrip)
        ->Args({index, 0})
        ->Iterations(kUnpacedIterations)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("bridge/" + name).c_str(), BridgeRoundTrip)
        ->Args({index, 0})
        ->Iterations(kUnpacedIterations)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("raw/" + name + "/paced").c_str(), RawRoundTrip)
        ->Args({index, 1})
        ->Iterations(kPacedIterations)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("bridge/" + name + "/paced").c_str(), BridgeRoundTrip)
        ->Args({index, 1})
        ->Iterations(kPacedIterations)
        ->Unit(benchmark::kMillisecond);
  }
}

void PrintSummary() {
  std::printf("\n%-22s %10s %10s %7s   %10s %10s %10s %9s %9s\n", "APDU", "raw us", "bridge us", "ratio", "line us",
              "raw paced", "brg paced", "raw/line", "brg/line");
  for (const ApduCase& apdu : Cases()) {
    const double raw = Medians()[Key("raw", apdu, false)];
    const double bridge = Medians()[Key("bridge", apdu, false)];
    const double rawPaced = Medians()[Key("raw", apdu, true)];
    const double bridgePaced = Medians()[Key("bridge", apdu, true)];
    const double line = LineTimes()[Key("bridge", apdu, true)];
    std::printf("%-22s %10.1f %10.1f %7.2f   %10.1f %10.1f %10.1f %9.3f %9.3f\n", apdu.name, raw, bridge,
                raw > 0 ? bridge / raw : 0.0, line, rawPaced, bridgePaced, line > 0 ? rawPaced / line : 0.0,
                line > 0 ? bridgePaced / line : 0.0);
  }
  std::printf("targets: bridge/raw <= 1.50 unpaced; paced bridge/line <= 1.05\n");
  // Line efficiency: the line time of the bytes that must cross at 38400
  // bit/s, divided by the measured time (goal: at least 0.97).
  std::printf("\n| APDU | line bytes | line time ms | raw client ms | raw efficiency | bridge ms | bridge efficiency |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const ApduCase& apdu : Cases()) {
    const double rawPaced = Medians()[Key("raw", apdu, true)];
    const double bridgePaced = Medians()[Key("bridge", apdu, true)];
    const double line = LineTimes()[Key("bridge", apdu, true)];
    std::printf("| %s | %.0f | %.2f | %.2f | %.3f | %.2f | %.3f |\n", apdu.name,
                line * kLineBitsPerSecond / kBitsPerByte / 1e6, line / 1000, rawPaced / 1000,
                rawPaced > 0 ? line / rawPaced : 0.0, bridgePaced / 1000, bridgePaced > 0 ? line / bridgePaced : 0.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
