// APDU round trips through the bridge (SCardTransmit, exported as programs
// bind it) against the reader emulator, next to a minimal raw client that
// exchanges the same frames with the emulator over the same kind of terminal.
// Unpaced, the bridge's median should stay within 1.5 times the raw client's;
// with the emulator pacing its line at 38400 bit/s, the bridge's median APDU
// time should stay within 1.05 times the line time of the APDU's frames (10
// bits a byte). The summary after the run puts the figures side by side.
//
// Paced, it also reads the whole memory of each memory card the emulator has
// through the drop-in's SCardTransmit (SELECT CARD TYPE, then class-FF READ
// BINARY of 256 bytes at a time, as a PC/SC program does): the line time of
// every byte that crossed (request and answer frames, counted by the
// emulator) against the measured time of the whole read; and the raw client
// sending the same request frames again, as the yardstick.
//
// Run: build/bin/bench_bridge [--at45d041-pages N] [--memory-reads N] [Google Benchmark options]
// (--at45d041-pages: pages of the AT45D041 read, 1..2048; 16 unless given;
// --memory-reads: whole-memory reads of each card, their median reported; 3
// unless given).
// Exits with 1 when any benchmark could not run its exchanges.
#include <benchmark/benchmark.h>
#include <winscard.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "emulator/card_kind.h"
#include "emulator/ccid_codes.h"
#include "emulator/reader_emulator.h"
#include "raw_client.h"

namespace {

using bench::ApduCase;
using bench::Bytes;
using bench::Clock;
using bench::kBitsPerByte;
using bench::kLineBitsPerSecond;

constexpr int kUnpacedIterations = 2000;
constexpr int kPacedIterations = 25;
// Whole-memory reads: each takes from 20 ms (SLE6636) to seconds (minutes
// for the whole AT45D041); the median of this many reads unless given.
constexpr int kDefaultMemoryReads = 3;
constexpr long kMaxMemoryReads = 1000;
int g_memoryReads = kDefaultMemoryReads;

const std::vector<ApduCase>& Cases() {
  return bench::ApduCases();
}

// Whether any benchmark gave up: the program then exits with 1.
bool g_failed = false;

void Fail(benchmark::State& state, const char* why) {
  g_failed = true;
  state.SkipWithError(why);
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
  return bench::Median(samples);
}

// The emulator's serving thread runs on processor 1 and the measuring thread
// on processor 0, the same for the raw client and the bridge: left to the
// scheduler, whether the two threads share a processor decides a round trip's
// time more than anything either side does.
std::unique_ptr<emulator::ReaderEmulator> StartEmulator(bool paced,
                                                        emulator::CardKind card = emulator::CardKind::kProcessorT1) {
  emulator::Options options;
  options.pacing = paced;
  options.card = card;
  const bool pinned = std::thread::hardware_concurrency() >= 2 && bench::PinTo(1);
  auto reader = emulator::ReaderEmulator::Start(options);  // its thread inherits processor 1
  if (pinned) bench::PinTo(0);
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
    const double line = bench::LineMicroseconds(LineBytes(apdu));
    LineTimes()[key] = line;
    state.counters["line_us"] = line;
    state.counters["median_per_line"] = line > 0 ? median / line : 0;
  }
}

void BridgeRoundTrip(benchmark::State& state) {
  const ApduCase& apdu = Cases()[state.range(0)];
  const bool paced = state.range(1) != 0;
  auto reader = StartEmulator(paced);
  if (!reader) {
    Fail(state, "emulator did not start");
    return;
  }
  bench::SettingsFolder folder("vorelink-bench", bench::PortSettings(reader->DevicePath()));
  SCARDCONTEXT context = 0;
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
  if (SCardConnect(context, bench::kReaderName, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &card, &protocol) !=
      SCARD_S_SUCCESS) {
    Fail(state, "connect failed");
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
      Fail(state, "transmit failed");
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
    Fail(state, "raw client could not reach the emulator");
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
      Fail(state, "raw exchange failed");
      break;
    }
  }
  Report(state, Key("raw", apdu, paced), samples, apdu, paced);
}

// --- whole-memory reads of the memory cards --------------------------------

constexpr std::uint8_t kStorageClass = 0xFF;
constexpr std::uint8_t kInsSelectCardType = 0xA4;
constexpr std::uint8_t kInsReadBinary = 0xB0;
constexpr std::size_t kReadPiece = 256;  // a short READ BINARY's most (Le 00)
constexpr std::uint8_t kLeWhole = 0x00;  // Le 00: 256 bytes
constexpr std::uint16_t kSwOk = 0x9000;
constexpr std::size_t kStatusWordSize = 2;
// Card types of SELECT CARD TYPE (the reader's family numbers).
constexpr std::uint8_t kTypeAt24c = 2;
constexpr std::uint8_t kTypeSle4428 = 3;
constexpr std::uint8_t kTypeSle4442 = 4;
constexpr std::uint8_t kTypeAt88sc1608 = 5;
constexpr std::uint8_t kTypeAt45d041 = 7;
constexpr std::uint8_t kTypeSle6636 = 8;
constexpr std::uint8_t kTypeAt88sc102 = 9;
constexpr std::uint8_t kAt24c16Chip = 5;
constexpr std::uint8_t kAt24c64Chip = 7;
// AT45D041: 2048 pages of 264 bytes; a page is read as bytes 0-255 and, with
// P1 bits 7-3 the offset in 16-byte steps, bytes 256-263.
constexpr std::size_t kAt45d041Pages = 2048;
constexpr std::size_t kAt45d041DefaultPages = 16;
constexpr std::size_t kAt45d041PageTail = 8;
constexpr std::uint8_t kAt45d041TailOffset = 0x80;  // offset 256: 16 steps of 16 in bits 7-3
// Every request of a memory read must be one of the escapes the family's
// commands name, nothing else.
constexpr auto kEscapeRequestType = static_cast<std::uint8_t>(emulator::ccid::Request::kEscape);
// The emulator keeps this many recent requests to look at.
constexpr std::uint64_t kRecentRequestsKept = 64;

std::size_t g_at45d041Pages = kAt45d041DefaultPages;

struct MemoryCase {
  std::string name;
  emulator::CardKind kind;
  Bytes select;
  std::vector<Bytes> reads;  // READ BINARY commands, in order
  std::size_t dataBytes;     // memory bytes the reads return
};

Bytes SelectCardType(std::uint8_t type) {
  return {kStorageClass, kInsSelectCardType, 0x00, 0x00, 0x01, type};
}

Bytes SelectAt24c(std::uint8_t chip) {
  return {kStorageClass, kInsSelectCardType, 0x00, 0x00, 0x02, kTypeAt24c, chip};
}

Bytes ReadBinary(std::uint8_t p1, std::uint8_t p2, std::size_t count) {
  return {kStorageClass, kInsReadBinary, p1, p2, static_cast<std::uint8_t>(count == kReadPiece ? kLeWhole : count)};
}

// Reads of a linear memory of `size` bytes, 256 bytes a command.
std::vector<Bytes> LinearReads(std::size_t size) {
  std::vector<Bytes> reads;
  for (std::size_t address = 0; address < size; address += kReadPiece) {
    reads.push_back(ReadBinary(static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address & 0xFF),
                               std::min(kReadPiece, size - address)));
  }
  return reads;
}

std::vector<Bytes> At45d041Reads(std::size_t pages) {
  std::vector<Bytes> reads;
  for (std::size_t page = 0; page < pages; ++page) {
    const auto high = static_cast<std::uint8_t>(page >> 8);
    const auto low = static_cast<std::uint8_t>(page & 0xFF);
    reads.push_back(ReadBinary(high, low, kReadPiece));
    reads.push_back(ReadBinary(static_cast<std::uint8_t>(kAt45d041TailOffset | high), low, kAt45d041PageTail));
  }
  return reads;
}

const std::vector<MemoryCase>& MemoryCases() {
  using emulator::CardKind;
  static const std::vector<MemoryCase> cases = [] {
    constexpr std::size_t kSle4442Size = 256;
    constexpr std::size_t kSle4428Size = 1024;
    constexpr std::size_t kAt24c16Size = 2048;
    constexpr std::size_t kAt24c64Size = 8192;
    constexpr std::size_t kAt88sc1608UserSize = 2048;  // eight user zones of 256 bytes
    constexpr std::size_t kAt88sc102Size = 196;
    constexpr std::size_t kSle6636Size = 48;
    const std::size_t at45Bytes = g_at45d041Pages * (kReadPiece + kAt45d041PageTail);
    return std::vector<MemoryCase>{
        {"SLE4442 256 bytes", CardKind::kSle4442, SelectCardType(kTypeSle4442), LinearReads(kSle4442Size),
         kSle4442Size},
        {"SLE4428 1024 bytes", CardKind::kSle4428, SelectCardType(kTypeSle4428), LinearReads(kSle4428Size),
         kSle4428Size},
        {"AT24C16 2048 bytes", CardKind::kAt24c16, SelectAt24c(kAt24c16Chip), LinearReads(kAt24c16Size),
         kAt24c16Size},
        {"AT24C64 8192 bytes", CardKind::kAt24c64, SelectAt24c(kAt24c64Chip), LinearReads(kAt24c64Size),
         kAt24c64Size},
        {"AT88SC1608 user zones 2048 bytes", CardKind::kAt88sc1608, SelectCardType(kTypeAt88sc1608),
         LinearReads(kAt88sc1608UserSize), kAt88sc1608UserSize},
        {"AT45D041 " + std::to_string(g_at45d041Pages) + " pages " + std::to_string(at45Bytes) + " bytes",
         CardKind::kAt45d041, SelectCardType(kTypeAt45d041), At45d041Reads(g_at45d041Pages), at45Bytes},
        {"AT88SC102 196 bytes", CardKind::kAt88sc102, SelectCardType(kTypeAt88sc102), LinearReads(kAt88sc102Size),
         kAt88sc102Size},
        {"SLE6636 48 bytes", CardKind::kSle6636, SelectCardType(kTypeSle6636), LinearReads(kSle6636Size),
         kSle6636Size},
    };
  }();
  return cases;
}

struct MemoryFigures {
  double medianUs = 0;
  double rawMedianUs = 0;  // the raw client replaying the same request frames; 0 when not run
  std::uint64_t lineBytes = 0;
  std::uint64_t frames = 0;         // request frames of one whole read
  std::uint64_t otherFrames = 0;    // of those looked at, requests other than escapes
  std::size_t commands = 0;         // READ BINARY commands of one whole read
};
std::map<std::string, MemoryFigures>& MemoryResults() {
  static std::map<std::string, MemoryFigures> results;
  return results;
}

// The request frames the bridge sent for a card: its SELECT CARD TYPE (the
// family switch and power-on) and one whole read, for the raw client to
// send again. Kept only when the emulator kept them all.
struct RecordedRead {
  std::vector<Bytes> select;
  std::vector<Bytes> read;
};
std::map<std::string, RecordedRead>& Recorded() {
  static std::map<std::string, RecordedRead> recorded;
  return recorded;
}

// The last `count` requests the emulator received, when it still has them all.
std::vector<Bytes> LastRequests(const emulator::ReaderEmulator& reader, std::uint64_t count) {
  auto recent = reader.RecentRequests();
  if (count > recent.size()) return {};
  return {recent.end() - static_cast<std::ptrdiff_t>(count), recent.end()};
}

// One transmit; true when the answer is `expectedData` bytes and 90 00.
bool TransmitOk(SCARDHANDLE card, const Bytes& command, std::size_t expectedData, Bytes& answer) {
  DWORD length = static_cast<DWORD>(answer.size());
  if (SCardTransmit(card, SCARD_PCI_T1, command.data(), static_cast<DWORD>(command.size()), nullptr, answer.data(),
                    &length) != SCARD_S_SUCCESS) {
    return false;
  }
  return length == expectedData + kStatusWordSize &&
         (answer[length - 2] << 8 | answer[length - 1]) == kSwOk;
}

// Requests other than escapes among the last `frames` the emulator received
// (it keeps the most recent kRecentRequestsKept).
std::uint64_t NonEscapeRequests(const emulator::ReaderEmulator& reader, std::uint64_t frames) {
  const auto recent = reader.RecentRequests();
  const std::size_t looked = static_cast<std::size_t>(std::min<std::uint64_t>(frames, recent.size()));
  return static_cast<std::uint64_t>(std::count_if(recent.end() - static_cast<std::ptrdiff_t>(looked), recent.end(),
                                                  [](const Bytes& r) { return r.empty() || r[0] != kEscapeRequestType; }));
}

void BridgeMemoryRead(benchmark::State& state) {
  const MemoryCase& memory = MemoryCases()[state.range(0)];
  auto reader = StartEmulator(true, memory.kind);
  if (!reader) {
    Fail(state, "emulator did not start");
    return;
  }
  bench::SettingsFolder folder("vorelink-bench", bench::PortSettings(reader->DevicePath()));
  SCARDCONTEXT context = 0;
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context);
  Bytes answer(kReadPiece + kStatusWordSize);
  if (SCardConnect(context, bench::kReaderName, SCARD_SHARE_DIRECT, 0, &card, &protocol) != SCARD_S_SUCCESS) {
    Fail(state, "connect failed");
    SCardReleaseContext(context);
    return;
  }
  const std::uint64_t framesBeforeSelect = reader->FramesReceived();
  if (!TransmitOk(card, memory.select, 0, answer)) {
    Fail(state, "SELECT CARD TYPE failed");
    SCardDisconnect(card, SCARD_LEAVE_CARD);
    SCardReleaseContext(context);
    return;
  }
  RecordedRead recorded;
  recorded.select = LastRequests(*reader, reader->FramesReceived() - framesBeforeSelect);
  std::vector<double> samples;
  MemoryFigures figures;
  figures.commands = memory.reads.size();
  for (auto _ : state) {
    const std::uint64_t bytesBefore = reader->BytesReceived() + reader->BytesSent();
    const std::uint64_t framesBefore = reader->FramesReceived();
    std::size_t data = 0;
    bool ok = true;
    const auto start = Clock::now();
    for (const Bytes& read : memory.reads) {
      const std::size_t expected = read.back() == kLeWhole ? kReadPiece : read.back();
      if (!TransmitOk(card, read, expected, answer)) {
        ok = false;
        break;
      }
      data += expected;
    }
    samples.push_back(bench::MicrosecondsSince(start));
    if (!ok || data != memory.dataBytes) {
      Fail(state, "READ BINARY failed");
      break;
    }
    figures.lineBytes = reader->BytesReceived() + reader->BytesSent() - bytesBefore;
    figures.frames = reader->FramesReceived() - framesBefore;
    figures.otherFrames = NonEscapeRequests(*reader, std::min(figures.frames, kRecentRequestsKept));
    recorded.read = LastRequests(*reader, figures.frames);
  }
  if (!recorded.select.empty() && !recorded.read.empty()) Recorded()[memory.name] = std::move(recorded);
  SCardDisconnect(card, SCARD_LEAVE_CARD);
  SCardReleaseContext(context);
  figures.medianUs = bench::Median(samples);
  const double line = bench::LineMicroseconds(figures.lineBytes);
  state.counters["median_us"] = figures.medianUs;
  state.counters["line_us"] = line;
  state.counters["efficiency"] = figures.medianUs > 0 ? line / figures.medianUs : 0;
  MemoryResults()[memory.name] = figures;
}

// The same whole read by the raw client: the bridge's request frames sent
// again as they are (family switch and power-on first, untimed), answers read
// as they come. The yardstick for what the bridge adds to a read.
void RawMemoryRead(benchmark::State& state) {
  const MemoryCase& memory = MemoryCases()[state.range(0)];
  const auto found = Recorded().find(memory.name);
  if (found == Recorded().end()) {
    // No recorded read (the bridge's row not run, or a read of more requests
    // than the emulator keeps): no raw figure for this card.
    for (auto _ : state) {
    }
    return;
  }
  const RecordedRead& recorded = found->second;
  auto reader = StartEmulator(true, memory.kind);
  bench::RawClient client;
  Bytes data;
  bool ok = reader && client.Open(reader->DevicePath());
  for (const Bytes& request : recorded.select) ok = ok && client.Replay(request, data);
  if (!ok) {
    Fail(state, "raw client could not switch the family");
    return;
  }
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (const Bytes& request : recorded.read) ok = ok && client.Replay(request, data);
    samples.push_back(bench::MicrosecondsSince(start));
    if (!ok) {
      Fail(state, "raw replay failed");
      break;
    }
  }
  MemoryResults()[memory.name].rawMedianUs = bench::Median(samples);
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
  for (std::size_t i = 0; i < MemoryCases().size(); ++i) {
    benchmark::RegisterBenchmark(("bridge/memory/" + MemoryCases()[i].name + "/paced").c_str(), BridgeMemoryRead)
        ->Arg(static_cast<std::int64_t>(i))
        ->Iterations(g_memoryReads)
        ->Unit(benchmark::kMillisecond);
    // After the bridge's row, whose request frames it sends again.
    benchmark::RegisterBenchmark(("raw/memory/" + MemoryCases()[i].name + "/paced").c_str(), RawMemoryRead)
        ->Arg(static_cast<std::int64_t>(i))
        ->Iterations(g_memoryReads)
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
  // Whole-memory reads; the raw client sends the bridge's request frames again.
  for (const MemoryCase& memory : MemoryCases()) {
    const auto found = MemoryResults().find(memory.name);
    if (found == MemoryResults().end() || found->second.medianUs <= 0) continue;
    const MemoryFigures& f = found->second;
    const double line = bench::LineMicroseconds(f.lineBytes);
    char raw[64] = "- | -";
    if (f.rawMedianUs > 0) std::snprintf(raw, sizeof raw, "%.2f | %.3f", f.rawMedianUs / 1000, line / f.rawMedianUs);
    std::printf("| read %s | %llu | %.2f | %s | %.2f | %.3f |\n", memory.name.c_str(),
                static_cast<unsigned long long>(f.lineBytes), line / 1000, raw, f.medianUs / 1000, line / f.medianUs);
  }
  std::printf("\n| memory read | READ BINARY commands | request frames | line bytes a frame | not escapes |\n");
  std::printf("|---|---|---|---|---|\n");
  for (const MemoryCase& memory : MemoryCases()) {
    const auto found = MemoryResults().find(memory.name);
    if (found == MemoryResults().end() || found->second.frames == 0) continue;
    const MemoryFigures& f = found->second;
    std::printf("| %s | %zu | %llu | %.1f | %llu |\n", memory.name.c_str(), f.commands,
                static_cast<unsigned long long>(f.frames),
                static_cast<double>(f.lineBytes) / static_cast<double>(f.frames),
                static_cast<unsigned long long>(f.otherFrames));
  }
  std::printf("load average: %s\n", bench::LoadAverage().c_str());
}

// Takes --at45d041-pages N and --memory-reads N out of the arguments (Google
// Benchmark refuses options it does not know).
void TakeOwnOptions(int& argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--at45d041-pages") == 0 && i + 1 < argc) {
      const long pages = std::strtol(argv[++i], nullptr, 10);
      g_at45d041Pages = static_cast<std::size_t>(std::clamp<long>(pages, 1, kAt45d041Pages));
      continue;
    }
    if (std::strcmp(argv[i], "--memory-reads") == 0 && i + 1 < argc) {
      g_memoryReads = static_cast<int>(std::clamp<long>(std::strtol(argv[++i], nullptr, 10), 1, kMaxMemoryReads));
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
}

}  // namespace

int main(int argc, char** argv) {
  TakeOwnOptions(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return g_failed ? 1 : 0;
}
