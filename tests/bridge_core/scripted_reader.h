// A reader played by a script on the device end of a pseudo-terminal, for the
// answers the reader emulator never gives (an ATR of 45 bytes, a chain
// parameter of 0x05, an endless stream of time extensions or notification
// envelopes, an answer that keeps failing one check). It reads whole request
// frames and hands each to the script, which returns the bytes to send back.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emulator/frame_codec.h"

namespace bridge::testing {

using Bytes = std::vector<std::uint8_t>;

class ScriptedReader {
 public:
  // Gets each whole request frame; returns the bytes to answer with (empty:
  // stay silent). Runs on the reader's thread.
  using Script = std::function<Bytes(const Bytes& request)>;

  explicit ScriptedReader(Script script) : script_(std::move(script)) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) return;
    path_ = name;
    // Keeps the terminal end open between the host's opens, so that the
    // master never sees a hang-up.
    holder_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedReader() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (holder_ >= 0) ::close(holder_);
    if (master_ >= 0) ::close(master_);
  }
  ScriptedReader(const ScriptedReader&) = delete;
  ScriptedReader& operator=(const ScriptedReader&) = delete;

  bool ok() const { return master_ >= 0 && holder_ >= 0 && !path_.empty(); }
  const std::string& path() const { return path_; }

  // Sends bytes unasked (a notification between exchanges).
  void SendUnasked(const Bytes& bytes) { Write(bytes); }

  // Waits, at most `limit`, until `count` requests have arrived.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (Requests().size() < count) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  std::vector<Bytes> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // An answer frame with a correct checksum (slot 0).
  static Bytes Answer(std::uint8_t type, std::uint8_t seq, std::uint8_t status, std::uint8_t error, std::uint8_t param,
                      const Bytes& data = {}) {
    return emulator::BuildAnswer({type, seq, status, error, param}, data);
  }
  static std::uint8_t Seq(const Bytes& request) { return request.size() > 6 ? request[6] : 0; }

 private:
  static constexpr std::size_t kHeaderSize = 10;
  static constexpr int kPollSliceMs = 10;
  static constexpr int kMaxIdleSlices = 100;

  // Writes what the terminal takes; gives up when the host leaves the bytes
  // unread for a while, so that the reader never blocks its own shutdown.
  void Write(const Bytes& bytes) {
    std::lock_guard lock(writeMutex_);
    std::size_t done = 0;
    int idleSlices = 0;
    while (done < bytes.size() && !stop_ && idleSlices < kMaxIdleSlices) {
      pollfd entry{master_, POLLOUT, 0};
      if (::poll(&entry, 1, kPollSliceMs) <= 0) {
        ++idleSlices;
        continue;
      }
      const ssize_t written = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (written <= 0) return;
      done += static_cast<std::size_t>(written);
    }
  }

  // Reads into `pending_` what is there; false when stopping.
  bool Fill() {
    pollfd entry{master_, POLLIN, 0};
    if (::poll(&entry, 1, kPollSliceMs) <= 0) return !stop_;
    std::uint8_t chunk[1024];
    const ssize_t got = ::read(master_, chunk, sizeof chunk);
    if (got > 0) pending_.insert(pending_.end(), chunk, chunk + got);
    return !stop_;
  }

  void Serve() {
    while (Fill()) {
      while (pending_.size() >= kHeaderSize) {
        const std::size_t length = pending_[1] | (pending_[2] << 8);
        const std::size_t total = length + kHeaderSize + 1;
        if (pending_.size() < total) break;
        Bytes request(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(total));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(total));
        {
          std::lock_guard lock(mutex_);
          requests_.push_back(request);
        }
        const Bytes answer = script_(request);
        if (!answer.empty()) Write(answer);
      }
    }
  }

  Script script_;
  int master_ = -1;
  int holder_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  Bytes pending_;  // reader thread only
  mutable std::mutex mutex_;
  std::vector<Bytes> requests_;  // guarded by mutex_
  std::mutex writeMutex_;
  std::thread thread_;
};

}  // namespace bridge::testing
