/*
 * Builds host request frames and drives a terminal device as a raw serial line to send them and
 * read answers. A request is a ten-byte header, then the data, then an XOR checksum. The header
 * holds the type, a 32-bit little-endian data length, a zero slot byte, a sequence number and
 * three message bytes. Xfr and Escape fill that header with their own type and parameter layout.
 * RawClient opens the device non-blocking, makes it raw at the chosen speed and flushes it. Send
 * and ReadBytes wait with poll under deadlines, and ReadAnswer reads the header first, then the
 * data and checksum its length asks for.
 */
#include "tests/emulator/raw_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace emulator_test {

namespace {
using Clock = std::chrono::steady_clock;
// Caps the length ReadAnswer accepts, so a garbled header cannot make it wait for a huge frame.
constexpr std::size_t kMaxAnswerData = 4096;

// Any rate not listed here, including the default 38400, maps to B38400.
speed_t SpeedConstant(unsigned speed) {
  switch (speed) {
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 57600:
      return B57600;
    default:
      return B38400;
  }
}
}  // namespace

// A frame followed by its own checksum XORs to 0, which AnswerFrame::checksumOk relies on.
std::uint8_t Xor(std::span<const std::uint8_t> bytes) {
  std::uint8_t x = 0;
  for (auto b : bytes) x ^= b;
  return x;
}

Bytes Request(std::uint8_t type, std::uint8_t seq, std::uint8_t b7, std::uint8_t b8, std::uint8_t b9,
              std::span<const std::uint8_t> data) {
  const std::size_t n = data.size();
  // The length goes low byte first, so 300 data bytes give 2C 01 00 00.
  Bytes frame = {type,
                 static_cast<std::uint8_t>(n & 0xFF),
                 static_cast<std::uint8_t>((n >> 8) & 0xFF),
                 static_cast<std::uint8_t>((n >> 16) & 0xFF),
                 static_cast<std::uint8_t>((n >> 24) & 0xFF),
                 0,
                 seq,
                 b7,
                 b8,
                 b9};
  frame.insert(frame.end(), data.begin(), data.end());
  // The checksum covers the header and the data, so it must be appended after both.
  frame.push_back(Xor(frame));
  return frame;
}

Bytes Xfr(std::uint8_t seq, std::uint16_t level, std::span<const std::uint8_t> data) {
  // The level goes low byte in b8 and high byte in b9; b7 stays 0.
  return Request(0x6F, seq, 0, static_cast<std::uint8_t>(level & 0xFF), static_cast<std::uint8_t>(level >> 8), data);
}

Bytes Escape(std::uint8_t seq, std::uint8_t code, std::uint16_t value, std::uint16_t index, std::uint16_t length,
             std::span<const std::uint8_t> data) {
  // The eight-byte setup (0x40, the code, then value, index and length each little-endian) comes
  // before the data. The request's length field therefore counts it too.
  Bytes body = {0x40,
                code,
                static_cast<std::uint8_t>(value & 0xFF),
                static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(index & 0xFF),
                static_cast<std::uint8_t>(index >> 8),
                static_cast<std::uint8_t>(length & 0xFF),
                static_cast<std::uint8_t>(length >> 8)};
  body.insert(body.end(), data.begin(), data.end());
  return Request(0x6B, seq, 0, 0, 0, body);
}

RawClient::RawClient(const std::string& path, unsigned speed) {
  // Non-blocking I/O makes read and write return at once, and poll does the waiting. On failure
  // fd_ stays negative and ok() reports false.
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return;
  SetSpeed(speed);
  Purge();
}

RawClient::~RawClient() {
  Close();
}

// Setting fd_ to -1 makes a second Close, or the destructor after Close, do nothing.
void RawClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void RawClient::SetSpeed(unsigned speed) {
  termios t{};
  // When the descriptor is not a terminal, tcgetattr fails and the settings are left alone.
  // Otherwise cfmakeraw turns off echo, line editing and byte translation, so frames pass
  // unchanged.
  if (tcgetattr(fd_, &t) != 0) return;
  cfmakeraw(&t);
  cfsetispeed(&t, SpeedConstant(speed));
  cfsetospeed(&t, SpeedConstant(speed));
  tcsetattr(fd_, TCSANOW, &t);
}

void RawClient::Purge() {
  tcflush(fd_, TCIOFLUSH);
}

// Writes until every byte is out or kAnswerTimeout passes. On EAGAIN or EINTR it waits up to 10 ms
// for room. On any other error it returns quietly, so the caller only sees a missing answer.
void RawClient::Send(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  const auto deadline = Clock::now() + kAnswerTimeout;
  while (done < bytes.size() && Clock::now() < deadline) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    pollfd p{fd_, POLLOUT, 0};
    ::poll(&p, 1, 10);
  }
}

// Each read asks for at most 512 bytes and never more than are still wanted, so bytes of a
// following frame stay unread. End of file or a hard error stops early.
Bytes RawClient::ReadBytes(std::size_t count, std::chrono::milliseconds timeout) {
  Bytes out;
  const auto deadline = Clock::now() + timeout;
  while (out.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    // A poll that times out or is interrupted loops back, and the deadline check above ends the
    // loop.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    std::uint8_t buffer[512];
    const std::size_t want = std::min(sizeof buffer, count - out.size());
    const ssize_t n = ::read(fd_, buffer, want);
    if (n > 0) out.insert(out.end(), buffer, buffer + n);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
  }
  return out;
}

// The data and checksum must arrive within what is left of the same timeout, given at least 1 ms
// so a header that arrived just at the deadline still gets one try. The checksum is not checked
// here.
std::optional<AnswerFrame> RawClient::ReadAnswer(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  Bytes header = ReadBytes(10, timeout);
  if (header.size() < 10) return std::nullopt;
  const std::uint32_t length =
      header[1] | (header[2] << 8) | (header[3] << 16) | (static_cast<std::uint32_t>(header[4]) << 24);
  // An oversized length returns at once, leaving that frame's remaining bytes unread on the line.
  if (length > kMaxAnswerData) return std::nullopt;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  Bytes rest = ReadBytes(length + 1, std::max(left, std::chrono::milliseconds(1)));
  if (rest.size() < length + 1) return std::nullopt;
  header.insert(header.end(), rest.begin(), rest.end());
  return AnswerFrame{header};
}

std::optional<AnswerFrame> RawClient::Exchange(std::span<const std::uint8_t> request,
                                               std::chrono::milliseconds timeout) {
  Send(request);
  return ReadAnswer(timeout);
}

// Asks for 65536 bytes, so it normally reads until the window ends.
Bytes RawClient::Drain(std::chrono::milliseconds window) {
  return ReadBytes(1 << 16, window);
}

}  // namespace emulator_test
