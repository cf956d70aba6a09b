// Test fixture: a pcscd of the test's own, serving the serial reader through
// the reader driver. It writes a reader.conf in the test's folder naming the
// emulator's terminal, starts `pcscd -f -c <that file>` as a process of its
// own and stops it by its process id; no system file is touched. One pcscd
// serves the socket at a time, so every test that starts one holds the lock
// file kServiceLockPath (flock) while its service runs.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

namespace ifd_tests {

inline constexpr char kServiceLockPath[] = "/tmp/quillon-pcscd.lock";
inline constexpr char kFriendlyName[] = "Orvex Serial Reader";
// The name the service gives the reader: friendly name, reader and slot.
inline constexpr char kServiceReaderName[] = "Orvex Serial Reader 00 00";

// Holds the lock shared by the tests that start pcscd, for its lifetime.
class ServiceLock {
 public:
  ServiceLock();
  ~ServiceLock();
  ServiceLock(const ServiceLock&) = delete;
  ServiceLock& operator=(const ServiceLock&) = delete;
  bool Held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

class PcscdService {
 public:
  PcscdService() = default;
  ~PcscdService() { Stop(); }
  PcscdService(const PcscdService&) = delete;
  PcscdService& operator=(const PcscdService&) = delete;

  // Takes the lock, writes `folder`/reader.conf for `device` with the driver
  // at `driverPath`, starts pcscd and waits until it lists the reader.
  // Returns false (with a reason in Failure()) when any step fails.
  bool Start(const std::filesystem::path& folder, const std::string& device, const std::string& driverPath);
  // Takes the lock and starts pcscd with the reader.conf `config` (its log in
  // `folder`), waiting until it lists `readerName`.
  bool StartWithConfig(const std::filesystem::path& folder, const std::filesystem::path& config,
                       const std::string& readerName = kServiceReaderName);
  // Stops the service (SIGTERM, then SIGKILL after a bound) and gives the
  // lock back.
  void Stop();

  pid_t pid() const { return pid_; }
  // True while the process has not ended.
  bool Running();
  const std::string& Failure() const { return failure_; }
  // The service's own messages, from its log file.
  std::string Log() const;

 private:
  std::unique_ptr<ServiceLock> lock_;
  pid_t pid_ = -1;
  std::filesystem::path log_;
  std::string failure_;
};

}  // namespace ifd_tests
