/*
 * Tests SerialPort against a pseudo-terminal: the port opens the slave path, and the test plays
 * the device through the master end. Each fixture test gets a fresh terminal and an open port, and
 * SetUp stops the test when either is missing. Checks read the line settings from the master side
 * and measure elapsed time with a steady clock, with kSlack as the upper margin. Thread CPU time
 * shows whether a wait slept or spun. Suites with "Threads" in their name run the device on a
 * second thread.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

#include "tests/platform/pseudo_terminal.h"

namespace platform {
namespace {

using std::chrono::milliseconds;
using testing::PseudoTerminal;
using Clock = std::chrono::steady_clock;

// Generous ceiling for "returned promptly" on a loaded two-core machine.
constexpr milliseconds kSlack{1000};

milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// CPU time used by this thread alone, so a busy loop shows even when wall-clock time looks right.
// For example, 1 s and 250000000 ns give 1250 ms.
milliseconds ThreadCpuTime() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return milliseconds(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(terminal_.ok()) << "no pseudo-terminal";
    // Open reports success as 0 and failure as an errno code, as the failure cases below expect.
    ASSERT_EQ(SerialPort::Open(terminal_.slavePath(), port_), 0);
  }

  std::vector<std::uint8_t> ReadFromPort(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    // ReadExact fills the whole vector or returns an error code.
    EXPECT_EQ(port_.ReadExact(bytes), 0);
    return bytes;
  }

  PseudoTerminal terminal_;
  SerialPort port_;
};

// The master end must see raw mode: no line editing, echo or signal keys, no input translation or
// stripping, no output processing, 8-bit characters, the receiver on and modem control lines
// ignored. The descriptor must also be exclusive, close-on-exec, non-blocking and above 0 to 2.
TEST_F(SerialPortTest, OpensRawExclusiveNonBlockingAboveStandardStreams) {
  EXPECT_TRUE(port_.IsOpen());
  EXPECT_GE(port_.descriptor(), 3);

  int exclusive = 0;
  ASSERT_EQ(::ioctl(port_.descriptor(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);
  EXPECT_TRUE(::fcntl(port_.descriptor(), F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(port_.descriptor(), F_GETFL) & O_NONBLOCK);

  const termios settings = terminal_.Settings();
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(settings.c_iflag & (IXON | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
  EXPECT_EQ(settings.c_oflag & OPOST, 0u);
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(settings.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
}

TEST(SerialPortOpen, MovesADescriptorBelowThreeUp) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  // Free descriptor 0 so that open() hands it out, then put stdin back.
  const int savedStdin = ::dup(0);
  ASSERT_GE(savedStdin, 0);
  ::close(0);
  SerialPort port;
  const int result = SerialPort::Open(terminal.slavePath(), port);
  // Descriptor 0 being invalid after Open shows that the low descriptor Open got was closed once
  // the port moved higher.
  const bool lowDescriptorClosed = ::fcntl(0, F_GETFD) < 0;
  ::dup2(savedStdin, 0);
  ::close(savedStdin);

  // The checks come after stdin is restored, so a failed assertion cannot leave descriptor 0
  // closed for later tests.
  ASSERT_EQ(result, 0);
  EXPECT_GE(port.descriptor(), 3);
  EXPECT_TRUE(lowDescriptorClosed);
}

TEST(SerialPortOpen, FailuresComeBackAsCodesAndLeaveTheTargetAlone) {
  const struct {
    const char* path;
    int code;
  } cases[] = {
      {"/nonexistent/ttyS99", ENOENT},
      {"/dev/null", ENOTTY},
      {"/", EISDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // View wraps descriptor 42 without opening anything. After each failed Open the port still
    // holds 42, so a failure does not overwrite the target.
    SerialPort port = SerialPort::View(42);
    EXPECT_EQ(SerialPort::Open(c.path, port), c.code);
    EXPECT_EQ(port.descriptor(), 42);
  }
}

TEST_F(SerialPortTest, SpeedIsVisibleOnTheDeviceEnd) {
  const struct {
    std::uint32_t rate;
    speed_t constant;
  } cases[] = {{4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    // The rate must appear as both the input and output speed on the device end, and Speed must
    // report it back as a plain number.
    ASSERT_EQ(port_.SetSpeed(c.rate), 0);
    const termios settings = terminal_.Settings();
    EXPECT_EQ(::cfgetospeed(&settings), c.constant);
    EXPECT_EQ(::cfgetispeed(&settings), c.constant);
    EXPECT_EQ(port_.Speed(), c.rate);
  }
}

TEST_F(SerialPortTest, SetSpeedKeepsStopBitsAndFlowControl) {
  termios before = terminal_.Settings();
  // Two stop bits and both kinds of flow control are set from the device end. SetSpeed must then
  // change only the speed and keep these bits and CS8.
  before.c_cflag |= CSTOPB | CRTSCTS;
  before.c_iflag |= IXOFF;
  ASSERT_EQ(::tcsetattr(terminal_.master(), TCSANOW, &before), 0);

  ASSERT_EQ(port_.SetSpeed(19200), 0);

  const termios after = terminal_.Settings();
  EXPECT_EQ(after.c_cflag & (CSTOPB | CRTSCTS), static_cast<tcflag_t>(CSTOPB | CRTSCTS));
  EXPECT_EQ(after.c_iflag & IXOFF, static_cast<tcflag_t>(IXOFF));
  EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B19200));
}

TEST_F(SerialPortTest, SetSpeedRefusesAnUnknownRateAndKeepsTheOldOne) {
  ASSERT_EQ(port_.SetSpeed(9600), 0);
  // A rate without a constant, 12345 or 0, gives EINVAL, and the 9600 set before stays in place.
  EXPECT_EQ(port_.SetSpeed(12345), EINVAL);
  EXPECT_EQ(port_.SetSpeed(0), EINVAL);
  EXPECT_EQ(port_.Speed(), 9600u);
}

TEST(SerialPortSpeeds, RatesAndConstantsTranslateBothWays) {
  const struct {
    std::uint32_t rate;
    unsigned constant;
  } cases[] = {{4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
               {115200, B115200}, {921600, B921600}, {12345, 0},      {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(SpeedConstant(c.rate), c.constant);
    // The reverse mapping is checked only for rates that have a constant, since 0 is not a rate.
    if (c.constant != 0) {
      EXPECT_EQ(SpeedFromConstant(c.constant), c.rate);
    }
  }
  // An unknown constant maps back to 0.
  EXPECT_EQ(SpeedFromConstant(0xFFFFu), 0u);
}

TEST_F(SerialPortTest, CountsQueuedBytesAndReadsExactlyWhatIsAsked) {
  const std::vector<std::uint8_t> sent = {0x80, 0x11, 0x13, 0x0D, 0x0A};  // XON, XOFF, CR, LF pass raw
  ASSERT_TRUE(terminal_.Send(sent));
  // WaitForQueued returns 0 once at least that many bytes are queued, here within 2000 ms.
  ASSERT_EQ(port_.WaitForQueued(sent.size(), 2000), 0);

  std::size_t queued = 0;
  ASSERT_EQ(port_.QueuedInput(queued), 0);
  EXPECT_EQ(queued, 5u);

  // ReadExact takes exactly the requested count and leaves the rest queued: 5 minus 2 leaves 3.
  EXPECT_EQ(ReadFromPort(2), std::vector<std::uint8_t>(sent.begin(), sent.begin() + 2));
  ASSERT_EQ(port_.QueuedInput(queued), 0);
  EXPECT_EQ(queued, 3u);
  EXPECT_EQ(ReadFromPort(3), std::vector<std::uint8_t>(sent.begin() + 2, sent.end()));
  ASSERT_EQ(port_.QueuedInput(queued), 0);
  EXPECT_EQ(queued, 0u);
}

// With a limit of 0 the count is checked once: enough bytes give 0, too few give ETIMEDOUT, and a
// count of 0 is always met.
TEST_F(SerialPortTest, ALimitOfZeroChecksOnce) {
  ASSERT_TRUE(terminal_.Send(std::vector<std::uint8_t>{1, 2}));
  ASSERT_EQ(port_.WaitForQueued(2, 2000), 0);
  EXPECT_EQ(port_.WaitForQueued(2, 0), 0);
  EXPECT_EQ(port_.WaitForQueued(3, 0), ETIMEDOUT);
  EXPECT_EQ(port_.WaitForQueued(0, 0), 0);
}

TEST_F(SerialPortTest, WaitTimesOutWithinItsBoundWithoutSpinning) {
  constexpr int kLimitMs = 200;
  for (const std::size_t alreadyQueued : {0u, 1u}) {
    SCOPED_TRACE(alreadyQueued);
    // Purge clears bytes left by the previous pass.
    ASSERT_EQ(port_.Purge(), 0);
    if (alreadyQueued > 0) {
      ASSERT_TRUE(terminal_.Send(std::vector<std::uint8_t>(alreadyQueued, 0x55)));
      ASSERT_EQ(port_.WaitForQueued(alreadyQueued, 2000), 0);
    }
    const auto start = Clock::now();
    const milliseconds cpuBefore = ThreadCpuTime();
    // Asks for three more bytes than ever arrive, so only the 200 ms limit can end the wait.
    EXPECT_EQ(port_.WaitForQueued(alreadyQueued + 3, kLimitMs), ETIMEDOUT);
    const milliseconds waited = Since(start);
    EXPECT_GE(waited, milliseconds(kLimitMs));
    EXPECT_LT(waited, milliseconds(kLimitMs) + kSlack);
    // Waiting with bytes partly there must pause between counts, not spin.
    EXPECT_LT(ThreadCpuTime() - cpuBefore, milliseconds(kLimitMs / 2));
  }
}

TEST_F(SerialPortTest, ReadExactTimesOutWhenTheBytesNeverCome) {
  ASSERT_TRUE(terminal_.Send(std::vector<std::uint8_t>{7}));
  ASSERT_EQ(port_.WaitForQueued(1, 2000), 0);
  std::vector<std::uint8_t> bytes(3);
  const auto start = Clock::now();
  // Only 1 of the 3 bytes ever comes, so ReadExact gives up after kReadGraceMs. The byte that did
  // come is already stored in bytes[0].
  EXPECT_EQ(port_.ReadExact(bytes), ETIMEDOUT);
  EXPECT_GE(Since(start), milliseconds(kReadGraceMs));
  EXPECT_LT(Since(start), milliseconds(kReadGraceMs) + kSlack);
  EXPECT_EQ(bytes[0], 7);
}

TEST_F(SerialPortTest, PurgeDiscardsQueuedInput) {
  ASSERT_TRUE(terminal_.Send(std::vector<std::uint8_t>(64, 0xAA)));
  ASSERT_EQ(port_.WaitForQueued(64, 2000), 0);
  ASSERT_EQ(port_.Purge(), 0);
  // Starting at 1 shows that QueuedInput really wrote the 0.
  std::size_t queued = 1;
  ASSERT_EQ(port_.QueuedInput(queued), 0);
  EXPECT_EQ(queued, 0u);
}

TEST_F(SerialPortTest, WritesAFrameTheDeviceReceivesUnchanged) {
  const std::vector<std::uint8_t> frame = {0x6F, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                                           0x00, 0x00, 0x00, 0x84, 0x00, 0x0D, 0x0A, 0x11};
  ASSERT_EQ(port_.WriteAll(frame), 0);
  EXPECT_EQ(terminal_.Receive(frame.size(), 2000), frame);
  // An empty frame writes nothing and succeeds.
  EXPECT_EQ(port_.WriteAll({}), 0);
}

TEST_F(SerialPortTest, WriteTimesOutWhenTheDeviceTakesNothing) {
  constexpr int kLimitMs = 200;
  // Nothing reads the master, so the write stalls once the buffers fill. WriteAll with a 200 ms
  // limit must then return ETIMEDOUT within the bounds.
  const std::vector<std::uint8_t> frame(1 << 20, 0x5A);  // far more than the line buffers hold
  const auto start = Clock::now();
  EXPECT_EQ(port_.WriteAll(frame, kLimitMs), ETIMEDOUT);
  EXPECT_GE(Since(start), milliseconds(kLimitMs));
  EXPECT_LT(Since(start), milliseconds(kLimitMs) + kSlack);
}

TEST_F(SerialPortTest, AHangUpEndsWaitsAtOnce) {
  // Closing the master is a hang-up for the port's side.
  terminal_.CloseMaster();
  const auto start = Clock::now();
  // The wait, the read and the write each return EIO right away, well short of the 5000 ms limit.
  EXPECT_EQ(port_.WaitForQueued(1, 5000), EIO);
  std::vector<std::uint8_t> bytes(1);
  EXPECT_EQ(port_.ReadExact(bytes), EIO);
  EXPECT_EQ(port_.WriteAll(std::vector<std::uint8_t>{1, 2, 3}), EIO);
  EXPECT_LT(Since(start), kSlack);
}

TEST(SerialPortHandle, AClosedPortAnswersEveryCallWithBadDescriptor) {
  // A default-constructed port has no descriptor. Every call returns EBADF, Speed gives 0, and
  // QueuedInput sets its output to 0.
  SerialPort port;
  std::vector<std::uint8_t> bytes(1);
  std::size_t queued = 9;
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.SetSpeed(9600), EBADF);
  EXPECT_EQ(port.Speed(), 0u);
  EXPECT_EQ(port.Purge(), EBADF);
  EXPECT_EQ(port.QueuedInput(queued), EBADF);
  EXPECT_EQ(queued, 0u);
  EXPECT_EQ(port.WriteAll(bytes), EBADF);
  EXPECT_EQ(port.WaitForQueued(1, 10), EBADF);
  EXPECT_EQ(port.ReadExact(bytes), EBADF);
}

TEST(SerialPortHandle, OwnershipViewsReleaseAndMoves) {
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ok());
  SerialPort owner;
  ASSERT_EQ(SerialPort::Open(terminal.slavePath(), owner), 0);
  const int fd = owner.descriptor();

  {
    SerialPort view = SerialPort::View(fd);
    EXPECT_EQ(view.descriptor(), fd);
    EXPECT_EQ(view.SetSpeed(9600), 0);
    // Closing a view only forgets the descriptor; the owner's descriptor stays open.
    view.Close();
    EXPECT_FALSE(view.IsOpen());
  }
  EXPECT_GE(::fcntl(fd, F_GETFD), 0) << "a view closed the descriptor";

  SerialPort moved(std::move(owner));
  // A move leaves the source closed and the new port owning the same descriptor.
  EXPECT_FALSE(owner.IsOpen());
  EXPECT_EQ(moved.descriptor(), fd);

  // Release hands the descriptor back without closing it, and the port is left closed.
  const int released = moved.Release();
  EXPECT_EQ(released, fd);
  EXPECT_FALSE(moved.IsOpen());
  EXPECT_GE(::fcntl(fd, F_GETFD), 0) << "release closed the descriptor";

  {
    SerialPort adopted;
    ASSERT_EQ(SerialPort::Open(terminal.slavePath(), adopted), 0);
    adopted = SerialPort::View(released);  // drops (closes) the port it owned
    EXPECT_EQ(adopted.descriptor(), released);
  }
  // When the adopted view goes out of scope, it does not close the released descriptor, so the
  // test closes it itself.
  EXPECT_GE(::fcntl(released, F_GETFD), 0);
  ::close(released);
}

// Tests that run a second thread (the device end) carry "Threads" in their
// suite name: they also run under the thread sanitizer.
using SerialPortThreadsTest = SerialPortTest;

TEST_F(SerialPortThreadsTest, WritesALargeFrameWhileTheDeviceDrains) {
  // 256 KiB is more than the terminal buffers, so WriteAll must keep writing as the device thread
  // drains. iota wraps modulo 256, so any lost or reordered bytes make received differ.
  std::vector<std::uint8_t> frame(256 * 1024);
  std::iota(frame.begin(), frame.end(), std::uint8_t{0});
  std::vector<std::uint8_t> received;
  std::thread device([&] { received = terminal_.Receive(frame.size(), 10000); });
  const int result = port_.WriteAll(frame);
  device.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(received.size(), frame.size());
  EXPECT_TRUE(received == frame);
}

TEST_F(SerialPortThreadsTest, WaitsForBytesThatArriveOneByOne) {
  const std::vector<std::uint8_t> sent = {1, 2, 3, 4, 5, 6, 7, 8};
  std::thread device([&] {
    for (const std::uint8_t byte : sent) {
      // Bytes come 5 ms apart, so the wait sees partial counts before all 8 are queued.
      std::this_thread::sleep_for(milliseconds(5));
      terminal_.Send(std::span<const std::uint8_t>(&byte, 1));
    }
  });
  const int result = port_.WaitForQueued(sent.size(), 5000);
  device.join();
  ASSERT_EQ(result, 0);
  EXPECT_EQ(ReadFromPort(sent.size()), sent);
}

TEST_F(SerialPortThreadsTest, ReadExactTakesLateBytesAfterAWaitForMore) {
  // A wait for more bytes than later arrive must not keep a short read from
  // seeing the bytes that do.
  ASSERT_EQ(port_.WaitForQueued(20, 0), ETIMEDOUT);
  const std::vector<std::uint8_t> sent = {0x80, 0x01, 0x02};
  std::thread device([&] {
    // The delay lets ReadExact start before any byte is queued.
    std::this_thread::sleep_for(milliseconds(20));
    terminal_.Send(sent);
  });
  std::vector<std::uint8_t> received(sent.size());
  const int result = port_.ReadExact(received);
  device.join();
  ASSERT_EQ(result, 0);
  EXPECT_EQ(received, sent);
}

}  // namespace
}  // namespace platform
