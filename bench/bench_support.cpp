/*
 * Implements the benchmark helpers declared in bench_support.h: line-time arithmetic, the fixed
 * APDU cases and sample statistics. It also holds the clock helpers, processor pinning, the
 * load-average read, and the temporary settings folder together with its INI text.
 */
#include "bench_support.h"

#include <pthread.h>
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>

namespace bench {

// Ten bits a byte at 38400 bit/s: a 7-byte frame is 70 bits, about 1823 µs.
double LineMicroseconds(std::size_t bytes) {
  return static_cast<double>(bytes) * kBitsPerByte / kLineBitsPerSecond * 1e6;
}

Bytes UpdateBinary(std::size_t size) {
  // Extended-length form: a zero byte, then Lc as two bytes. For size 293 that is 00 01 25, and
  // the payload bytes 0, 1, 2, … wrap at 256.
  Bytes command = {
      0x00, 0xD6, 0x81, 0x00, 0x00, static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size & 0xFF)};
  for (std::size_t i = 0; i < size; ++i) command.push_back(static_cast<std::uint8_t>(i));
  return command;
}

const std::vector<ApduCase>& ApduCases() {
  // Expected answer lengths count the two status bytes: 258 is 256 data bytes plus SW. The chained
  // case asks UpdateBinary for 293 bytes, so its command is 300 bytes.
  static const std::vector<ApduCase> cases = {
      {"short_5_to_2", {0x00, 0xCA, 0x00, 0x00, 0x00}, 2},  // an instruction the card refuses: SW only
      {"answer_256", {0x00, 0xB0, 0x81, 0x00, 0x00}, 258},  // READ BINARY of 256 bytes, two answer blocks
      {"chained_command_300", UpdateBinary(300 - 7), 2},    // two command blocks
  };
  return cases;
}

double Percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0;
  // samples arrives by value, so sorting leaves the caller's vector untouched.
  std::sort(samples.begin(), samples.end());
  // Rounded nearest rank: 200 samples at 0.99 give 197.01 + 0.5, truncated to index 197. For an
  // even count the median takes the upper middle sample (4 samples: index 2). The min keeps
  // fractions above 1 on the last sample.
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(index, samples.size() - 1)];
}

double Median(std::vector<double> samples) {
  return Percentile(std::move(samples), 0.5);
}

double MaxOf(const std::vector<double>& samples) {
  return samples.empty() ? 0.0 : *std::max_element(samples.begin(), samples.end());
}

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double MicrosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

bool PinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  // Returns false when the kernel refuses the mask, for instance for a processor the machine does
  // not have.
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  // A missing or unreadable file leaves the stream failed and the line empty.
  std::getline(in, line);
  return line;
}

SettingsFolder::SettingsFolder(const std::string& prefix, const std::string& settings)
    : previous_(std::filesystem::current_path()) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp fills in the XXXXXX in place. On failure path_ stays empty, ok() is false and the
  // current directory is left as it was.
  if (mkdtemp(pattern.data()) == nullptr) return;
  path_ = pattern;
  std::filesystem::current_path(path_);
  // The file name is relative to the new current directory, so this must follow current_path. The
  // temporary stream is flushed and closed at the end of the statement.
  std::ofstream("VORELINK.INI") << settings;
}

SettingsFolder::~SettingsFolder() {
  std::error_code ignored;
  // Leaves the folder before deleting it. The error_code overloads keep the destructor from
  // throwing.
  std::filesystem::current_path(previous_, ignored);
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string PortSettings(const std::string& device, const std::string& settingSection) {
  std::string text;
  // settingSection must end with its own newline, since [PORTS] follows directly. Device D with
  // "MonitorCard=1\n" gives "[SETTING]\nMonitorCard=1\n[PORTS]\nCOM1=D\n".
  if (!settingSection.empty()) text += "[SETTING]\n" + settingSection;
  return text + "[PORTS]\nCOM1=" + device + "\n";
}

}  // namespace bench
