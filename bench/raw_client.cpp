/*
 * Implements RawClient on top of one exchange routine: Open puts the terminal into raw mode, and
 * Exchange builds a request frame (10-byte header, payload, XOR checksum), writes it and reads
 * back one answer, passing over time-extension headers. PowerOn, Replay and Apdu are each built on
 * Exchange, and Apdu also drives the chaining of long commands and long answers. Open must succeed
 * before any exchange. Every frame takes the next value of sequence_, and written_ and read_ add
 * up the bytes for BytesOnLine.
 */
#include "raw_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

namespace bench {
namespace {

constexpr std::size_t kHeaderSize = 10;
constexpr std::size_t kFrameOverhead = kHeaderSize + 1;  // header and checksum
constexpr std::uint8_t kPowerOn = 0x62;
constexpr std::uint8_t kXfrBlock = 0x6F;
constexpr std::uint8_t kTimeExtension = 0x80;  // bit 7 of bStatus
constexpr std::uint8_t kFailed = 0x40;
constexpr std::size_t kOffsetStatus = 7;
constexpr std::size_t kOffsetParameter = 9;
constexpr std::size_t kBlockSize = 262;
constexpr int kReadLimitMs = 5000;

// Level parameters and chain parameters of the extended APDU exchange.
constexpr std::uint16_t kLevelWhole = 0x0000;
constexpr std::uint16_t kLevelBegin = 0x0001;
constexpr std::uint16_t kLevelEnd = 0x0002;
constexpr std::uint16_t kLevelMiddle = 0x0003;
constexpr std::uint16_t kLevelContinue = 0x0010;
constexpr std::uint8_t kChainMoreAnswer = 0x01;
constexpr std::uint8_t kChainMoreAnswerMiddle = 0x03;
constexpr std::uint8_t kChainMoreCommand = 0x10;

}  // namespace

bool RawClient::Open(const std::string& device) {
  fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return false;
  termios tio{};
  if (tcgetattr(fd_, &tio) != 0) return false;
  cfmakeraw(&tio);
  cfsetispeed(&tio, B38400);
  cfsetospeed(&tio, B38400);
  return tcsetattr(fd_, TCSANOW, &tio) == 0 && tcflush(fd_, TCIOFLUSH) == 0;
}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawClient::ReadExact(std::uint8_t* bytes, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    pollfd pfd{fd_, POLLIN, 0};
    // The 5000 ms limit applies to each wait for more bytes, not to the whole read; a timeout, a
    // poll error or a read of zero bytes all end in false.
    if (::poll(&pfd, 1, kReadLimitMs) <= 0) return false;
    const ssize_t n = ::read(fd_, bytes + got, count - got);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  // Bytes of a read that failed part way are not counted.
  read_ += count;
  return true;
}

bool RawClient::Exchange(std::uint8_t type, std::uint8_t p7, std::uint16_t level, std::span<const std::uint8_t> payload,
                         std::uint8_t& parameter, std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> frame(kFrameOverhead + payload.size(), 0);
  frame[0] = type;
  frame[1] = static_cast<std::uint8_t>(payload.size() & 0xFF);
  frame[2] = static_cast<std::uint8_t>(payload.size() >> 8);
  // The counter is an 8-bit value, so it wraps from 255 to 0, and it advances even when the write
  // below fails.
  frame[6] = sequence_++;
  frame[7] = p7;
  frame[8] = static_cast<std::uint8_t>(level & 0xFF);
  frame[9] = static_cast<std::uint8_t>(level >> 8);
  std::copy(payload.begin(), payload.end(), frame.begin() + kHeaderSize);
  std::uint8_t sum = 0;
  // XOR of every byte before the last, so the XOR of the whole frame is 0; the answer check
  // further down relies on that same property.
  for (std::size_t i = 0; i + 1 < frame.size(); ++i) sum ^= frame[i];
  frame.back() = sum;
  if (::write(fd_, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return false;
  written_ += frame.size();
  std::uint8_t header[kFrameOverhead];
  // Each time-extension answer is consumed as 11 bytes, meaning header and checksum with no data,
  // until a header without bit 7 of bStatus arrives.
  do {
    if (!ReadExact(header, kFrameOverhead)) return false;
  } while (header[kOffsetStatus] & kTimeExtension);
  // Little-endian length: bytes 0x02, 0x01 give 258 data bytes, so 269 bytes in all with header
  // and checksum.
  const std::size_t length = header[1] | (header[2] << 8);
  data.assign(header, header + kFrameOverhead);
  data.resize(kFrameOverhead + length);
  if (length != 0 && !ReadExact(data.data() + kFrameOverhead, length)) return false;
  std::uint8_t check = 0;
  for (std::uint8_t b : data) check ^= b;
  // A good checksum is not enough: a status with the failure bit also yields false, and
  // `parameter` is then left unchanged.
  if (check != 0 || (header[kOffsetStatus] & kFailed) != 0) return false;
  parameter = header[kOffsetParameter];
  data.erase(data.begin(), data.begin() + kHeaderSize);
  data.pop_back();  // the checksum
  return true;
}

bool RawClient::Replay(std::span<const std::uint8_t> request, std::vector<std::uint8_t>& data) {
  if (request.size() < kFrameOverhead) return false;
  const std::size_t length = request[1] | (request[2] << 8);
  if (request.size() != kFrameOverhead + length) return false;
  std::uint8_t parameter = 0;
  // The recorded sequence byte and checksum are ignored, because Exchange builds fresh ones.
  return Exchange(request[0], request[kOffsetStatus], static_cast<std::uint16_t>(request[8] | (request[9] << 8)),
                  request.subspan(kHeaderSize, length), parameter, data);
}

bool RawClient::PowerOn() {
  std::uint8_t parameter = 0;
  std::vector<std::uint8_t> atr;
  // The ATR is read only to finish the exchange and is then dropped.
  return Exchange(kPowerOn, 0, 0, {}, parameter, atr);
}

bool RawClient::Apdu(std::span<const std::uint8_t> command, std::vector<std::uint8_t>& answer) {
  std::uint8_t parameter = 0;
  std::vector<std::uint8_t> data;
  std::size_t sent = std::min(command.size(), kBlockSize);
  // A 600-byte command goes out as 262 bytes at level 0x0001, then 262 at 0x0003 (524 < 600), then
  // 76 at 0x0002.
  const std::uint16_t firstLevel = command.size() > kBlockSize ? kLevelBegin : kLevelWhole;
  if (!Exchange(kXfrBlock, 0, firstLevel, command.first(sent), parameter, data)) return false;
  while (true) {
    answer.insert(answer.end(), data.begin(), data.end());
    // A 0x10 once the whole command is sent falls through to the final branch and ends the call.
    if (parameter == kChainMoreCommand && sent < command.size()) {
      const std::size_t block = std::min(command.size() - sent, kBlockSize);
      const std::uint16_t level = sent + block < command.size() ? kLevelMiddle : kLevelEnd;
      if (!Exchange(kXfrBlock, 0, level, command.subspan(sent, block), parameter, data)) return false;
      sent += block;
    } else if (parameter == kChainMoreAnswer || parameter == kChainMoreAnswerMiddle) {
      // Continuations carry no data, and their number has no bound here.
      if (!Exchange(kXfrBlock, 0, kLevelContinue, {}, parameter, data)) return false;
    } else {
      return true;
    }
  }
}

}  // namespace bench
