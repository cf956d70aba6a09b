// A bare host for the emulator tests: opens the terminal like a serial port,
// writes hand-built frames and reads answers byte-exact. Every wait is bounded.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace emulator_test {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

inline constexpr auto kAnswerTimeout = 2000ms;

// A request frame: header with the three message-specific bytes, data, XOR checksum.
Bytes Request(std::uint8_t type, std::uint8_t seq, std::uint8_t b7 = 0, std::uint8_t b8 = 0, std::uint8_t b9 = 0,
              std::span<const std::uint8_t> data = {});
// A transfer frame at a level of the extended-APDU exchange.
Bytes Xfr(std::uint8_t seq, std::uint16_t level, std::span<const std::uint8_t> data);
// An escape frame with the vendor request header and data.
Bytes Escape(std::uint8_t seq, std::uint8_t code, std::uint16_t value, std::uint16_t index, std::uint16_t length,
             std::span<const std::uint8_t> data = {});

std::uint8_t Xor(std::span<const std::uint8_t> bytes);

// Fields of an answer frame.
struct AnswerFrame {
  Bytes raw;
  std::uint8_t type() const { return raw[0]; }
  std::uint32_t length() const {
    return raw[1] | (raw[2] << 8) | (raw[3] << 16) | (static_cast<std::uint32_t>(raw[4]) << 24);
  }
  std::uint8_t slot() const { return raw[5]; }
  std::uint8_t seq() const { return raw[6]; }
  std::uint8_t status() const { return raw[7]; }
  std::uint8_t error() const { return raw[8]; }
  std::uint8_t param() const { return raw[9]; }
  Bytes data() const { return Bytes(raw.begin() + 10, raw.end() - 1); }
  bool checksumOk() const { return Xor(raw) == 0; }
};

class RawClient {
 public:
  explicit RawClient(const std::string& path, unsigned speed = 38400);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void SetSpeed(unsigned speed);
  void Close();

  void Send(std::span<const std::uint8_t> bytes);
  // Reads exactly `count` bytes; fewer when the time runs out.
  Bytes ReadBytes(std::size_t count, std::chrono::milliseconds timeout = kAnswerTimeout);
  // Reads one answer by its length field (capped at 4096 data bytes); empty
  // when no whole answer arrives in time.
  std::optional<AnswerFrame> ReadAnswer(std::chrono::milliseconds timeout = kAnswerTimeout);
  // Sends a request and reads its answer.
  std::optional<AnswerFrame> Exchange(std::span<const std::uint8_t> request,
                                      std::chrono::milliseconds timeout = kAnswerTimeout);
  // Everything that arrives within `window`.
  Bytes Drain(std::chrono::milliseconds window);
  // Discards what is queued both ways.
  void Purge();

 private:
  int fd_ = -1;
};

}  // namespace emulator_test
