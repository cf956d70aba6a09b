// The bridge settings file "VORELINK.INI" as a connect meets it: any content,
// writable or read-only, loaded, its port device looked up, saved back as a
// connect saves it, and loaded again. What was saved must read back the same,
// and the save must leave the port table as it was.
//
// Input layout (fuzz::Input fields):
//   Byte   flags: bit 0, the file is read-only
//   Byte   port number looked up in section "PORTS"
//   then the rest is the file's content.
//
// Each input runs in a folder of the target's own (made at start under
// /dev/shm or the system's temporary folder), which is the current directory only while the
// input runs: give libFuzzer absolute paths (scripts/fuzz does).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bridge/core/settings.h"
#include "fuzz/fuzz_input.h"

namespace {

using fuzz::Require;

constexpr std::uint8_t kReadOnlyFlag = 0x01;
constexpr mode_t kReadOnlyMode = 0444;
constexpr mode_t kWritableMode = 0644;
constexpr char kMemoryFolder[] = "/dev/shm";

std::filesystem::path g_folder;

// Makes `folder` the current directory for its lifetime.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(previous_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

bool Same(const bridge::BridgeSettings& a, const bridge::BridgeSettings& b) {
  return a.BaudRate == b.BaudRate && a.bBaudSel == b.bBaudSel && a.ComNumber == b.ComNumber &&
         a.MonitorCard == b.MonitorCard && a.TimeOut == b.TimeOut;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In memory where the system has such a folder: the file is written and
  // read a dozen times per input.
  std::error_code error;
  const std::filesystem::path base =
      std::filesystem::is_directory(kMemoryFolder, error) ? kMemoryFolder : std::filesystem::temp_directory_path();
  std::string pattern = (base / "bridge-settings-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  g_folder = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(std::span(data, size));
  const bool readOnly = (input.Byte() & kReadOnlyFlag) != 0;
  const std::uint8_t port = input.Byte();
  const auto content = input.Rest();

  InFolder folder(g_folder);
  const std::filesystem::path file = g_folder / bridge::kSettingsFileName;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  }
  ::chmod(file.c_str(), readOnly ? kReadOnlyMode : kWritableMode);

  bridge::BridgeSettings loaded;
  static_cast<void>(bridge::LoadBridgeSettings(loaded));
  const std::string device = bridge::PortDevicePath(port);
  Require(!device.empty() || port == 0);

  // A connect writes back what it read; the next connect reads the same.
  Require(bridge::SaveBridgeSettings(loaded.BaudRate, bridge::PackSettingsBytes(loaded), loaded.TimeOut) ==
          bridge::kSuccess);
  bridge::BridgeSettings again;
  Require(bridge::LoadBridgeSettings(again) == bridge::kSuccess);
  Require(Same(loaded, again));
  Require(bridge::PortDevicePath(port) == device);
  return 0;
}
