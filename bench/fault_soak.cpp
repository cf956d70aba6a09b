// fault_soak: APDU exchanges through the bridge's exported SCardTransmit and
// the reader emulator, with faults drawn at random: lost, late, corrupted,
// out-of-sequence, mistyped and mis-sized answers, stray notifications, time
// extensions, the reader hanging up (the program then reconnects to a new
// one) and the card being pulled and put back (then reconnects).
//
// It checks what a program using the bridge relies on:
// - every call returns within its bound (three sends, each waiting at most
//   its time-extension budget, plus a margin);
// - every failure is a result code, and a call that succeeds delivers the
//   card's true answer;
// - the first exchange after each fault succeeds (the link is in step again);
//   with --link-may-lag the link may instead stay out of step until the soak
//   reconnects, as a program would after a few failures: that is counted and
//   reported, and the reconnect must bring the link back;
// - the first exchange after the faults stop succeeds;
// - open descriptors end where they began and resident memory stays flat.
// Exit status 0 when all hold, 1 otherwise, 2 for bad arguments.
//
//   fault_soak [--exchanges N] [--fault-rate R] [--seed S] [--answer-limit-ms MS] [--link-may-lag] [--markdown]
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>
#include <winscard.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "emulator/reader_emulator.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

constexpr char kReaderName[] = "RS232_MODE Orvex SmartCard Reader 0";
constexpr int kDefaultExchanges = 100000;
constexpr double kDefaultFaultRate = 0.02;
constexpr int kDefaultAnswerLimitMs = 50;
// The bridge's bound on one call: three sends, each waiting at most ten answer
// limits through time extensions; the margin covers a loaded machine.
constexpr int kSends = 3;
constexpr int kTimeExtensionBudgetInLimits = 10;
constexpr Milliseconds kCallMargin{1500};
// Clean exchanges tried after a fault before the soak reconnects as a program would.
constexpr int kCleanTriesBeforeReconnect = 3;
constexpr int kConnectAttempts = 3;
// Between two connect attempts: a late answer of the closed connection, or the
// reader's half-received frame (given up after 200 ms), is out of the way by then.
constexpr Milliseconds kConnectPause{500};
// Samples of descriptors and memory: at the start of the measured part and every so many exchanges.
constexpr int kSampleEvery = 1000;
constexpr int kProgressEvery = 10000;
constexpr std::size_t kKeptSamples = 8192;
// The first exchanges warm caches and allocators up; memory is measured from there.
constexpr int kWarmUpExchanges = 2000;
// Resident memory may move by allocator noise, not grow with the run. Under
// AddressSanitizer freed blocks stay resident in its quarantine by design:
// there the figures are shown, and leaks are LeakSanitizer's to judge.
constexpr long kRssGrowthLimitKiB = 2048;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kJudgeResidentMemory = false;
#else
constexpr bool kJudgeResidentMemory = true;
#endif
constexpr int kMaxDelayInLimits = 3;
constexpr int kMaxDrops = 3;
constexpr int kMaxTimeExtensions = 4;
constexpr std::size_t kReceiveCapacity = 1024;

enum class Fault {
  kDrop,
  kDelay,
  kBadChecksum,
  kOldSequence,
  kWrongType,
  kWrongLength,
  kStrayNotification,
  kTimeExtension,
  kHangUp,
  kCardRemoval,
};

struct FaultInfo {
  Fault fault;
  const char* name;
};

constexpr std::array<FaultInfo, 10> kFaults = {{
    {Fault::kDrop, "drop"},
    {Fault::kDelay, "delay"},
    {Fault::kBadChecksum, "bad-checksum"},
    {Fault::kOldSequence, "old-sequence"},
    {Fault::kWrongType, "wrong-type"},
    {Fault::kWrongLength, "wrong-length"},
    {Fault::kStrayNotification, "stray-notification"},
    {Fault::kTimeExtension, "time-extension"},
    {Fault::kHangUp, "hang-up"},
    {Fault::kCardRemoval, "card-removal"},
}};

const char* FaultLabel(Fault fault) {
  for (const FaultInfo& info : kFaults) {
    if (info.fault == fault) return info.name;
  }
  return "?";
}

struct ApduCase {
  const char* name;
  Bytes command;
};

Bytes UpdateBinary(std::size_t size) {
  Bytes command = {
      0x00, 0xD6, 0x81, 0x00, 0x00, static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size & 0xFF)};
  for (std::size_t i = 0; i < size; ++i) command.push_back(static_cast<std::uint8_t>(i));
  return command;
}

constexpr std::size_t kUpdateApdu = 2;

// Answers that do not change from one exchange to the next, so that every
// successful answer can be compared with the card's true one.
const std::vector<ApduCase>& Apdus() {
  static const std::vector<ApduCase> apdus = {
      {"short", {0x00, 0xCA, 0x00, 0x00, 0x00}},
      {"read-256", {0x00, 0xB0, 0x81, 0x00, 0x00}},
      {"chained-300", UpdateBinary(300 - 7)},
  };
  return apdus;
}

struct Options {
  int exchanges = kDefaultExchanges;
  double faultRate = kDefaultFaultRate;
  std::uint64_t seed = 12;
  int answerLimitMs = kDefaultAnswerLimitMs;
  bool linkMayLag = false;
  bool markdown = false;
};

int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count - 3;  // ".", ".." and the directory's own descriptor
}

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// What happened to the exchanges after one kind of fault.
struct FaultFigures {
  int injected = 0;
  int firstCleanOk = 0;        // the first exchange after it succeeded
  int reconnectsNeeded = 0;    // the link stayed out of step until a reconnect
  int failedCleanExchanges = 0;
  int wrongAnswersSince = 0;  // successes with wrong bytes while this was the last fault
  std::map<LONG, int> faultedResults;  // results of the exchange the fault hit
};

struct Figures {
  int exchanges = 0;
  int succeeded = 0;
  int wrongAnswers = 0;  // success with bytes other than the card's
  int overBound = 0;
  double longestCallMs = 0;
  std::uint64_t cleanCalls = 0;
  std::vector<double> cleanCallsMs;  // at most kKeptSamples of them
  std::map<LONG, int> results;
  std::map<Fault, FaultFigures> faults;
  int lagReconnects = 0;    // reconnects because the link stayed out of step
  int connects = 0;         // connects made after the first
  int failedConnects = 0;   // of those, failed (then tried again)
  int reconnectFailures = 0;  // reconnects that failed every attempt
  bool finalExchangeOk = false;
  int descriptorsStart = 0, descriptorsEnd = 0, descriptorsMax = 0;
  long rssStartKiB = 0, rssEndKiB = 0, rssMaxKiB = 0;
};

class Soak {
 public:
  explicit Soak(const Options& options) : options_(options), random_(options.seed) {}
  ~Soak() {
    Disconnect();
    if (context_ != 0) SCardReleaseContext(context_);
    std::error_code ignored;
    if (!folder_.empty()) {
      std::filesystem::current_path(previous_, ignored);
      std::filesystem::remove_all(folder_, ignored);
    }
  }

  bool Start() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorelink-soak-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return false;
    folder_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    if (!StartReader()) return false;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context_) != SCARD_S_SUCCESS) return false;
    Figures ignored;
    if (!Reconnect(ignored)) return false;
    // The true answers, taken before any fault; the second round sees the
    // file as the update leaves it for the rest of the run.
    for (int round = 0; round < 2; ++round) {
      truth_.clear();
      for (const ApduCase& apdu : Apdus()) {
        Bytes answer;
        if (Transmit(apdu.command, answer) != SCARD_S_SUCCESS) return false;
        truth_.push_back(answer);
      }
    }
    return true;
  }

  Figures Run() {
    Figures figures;
    figures.cleanCallsMs.reserve(kKeptSamples);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::uniform_int_distribution<std::size_t> pickApdu(0, Apdus().size() - 1);
    std::uniform_int_distribution<std::size_t> pickFault(0, kFaults.size() - 1);
    bool measuring = false;
    int nextSample = 0;
    while (figures.exchanges < options_.exchanges) {
      if (!measuring && (figures.exchanges >= kWarmUpExchanges || options_.exchanges <= kWarmUpExchanges)) {
        measuring = true;
        nextSample = figures.exchanges;
        figures.descriptorsStart = figures.descriptorsMax = OpenDescriptors();
        figures.rssStartKiB = figures.rssMaxKiB = ResidentKiB();
      }
      if (measuring && figures.exchanges >= nextSample) {
        Sample(figures);
        nextSample += kSampleEvery;
        if (figures.exchanges > 0 && figures.exchanges % kProgressEvery < kSampleEvery) {
          std::fprintf(stderr, "soak: %d exchanges, %d failed\n", figures.exchanges,
                       figures.exchanges - figures.succeeded);
        }
      }
      const std::size_t apdu = pickApdu(random_);
      if (chance(random_) < options_.faultRate) {
        const Fault fault = kFaults[pickFault(random_)].fault;
        RunFault(fault, apdu, figures);
        RecoverAfter(fault, pickApdu(random_), figures);
      } else {
        Exchange(apdu, figures, /*clean=*/true);
      }
    }
    // The faults have stopped: the very next exchange must succeed.
    figures.finalExchangeOk = Exchange(0, figures, /*clean=*/true) == SCARD_S_SUCCESS;
    Sample(figures);
    figures.descriptorsEnd = OpenDescriptors();
    figures.rssEndKiB = ResidentKiB();
    return figures;
  }

 private:
  bool StartReader() {
    reader_.reset();  // its terminal closes before a new one opens
    emulator::Options options;
    options.card = emulator::CardKind::kProcessorT1;
    reader_ = emulator::ReaderEmulator::Start(options);
    if (!reader_) return false;
    std::ofstream("VORELINK.INI") << "[PORTS]\nCOM1=" << reader_->DevicePath() << "\n[SETTING]\nTimeOut="
                                  << options_.answerLimitMs << "\nMonitorCard=1\n";
    return true;
  }

  bool Connect() {
    card_ = 0;
    DWORD protocol = 0;
    const LONG result = SCardConnect(context_, kReaderName, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &card_, &protocol);
    if (result != SCARD_S_SUCCESS) {
      card_ = 0;
      if (std::getenv("SOAK_VERBOSE") != nullptr) {
        std::fprintf(stderr, "connect failed: 0x%08lX after %s\n", static_cast<unsigned long>(result),
                     lastFault_ ? FaultLabel(*lastFault_) : "none");
      }
    }
    return result == SCARD_S_SUCCESS;
  }

  void Disconnect() {
    if (card_ != 0) SCardDisconnect(card_, SCARD_LEAVE_CARD);
    card_ = 0;
  }

  // What a program does when its connection stopped working: close it and
  // connect again, a few times if need be (a late answer may still arrive
  // while the new connection sets the line up).
  bool Reconnect(Figures& figures) {
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(kConnectPause);
      ++figures.connects;
      Disconnect();
      if (Connect()) return true;
      ++figures.failedConnects;
    }
    ++figures.reconnectFailures;
    return false;
  }

  // A new reader holds a new card: its file gets the content the run reads.
  bool RestoreFile() {
    Bytes answer;
    return Transmit(Apdus()[kUpdateApdu].command, answer) == SCARD_S_SUCCESS && answer == truth_[kUpdateApdu];
  }

  LONG Transmit(const Bytes& command, Bytes& answer) {
    answer.assign(kReceiveCapacity, 0);
    DWORD length = answer.size();
    const LONG result =
        SCardTransmit(card_, SCARD_PCI_T1, command.data(), command.size(), nullptr, answer.data(), &length);
    answer.resize(result == SCARD_S_SUCCESS ? std::min<std::size_t>(length, kReceiveCapacity) : 0);
    return result;
  }

  Milliseconds CallBound() const {
    return Milliseconds(options_.answerLimitMs) * kSends * kTimeExtensionBudgetInLimits + kCallMargin;
  }

  // One timed exchange; checks the bound and the answer.
  LONG Exchange(std::size_t apdu, Figures& figures, bool clean) {
    Bytes answer;
    const auto start = Clock::now();
    const LONG result = Transmit(Apdus()[apdu].command, answer);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ++figures.exchanges;
    ++figures.results[result];
    figures.longestCallMs = std::max(figures.longestCallMs, ms);
    if (ms > CallBound().count()) ++figures.overBound;
    if (result == SCARD_S_SUCCESS) {
      ++figures.succeeded;
      if (answer != truth_[apdu]) {
        ++figures.wrongAnswers;
        if (lastFault_) ++figures.faults[*lastFault_].wrongAnswersSince;
        if (std::getenv("SOAK_VERBOSE") != nullptr) {
          std::fprintf(stderr, "wrong answer to %s after %s: %zu bytes, expected %zu; first %02X %02X last %02X %02X\n",
                       Apdus()[apdu].name, lastFault_ ? FaultLabel(*lastFault_) : "none", answer.size(),
                       truth_[apdu].size(), answer.empty() ? 0 : answer[0], answer.size() < 2 ? 0 : answer[1],
                       answer.size() < 2 ? 0 : answer[answer.size() - 2], answer.empty() ? 0 : answer.back());
        }
      }
    }
    if (clean && result == SCARD_S_SUCCESS) KeepSample(figures, ms);
    return result;
  }

  void RunFault(Fault fault, std::size_t apdu, Figures& figures) {
    FaultFigures& counts = figures.faults[fault];
    ++counts.injected;
    lastFault_ = fault;
    const int limit = options_.answerLimitMs;
    switch (fault) {
      case Fault::kDrop:
        reader_->DropNextAnswer(std::uniform_int_distribution<int>(1, kMaxDrops)(random_));
        break;
      case Fault::kDelay:
        reader_->DelayNextAnswer(Milliseconds(std::uniform_int_distribution<int>(1, kMaxDelayInLimits * limit)(random_)));
        break;
      case Fault::kBadChecksum:
        reader_->CorruptNextChecksum();
        break;
      case Fault::kOldSequence:
        reader_->AnswerWithOldSequence();
        break;
      case Fault::kWrongType:
        reader_->AnswerWithWrongType();
        break;
      case Fault::kWrongLength:
        reader_->AnswerWithWrongLength(std::uniform_int_distribution<int>(0, 1)(random_) != 0 ? 1 : -1);
        break;
      case Fault::kStrayNotification:
        reader_->NotifyDuringNextExchange();
        break;
      case Fault::kTimeExtension:
        reader_->TimeExtensions(std::uniform_int_distribution<int>(1, kMaxTimeExtensions)(random_));
        break;
      case Fault::kHangUp:
        reader_->HangUp();
        break;
      case Fault::kCardRemoval:
        reader_->RemoveCard();
        break;
    }
    ++counts.faultedResults[Exchange(apdu, figures, /*clean=*/false)];
    // A program whose reader went away, or whose card was pulled and put back,
    // connects again; that is part of these faults, not a recovery the link owes.
    if (fault == Fault::kHangUp) {
      Disconnect();
      if (!StartReader() || !Reconnect(figures) || !RestoreFile()) ++figures.reconnectFailures;
    } else if (fault == Fault::kCardRemoval) {
      reader_->InsertCard();
      Reconnect(figures);
    }
  }

  // The first clean exchange after a fault must succeed; when it does not,
  // a few more are tried, then the soak reconnects.
  void RecoverAfter(Fault fault, std::size_t apdu, Figures& figures) {
    FaultFigures& counts = figures.faults[fault];
    if (Exchange(apdu, figures, /*clean=*/true) == SCARD_S_SUCCESS) {
      ++counts.firstCleanOk;
      return;
    }
    ++counts.failedCleanExchanges;
    for (int tries = 1; tries < kCleanTriesBeforeReconnect; ++tries) {
      if (Exchange(apdu, figures, /*clean=*/true) == SCARD_S_SUCCESS) return;
      ++counts.failedCleanExchanges;
    }
    ++counts.reconnectsNeeded;
    ++figures.lagReconnects;
    Reconnect(figures);
  }

  // A fixed-size uniform sample of the clean exchanges' times (reservoir
  // sampling with a generator of its own, so that the faults drawn stay the
  // same): the soak's own memory does not grow with the run.
  void KeepSample(Figures& figures, double ms) {
    ++figures.cleanCalls;
    if (figures.cleanCallsMs.size() < kKeptSamples) {
      figures.cleanCallsMs.push_back(ms);
      return;
    }
    const auto slot = std::uniform_int_distribution<std::uint64_t>(0, figures.cleanCalls - 1)(sampling_);
    if (slot < kKeptSamples) figures.cleanCallsMs[slot] = ms;
  }

  void Sample(Figures& figures) const {
    figures.descriptorsMax = std::max(figures.descriptorsMax, OpenDescriptors());
    figures.rssMaxKiB = std::max(figures.rssMaxKiB, ResidentKiB());
  }

  Options options_;
  std::mt19937_64 random_;
  std::mt19937_64 sampling_{1};
  std::filesystem::path folder_;
  std::filesystem::path previous_;
  std::unique_ptr<emulator::ReaderEmulator> reader_;
  SCARDCONTEXT context_ = 0;
  SCARDHANDLE card_ = 0;
  std::vector<Bytes> truth_;
  std::optional<Fault> lastFault_;
};

double Percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0;
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(index), samples.end());
  return samples[index];
}

std::string ResultName(LONG result) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

std::string ResultList(const std::map<LONG, int>& results) {
  std::string text;
  for (const auto& [result, count] : results) {
    if (!text.empty()) text += ", ";
    text += ResultName(result) + " x" + std::to_string(count);
  }
  return text;
}

// Prints the figures; returns whether every check held.
bool Report(const Options& options, const Figures& f, double seconds) {
  const char* bar = options.markdown ? "| " : "";
  const char* sep = options.markdown ? " | " : "  ";
  const char* end = options.markdown ? " |" : "";
  std::printf("exchanges %d (seed %" PRIu64 ", fault rate %.3f, answer limit %d ms) in %.1f s\n", f.exchanges,
              options.seed, options.faultRate, options.answerLimitMs, seconds);
  std::printf("succeeded %d, wrong answers %d, calls over their bound %d, longest call %.1f ms\n", f.succeeded,
              f.wrongAnswers, f.overBound, f.longestCallMs);
  std::printf("clean exchange p50 %.3f ms, p99 %.3f ms\n", Percentile(f.cleanCallsMs, 0.5),
              Percentile(f.cleanCallsMs, 0.99));
  std::printf("results: %s\n", ResultList(f.results).c_str());
  std::printf("reconnects for a link left out of step %d; connects %d, of which failed %d; reconnects that never "
              "succeeded %d\n",
              f.lagReconnects, f.connects, f.failedConnects, f.reconnectFailures);
  std::printf("descriptors start %d end %d max %d; resident KiB start %ld end %ld max %ld\n", f.descriptorsStart,
              f.descriptorsEnd, f.descriptorsMax, f.rssStartKiB, f.rssEndKiB, f.rssMaxKiB);
  std::printf("first exchange after the faults stopped: %s\n\n", f.finalExchangeOk ? "succeeded" : "FAILED");

  if (options.markdown) std::printf("| fault | injected | first exchange after it ok | reconnect needed | results of the faulted exchange |\n|---|---|---|---|---|\n");
  else std::printf("%-20s %8s %8s %10s  %s\n", "fault", "injected", "next ok", "reconnect", "results of the faulted exchange");
  bool held = true;
  for (const FaultInfo& info : kFaults) {
    const auto found = f.faults.find(info.fault);
    if (found == f.faults.end()) continue;
    const FaultFigures& c = found->second;
    if (c.firstCleanOk != c.injected && !options.linkMayLag) held = false;
    if (options.markdown) {
      std::printf("%s%s%s%d%s%d%s%d%s%s%s\n", bar, info.name, sep, c.injected, sep, c.firstCleanOk, sep,
                  c.reconnectsNeeded, sep, ResultList(c.faultedResults).c_str(), end);
    } else {
      std::printf("%-20s %8d %8d %10d  %s\n", info.name, c.injected, c.firstCleanOk, c.reconnectsNeeded,
                  ResultList(c.faultedResults).c_str());
    }
  }
  held = held && f.wrongAnswers == 0 && f.overBound == 0 && f.finalExchangeOk && f.reconnectFailures == 0 &&
         f.descriptorsEnd == f.descriptorsStart &&
         (!kJudgeResidentMemory || f.rssEndKiB - f.rssStartKiB <= kRssGrowthLimitKiB);
  std::printf("\n%s\n", held ? "soak: all checks held" : "soak: CHECKS FAILED");
  return held;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--markdown") {
      options.markdown = true;
      continue;
    }
    if (arg == "--link-may-lag") {
      options.linkMayLag = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    char* rest = nullptr;
    if (arg == "--exchanges") {
      options.exchanges = static_cast<int>(std::strtol(value, &rest, 10));
      if (options.exchanges < 1) return false;
    } else if (arg == "--fault-rate") {
      options.faultRate = std::strtod(value, &rest);
      if (options.faultRate < 0 || options.faultRate > 1) return false;
    } else if (arg == "--seed") {
      options.seed = std::strtoull(value, &rest, 10);
    } else if (arg == "--answer-limit-ms") {
      options.answerLimitMs = static_cast<int>(std::strtol(value, &rest, 10));
      if (options.answerLimitMs < 1) return false;
    } else {
      return false;
    }
    if (rest == nullptr || *rest != '\0') return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(
        "usage: fault_soak [--exchanges N] [--fault-rate R] [--seed S] [--answer-limit-ms MS] [--link-may-lag] "
        "[--markdown]\n",
        stderr);
    return 2;
  }
  const auto start = Clock::now();
  Figures figures;
  {
    Soak soak(options);
    if (!soak.Start()) {
      std::fputs("soak: the bridge could not reach the emulated reader\n", stderr);
      return 1;
    }
    figures = soak.Run();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return Report(options, figures, seconds) ? 0 : 1;
}
