// What the benchmark programs share: the bridge's reader name, the APDU cases
// every round-trip figure uses, percentiles of latency samples, the folder
// that holds a VORELINK.INI for the drop-in library, processor pinning, the
// machine's load average and the line time at the reader's speed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The drop-in library's name for the reader on COM1.
inline constexpr char kReaderName[] = "RS232_MODE Orvex SmartCard Reader 0";

// The reader's line: 38400 bit/s, ten bits a byte (start, 8 data, stop).
inline constexpr double kLineBitsPerSecond = 38400.0;
inline constexpr double kBitsPerByte = 10.0;
// Line time in microseconds of `bytes` bytes at kLineBitsPerSecond.
double LineMicroseconds(std::size_t bytes);

struct ApduCase {
  const char* name;
  Bytes command;
  std::size_t answerLength;
};

// UPDATE BINARY (extended length) of `size` bytes to the file with short
// identifier 1: a command of `size` + 7 bytes.
Bytes UpdateBinary(std::size_t size);
// short_5_to_2, answer_256 (two answer blocks), chained_command_300 (two
// command blocks), against the emulator's T=1 processor card.
const std::vector<ApduCase>& ApduCases();

// The sample at `fraction` (0.5 the median) of sorted samples, nearest rank
// rounded; 0 for none.
double Percentile(std::vector<double> samples, double fraction);
double Median(std::vector<double> samples);
double MaxOf(const std::vector<double>& samples);

double MillisecondsSince(Clock::time_point start);
double MicrosecondsSince(Clock::time_point start);

// Pins the calling thread to one processor; false when there is no such one.
bool PinTo(int cpu);

// The line of /proc/loadavg: load averages over 1, 5 and 15 minutes, then
// runnable/all threads and the last process id; empty when unreadable.
std::string LoadAverage();

// A fresh temporary folder made the current directory, holding VORELINK.INI
// with `settings`; the previous current directory and no folder are left
// behind on destruction.
class SettingsFolder {
 public:
  SettingsFolder(const std::string& prefix, const std::string& settings);
  ~SettingsFolder();
  SettingsFolder(const SettingsFolder&) = delete;
  SettingsFolder& operator=(const SettingsFolder&) = delete;
  bool ok() const { return !path_.empty(); }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// VORELINK.INI text naming `device` as COM1, after `settingSection` lines
// (without the section header; empty for none).
std::string PortSettings(const std::string& device, const std::string& settingSection = {});

}  // namespace bench
