// A serial port on a file descriptor (termios).
//
// Every operation returns 0 on success or a positive errno-style code; a
// time-out is ETIMEDOUT, a line that hung up (the other end of a
// pseudo-terminal closed, an adapter unplugged) is EIO, an operation on a
// closed port is EBADF. Nothing throws. An opened port is non-blocking; every
// wait goes through poll() with a bound. The port may own its descriptor
// (Open) or merely view one that someone else owns (View), which is how the
// bridge works on the card handle a caller gives back to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform {

inline constexpr int kInvalidDescriptor = -1;
// Bound on writing one whole frame.
inline constexpr int kWriteTimeoutMs = 5000;
// How long ReadExact waits for bytes that are not queued yet. Callers first
// wait with WaitForQueued, so this only covers a byte still in flight.
inline constexpr int kReadGraceMs = 100;
// Pause between counts once some, but not all, of the awaited bytes are
// queued, where the terminal cannot hold poll() until the whole count is there
// (a count above 255, or a line discipline that ignores VMIN): then poll()
// cannot wait for "more" while anything is readable, and a shorter pause would
// only spin. At 38400 bit/s about four bytes arrive per millisecond, so a
// waiter wakes a few hundred times for the longest answer, and it costs at
// most this long after the last byte lands. The bridge counts
// its poll limit in the same 1 ms steps.
inline constexpr int kPartialArrivalPauseMs = 1;

// The most bytes WaitForQueued can wait for in one poll() (the terminal's
// VMIN holds at most 255): a caller waiting for a longer answer waits for it
// in pieces of at most this many, reading each, so that its last wait ends
// when the last byte lands rather than up to a pause later.
inline constexpr std::size_t kMaxWholeArrival = 255;

class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort();
  SerialPort(SerialPort&& other) noexcept;
  SerialPort& operator=(SerialPort&& other) noexcept;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens `path` for reading and writing, exclusively (TIOCEXCL), without
  // becoming the controlling terminal, and puts the line in raw mode
  // (cfmakeraw, receiver on, modem lines ignored). A descriptor below 3 is
  // moved up so that it is never 0, 1 or 2. ENOTTY when `path` is not a
  // terminal; `out` is left as it was on any failure.
  static int Open(const std::string& path, SerialPort& out);
  // A non-owning view of a descriptor opened elsewhere.
  static SerialPort View(int descriptor);

  int descriptor() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // Gives up ownership without closing; returns the descriptor.
  int Release();

  // Sets input and output speed (a standard rate: 4800, 9600, 19200, 38400,
  // 57600, 115200 ...) and 8 data bits; parity, stop bits and flow control
  // stay as the port had them. EINVAL for a rate termios does not know.
  int SetSpeed(std::uint32_t bitsPerSecond);
  // The speed the line is set to now, 0 when it cannot be read.
  std::uint32_t Speed() const;
  // Discards what is queued in both directions.
  int Purge();
  // Number of bytes queued for reading.
  int QueuedInput(std::size_t& count) const;
  // Writes the whole frame, waiting with poll() for room, within timeoutMs
  // (ETIMEDOUT, with part of the frame possibly sent). Partial writes and
  // interrupted calls are resumed.
  int WriteAll(std::span<const std::uint8_t> bytes, int timeoutMs = kWriteTimeoutMs);
  // Waits with poll() until at least `count` bytes are queued or timeoutMs
  // passes (ETIMEDOUT). A limit of 0 checks once without waiting. EIO as soon
  // as the line hangs up with fewer bytes queued.
  //
  // For a count of 1 to 255 this sets the terminal's VMIN to the count (and
  // VTIME to 0), and the setting stays: in raw mode the line discipline then
  // reports the port readable only once that many bytes are queued, so one
  // poll() covers the whole wait. Reads here never block (the port is
  // non-blocking), so VMIN changes nothing else for this port; ReadExact sets
  // it again for its own count. A blocking reader of the same terminal
  // through another descriptor would wait for VMIN bytes.
  int WaitForQueued(std::size_t count, int timeoutMs) const;
  // Reads exactly bytes.size() bytes that are already queued (or arrive within
  // kReadGraceMs); ETIMEDOUT if fewer arrive, and then the bytes that did
  // arrive are consumed. Sets VMIN like WaitForQueued when it has to wait.
  int ReadExact(std::span<std::uint8_t> bytes);
  // Closes an owned descriptor; a view only forgets it.
  void Close();

 private:
  SerialPort(int fd, bool owns) : fd_(fd), owns_(owns) {}
  int fd_ = kInvalidDescriptor;
  bool owns_ = false;
};

// Translates a bit rate to the termios speed constant; 0 when unknown.
unsigned SpeedConstant(std::uint32_t bitsPerSecond);
// Translates a termios speed constant to a bit rate; 0 when unknown.
std::uint32_t SpeedFromConstant(unsigned speedConstant);

}  // namespace platform
