// A minimal raw client of the reader: opens the terminal, builds CCID frames
// with their XOR checksum and exchanges them, nothing else. The yardstick the
// bridge's round trips are measured against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bench {

class RawClient {
 public:
  // Opens `device` in raw mode at 38400 bit/s; false on failure.
  bool Open(const std::string& device);
  ~RawClient();

  // Powers the card on; false when the reader refuses.
  bool PowerOn();
  // One APDU, chained in blocks of 262 command bytes and gathering chained
  // answers, exactly as the reader protocol has it. Appends the answer to
  // `answer`; false on any failure.
  bool Apdu(std::span<const std::uint8_t> command, std::vector<std::uint8_t>& answer);

  // Sends a request frame recorded elsewhere (another client's, checksum
  // included) again under this client's sequence number and reads its
  // answer; `data` gets the answer's data. False on any failure, a reader
  // failure status included.
  bool Replay(std::span<const std::uint8_t> request, std::vector<std::uint8_t>& data);

  // Bytes written and read since the last ResetCounts.
  std::size_t BytesOnLine() const { return written_ + read_; }
  void ResetCounts() { written_ = read_ = 0; }

 private:
  // Sends one request frame and reads its answer (skipping time extensions);
  // returns the answer's byte 9 in `parameter` and its data in `data`.
  bool Exchange(std::uint8_t type, std::uint8_t p7, std::uint16_t level, std::span<const std::uint8_t> payload,
                std::uint8_t& parameter, std::vector<std::uint8_t>& data);
  bool ReadExact(std::uint8_t* bytes, std::size_t count);

  int fd_ = -1;
  std::uint8_t sequence_ = 0;
  std::size_t written_ = 0;
  std::size_t read_ = 0;
};

}  // namespace bench
