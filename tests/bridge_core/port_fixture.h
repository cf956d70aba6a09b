// Test set-up shared by the tests that talk to a reader: a settings folder of
// their own (the current directory) whose "PORTS" section names the reader's
// terminal as COM1, and the bridge's port opened and configured on it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "bridge/core/bridge_state.h"
#include "bridge/core/port_setup.h"
#include "platform/serial_port.h"

namespace bridge::testing {

// A fresh folder made the current directory for the test's lifetime.
class SettingsFolder {
 public:
  SettingsFolder() {
    char pattern[] = "/tmp/bridge_core_XXXXXX";
    if (::mkdtemp(pattern) != nullptr) path_ = pattern;
    previous_ = std::filesystem::current_path();
    if (!path_.empty()) std::filesystem::current_path(path_);
  }
  ~SettingsFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    if (!path_.empty()) {
      std::filesystem::permissions(path_ / "VORELINK.INI", std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
      std::filesystem::remove_all(path_, ignored);
    }
  }
  SettingsFolder(const SettingsFolder&) = delete;
  SettingsFolder& operator=(const SettingsFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path File() const { return path_ / "VORELINK.INI"; }
  void Write(const std::string& text) const { std::ofstream(File(), std::ios::trunc) << text; }
  std::string Read() const {
    std::ifstream in(File());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// Poll limit the tests run with: short enough that a silent reader costs
// little time, long enough for a loaded machine under a sanitizer.
inline constexpr std::uint32_t kTestPollLimitMs = 300;

// Opens COM1 (mapped to `devicePath`) as a connect does.
inline ::testing::AssertionResult OpenBridgePort(const SettingsFolder& folder, const std::string& devicePath,
                                                 platform::SerialPort& port) {
  folder.Write("[PORTS]\nCOM1=" + devicePath + "\n");
  if (const Result result = OpenReaderPort(1, port); result != kSuccess) {
    return ::testing::AssertionFailure() << "open " << devicePath << ": " << result;
  }
  if (const Result result = ConfigureReaderPort(port.descriptor()); result != kSuccess) {
    return ::testing::AssertionFailure() << "configure: " << result;
  }
  State().pollLimit = kTestPollLimitMs;
  return ::testing::AssertionSuccess();
}

// Milliseconds `work` took.
template <typename Work>
long long ElapsedMs(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bridge::testing
