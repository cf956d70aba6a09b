#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Descriptors 0, 1 and 2 belong to the standard streams; a port that landed
// there would be written to by anything that prints, and a card handle of 0
// means "none" to every caller.
constexpr int kLowestPortDescriptor = 3;

struct SpeedEntry {
  std::uint32_t bitsPerSecond;
  speed_t constant;
};

constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// Milliseconds left until `deadline`, never negative, rounded up so that a
// wait never ends just short of its limit.
int RemainingMs(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// The most bytes the terminal's VMIN can wait for.
constexpr std::size_t kMaxArrivalThreshold = kMaxWholeArrival;

// The pause after a wake short of the count: it starts at kFirstPartialPause
// (on a pseudo-terminal or a fast line the rest of a burst is there by then)
// and doubles up to kPartialArrivalPauseMs, but never exceeds the time the
// missing bytes take on a line of `bitsPerSecond` (10 bits a byte), so that a
// waiter on a slow line wakes about when the last awaited byte lands instead
// of up to a whole pause after it.
constexpr auto kFirstPartialPause = std::chrono::microseconds(50);
constexpr std::int64_t kBitsPerByte = 10;
constexpr std::int64_t kMicrosecondsPerSecond = 1000000;
Clock::duration PartialArrivalPause(Clock::duration step, std::size_t missing, std::uint32_t bitsPerSecond,
                                    int remainingMs) {
  Clock::duration pause = std::min<Clock::duration>(step, std::chrono::milliseconds(remainingMs));
  if (bitsPerSecond != 0) {
    pause = std::min<Clock::duration>(
        pause, std::chrono::microseconds(static_cast<std::int64_t>(missing) * kBitsPerByte * kMicrosecondsPerSecond /
                                         static_cast<std::int64_t>(bitsPerSecond)));
  }
  return std::max<Clock::duration>(pause, kFirstPartialPause);
}

// A poll() result that says the line is gone: nothing more will arrive or
// leave, so waiting on would only burn the rest of the limit.
int HangUpCode(short revents) {
  if (revents & POLLNVAL) return EBADF;
  if (revents & (POLLHUP | POLLERR)) return EIO;
  return 0;
}

// Waits until the descriptor is ready for `events` or `timeoutMs` passes.
// Returns 0 when ready, ETIMEDOUT, or the error that poll() or the line gave.
int PollFor(int fd, short events, int timeoutMs) {
  pollfd entry{fd, events, 0};
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const int ready = ::poll(&entry, 1, RemainingMs(deadline));
    if (ready > 0) {
      if (entry.revents & events) return 0;
      const int code = HangUpCode(entry.revents);
      return code != 0 ? code : EIO;
    }
    if (ready == 0) return ETIMEDOUT;
    if (errno != EINTR) return errno;
    if (RemainingMs(deadline) == 0) return ETIMEDOUT;
  }
}

// Asks the terminal's line discipline to report "readable" only once `count`
// bytes are queued: in raw mode with VTIME 0, poll() on a terminal waits for
// VMIN bytes. Then a waiter wakes once, when the last awaited byte lands,
// instead of counting a frame in as its bytes trickle in. VMIN holds at most
// 255; reads on the port never block, so VMIN changes nothing else. Says
// whether poll() will now wait for the whole count.
bool ArmMinimumArrival(int fd, std::size_t count) {
  if (count == 0 || count > kMaxArrivalThreshold) return false;
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) return false;
  const auto wanted = static_cast<cc_t>(count);
  if (settings.c_cc[VMIN] == wanted && settings.c_cc[VTIME] == 0) return true;
  settings.c_cc[VMIN] = wanted;
  settings.c_cc[VTIME] = 0;
  return ::tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace

unsigned SpeedConstant(std::uint32_t bitsPerSecond) {
  for (const SpeedEntry& entry : kSpeeds) {
    if (entry.bitsPerSecond == bitsPerSecond) return entry.constant;
  }
  return 0;
}

std::uint32_t SpeedFromConstant(unsigned speedConstant) {
  for (const SpeedEntry& entry : kSpeeds) {
    if (entry.constant == speedConstant) return entry.bitsPerSecond;
  }
  return 0;
}

SerialPort::~SerialPort() {
  Close();
}

SerialPort::SerialPort(SerialPort&& other) noexcept
    : fd_(std::exchange(other.fd_, kInvalidDescriptor)), owns_(std::exchange(other.owns_, false)) {}

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, kInvalidDescriptor);
    owns_ = std::exchange(other.owns_, false);
  }
  return *this;
}

int SerialPort::Open(const std::string& path, SerialPort& out) {
  // Non-blocking: opening must not wait for a carrier, and writes must never
  // block past their bound; every wait goes through poll() instead.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  SerialPort port(fd, true);

  if (fd < kLowestPortDescriptor) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kLowestPortDescriptor);
    if (moved < 0) return errno;
    port = SerialPort(moved, true);  // closes the low descriptor
  }

  if (::ioctl(port.fd_, TIOCEXCL) != 0) return errno;

  termios settings{};
  if (::tcgetattr(port.fd_, &settings) != 0) return errno;
  // Raw bytes both ways: no echo, no line editing, no signal characters, no
  // CR/LF translation and no XON/XOFF, which would swallow frame bytes 0x11
  // and 0x13. The receiver is switched on and modem lines are ignored, so a
  // reader without carrier detect still talks.
  ::cfmakeraw(&settings);
  settings.c_cflag |= CREAD | CLOCAL;
  if (::tcsetattr(port.fd_, TCSANOW, &settings) != 0) return errno;

  out = std::move(port);
  return 0;
}

SerialPort SerialPort::View(int descriptor) {
  return SerialPort(descriptor, false);
}

int SerialPort::Release() {
  owns_ = false;
  return std::exchange(fd_, kInvalidDescriptor);
}

void SerialPort::Close() {
  if (fd_ >= 0 && owns_) ::close(fd_);
  fd_ = kInvalidDescriptor;
  owns_ = false;
}

int SerialPort::SetSpeed(std::uint32_t bitsPerSecond) {
  if (fd_ < 0) return EBADF;
  const unsigned constant = SpeedConstant(bitsPerSecond);
  if (constant == 0) return EINVAL;
  termios settings{};
  if (::tcgetattr(fd_, &settings) != 0) return errno;
  if (::cfsetispeed(&settings, constant) != 0 || ::cfsetospeed(&settings, constant) != 0) return errno;
  // Only the data bits change with the speed; parity, stop bits and flow
  // control stay as they are.
  settings.c_cflag = (settings.c_cflag & ~CSIZE) | CS8;
  if (::tcsetattr(fd_, TCSANOW, &settings) != 0) return errno;
  return 0;
}

std::uint32_t SerialPort::Speed() const {
  if (fd_ < 0) return 0;
  termios settings{};
  if (::tcgetattr(fd_, &settings) != 0) return 0;
  return SpeedFromConstant(::cfgetospeed(&settings));
}

int SerialPort::Purge() {
  if (fd_ < 0) return EBADF;
  return ::tcflush(fd_, TCIOFLUSH) == 0 ? 0 : errno;
}

int SerialPort::QueuedInput(std::size_t& count) const {
  count = 0;
  if (fd_ < 0) return EBADF;
  int queued = 0;
  if (::ioctl(fd_, TIOCINQ, &queued) != 0) return errno;
  count = queued > 0 ? static_cast<std::size_t>(queued) : 0;
  return 0;
}

int SerialPort::WriteAll(std::span<const std::uint8_t> bytes, int timeoutMs) {
  if (fd_ < 0) return EBADF;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(written));
      continue;
    }
    // A line that takes nothing without saying why would be asked again and
    // again while poll() calls it writable.
    if (written == 0) return EIO;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    // The output queue is full: wait for room, within what is left of the bound.
    const int remaining = RemainingMs(deadline);
    if (remaining == 0) return ETIMEDOUT;
    if (const int code = PollFor(fd_, POLLOUT, remaining); code != 0) return code;
  }
  return 0;
}

int SerialPort::WaitForQueued(std::size_t count, int timeoutMs) const {
  if (fd_ < 0) return EBADF;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
  // Where the line discipline can hold poll() until the whole count is
  // queued, one poll() does. Otherwise poll() reports "readable" as soon as
  // one byte is queued and would return at once on every call: after a wake
  // that did not reach the count, poll only to learn of a hang-up and pause
  // briefly before counting again (see kPartialArrivalPauseMs).
  bool wholeCountWakes = ArmMinimumArrival(fd_, count);
  bool wokeShort = false;
  const std::uint32_t lineSpeed = Speed();
  Clock::duration pauseStep = kFirstPartialPause;
  for (;;) {
    std::size_t queued = 0;
    if (const int code = QueuedInput(queued); code != 0) return code;
    if (queued >= count) return 0;
    const int remaining = RemainingMs(deadline);
    if (remaining == 0) return ETIMEDOUT;
    // A wake short of the count means the discipline does not hold poll()
    // after all: count in by pauses from here on.
    if (wokeShort) wholeCountWakes = false;

    const bool pause = !wholeCountWakes && (wokeShort || queued > 0);
    pollfd entry{fd_, POLLIN, 0};
    const int ready = ::poll(&entry, 1, pause ? 0 : remaining);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (ready > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      // What is queued now is all there will ever be; the last bytes may
      // have landed just before the hang-up, so count once more.
      if (QueuedInput(queued) == 0 && queued >= count) return 0;
      return HangUpCode(entry.revents);
    }
    if (pause) {
      std::this_thread::sleep_for(PartialArrivalPause(pauseStep, count - queued, lineSpeed, remaining));
      pauseStep = std::min<Clock::duration>(pauseStep * 2, std::chrono::milliseconds(kPartialArrivalPauseMs));
    }
    wokeShort = ready > 0;
  }
}

int SerialPort::ReadExact(std::span<std::uint8_t> bytes) {
  if (fd_ < 0) return EBADF;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kReadGraceMs);
  while (!bytes.empty()) {
    const ssize_t got = ::read(fd_, bytes.data(), bytes.size());
    if (got > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(got));
      continue;
    }
    if (got == 0) return EIO;  // end of file: the other side hung up
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    const int remaining = RemainingMs(deadline);
    if (remaining == 0) return ETIMEDOUT;
    // A threshold left by an earlier wait for more bytes would keep poll()
    // from reporting the few still missing here.
    ArmMinimumArrival(fd_, bytes.size());
    if (const int code = PollFor(fd_, POLLIN, remaining); code != 0) return code;
  }
  return 0;
}

}  // namespace platform
