// The line itself: the speed switch, a reader that hangs up or falls silent,
// the link's own argument checks and its reads of long answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "bridge/core/link.h"
#include "bridge/core/port_setup.h"
#include "emulator_fixture.h"

namespace bridge {
namespace {

using testing::Bytes;
using testing::ElapsedMs;
using testing::EmulatorTest;

class Line : public EmulatorTest {};

// Runs every reader command once; each must return a failure code.
void ExpectEveryCommandFails(int fd, const char* why) {
  SCOPED_TRACE(why);
  std::array<std::uint8_t, 300> buffer{};
  std::uint8_t byte = 0;
  std::uint32_t length = 0;
  const std::array<std::uint8_t, kProtocolDataSize> protocolData{};
  const Bytes apdu = {0x00, 0x84, 0x00, 0x00, 0x08};
  EXPECT_NE(ReaderPowerOn(fd, 0, buffer, byte, byte), kSuccess);
  EXPECT_NE(ReaderPowerOff(fd, byte), kSuccess);
  EXPECT_NE(ReaderXfrBlock(fd, 0, apdu, buffer, length, byte), kSuccess);
  EXPECT_NE(ReaderGetParameters(fd, buffer, length, byte), kSuccess);
  EXPECT_NE(ReaderSetParameters(fd, 1, protocolData, buffer, length), kSuccess);
  EXPECT_NE(ReaderEscape(fd, Bytes{0x40, 0xA0, 0, 0, 0, 0, 9, 0}, buffer, length), kSuccess);
  EXPECT_NE(ReaderSetSpeed(fd, 3), kSuccess);
  EXPECT_NE(ReaderSetMonitor(fd, 1), kSuccess);
  EXPECT_NE(TransmitChained(fd, apdu, buffer, length), kSuccess);
}

TEST_F(Line, SpeedSwitchNeedsBothSides) {
  StartWithPoweredCard();
  std::array<std::uint8_t, 16> data{};
  std::uint32_t length = 0;
  std::uint8_t protocol = 0;

  ASSERT_EQ(ReaderSetSpeed(fd(), 1), kSuccess);
  EXPECT_EQ(reader().ReaderSpeed(), 9600u);
  // The host still runs at 38400: the line garbles.
  State().pollLimit = 100;
  EXPECT_NE(ReaderGetParameters(fd(), data, length, protocol), kSuccess);

  ASSERT_EQ(SetLineSpeed(fd(), SpeedCodeRate(1)), kSuccess);
  EXPECT_EQ(reader().HostSpeed(), 9600u);
  ASSERT_EQ(platform::SerialPort::View(fd()).Purge(), 0);
  State().pollLimit = testing::kTestPollLimitMs;
  EXPECT_EQ(ReaderGetParameters(fd(), data, length, protocol), kSuccess);

  // Back to the speed every connect starts at.
  ASSERT_EQ(ReaderSetSpeed(fd(), kStartSpeedCode), kSuccess);
  ASSERT_EQ(SetLineSpeed(fd(), kStartLineSpeed), kSuccess);
  EXPECT_EQ(reader().ReaderSpeed(), 38400u);
  EXPECT_EQ(ReaderGetParameters(fd(), data, length, protocol), kSuccess);
}

TEST_F(Line, SpeedCodesAndUnknownRates) {
  StartReader();
  EXPECT_EQ(SpeedCodeRate(0), 4800u);
  EXPECT_EQ(SpeedCodeRate(2), 19200u);
  EXPECT_EQ(SpeedCodeRate(4), 0u);
  EXPECT_EQ(SetLineSpeed(fd(), 12345), kErrorInvalidParameter);
  EXPECT_EQ(SetLineSpeed(-1, 9600), kErrorInvalidHandle);
}

TEST_F(Line, ReaderThatHangsUpGetsCodesNotHangs) {
  StartWithPoweredCard();
  State().pollLimit = 200;
  reader().HangUp();
  const long long ms = ElapsedMs([&] { ExpectEveryCommandFails(fd(), "hung up"); });
  // Nine commands, each at most three waits of the poll limit.
  EXPECT_LT(ms, 9 * 3 * 200 + 3000);
}

TEST_F(Line, ReaderThatFallsSilentTimesOutWithinTheBound) {
  StartWithPoweredCard();
  State().pollLimit = 50;
  reader().DropNextAnswer(1000);
  Result result = kSuccess;
  std::uint8_t status = 0;
  const long long ms = ElapsedMs([&] { result = ReaderPowerOff(fd(), status); });
  EXPECT_EQ(result, kErrorTimeout);
  EXPECT_GE(ms, 3 * 50 - 5);
  EXPECT_LT(ms, 3 * 50 + 2000);
  ExpectEveryCommandFails(fd(), "silent");
}

TEST_F(Line, OpeningPortsThatDoNotExist) {
  testing::SettingsFolder folder;
  folder.Write("[PORTS]\nCOM2=/dev/does-not-exist\n");
  platform::SerialPort port;
  EXPECT_EQ(OpenReaderPort(2, port), SCARD_F_INTERNAL_ERROR);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(OpenReaderPort(0, port), SCARD_F_INTERNAL_ERROR);
  EXPECT_EQ(ConfigureReaderPort(-1), SCARD_F_INTERNAL_ERROR);
}

TEST(Link, ArgumentChecksComeFirst) {
  std::array<std::uint8_t, 4> bytes{};
  EXPECT_EQ(link::WriteFrame(-1, bytes), kErrorInvalidHandle);
  EXPECT_EQ(link::WriteFrame(1000, {}), kErrorInvalidParameter);
  EXPECT_EQ(link::ReadExact(State(), -1, bytes), kErrorInvalidHandle);
  EXPECT_EQ(link::ReadExact(State(), 1000, {}), kErrorBadCommand);
  State().pollLimit = 0;
  EXPECT_EQ(link::AnswerWaitMs(State()), 1);
  State().pollLimit = 0xFFFFFFFF;
  EXPECT_GT(link::AnswerWaitMs(State()), 0);
}

// The far end of a pseudo-terminal as a line the test writes to, the
// terminal end opened as the bridge opens its port.
class PtyPair {
 public:
  PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
      return;
    }
    platform::SerialPort::Open(name, port_);
  }
  ~PtyPair() {
    if (master_ >= 0) ::close(master_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  bool ok() const { return master_ >= 0 && port_.IsOpen(); }
  int port() const { return port_.descriptor(); }
  void Write(std::span<const std::uint8_t> bytes) const {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

 private:
  int master_ = -1;
  platform::SerialPort port_;
};

// Reads longer than one wait can count (a 256-byte answer block and its
// checksum) arrive in parts, one of them across the 255-byte mark; every byte
// comes out once and in order, and the bytes that never come time out.
TEST(Link, LongReadsAreTakenWholeAsTheyArrive) {
  struct Case {
    const char* name;
    std::vector<std::size_t> parts;  // written one after the other, 20 ms apart
    std::size_t wanted;
    Result result;
  };
  const Case cases[] = {
      {"at once", {600}, 600, kSuccess},
      {"across the mark", {100, 200, 57}, 357, kSuccess},
      {"the mark exactly", {255, 1}, 256, kSuccess},
      {"one byte short", {200, 100}, 301, kErrorTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyPair line;
    ASSERT_TRUE(line.ok());
    Bytes sent;
    for (std::size_t part : c.parts) {
      for (std::size_t i = 0; i < part; ++i) sent.push_back(static_cast<std::uint8_t>(sent.size() * 7 + 1));
    }
    std::thread writer([&] {
      std::size_t at = 0;
      for (std::size_t part : c.parts) {
        line.Write(std::span(sent).subspan(at, part));
        at += part;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    Channel channel;
    channel.pollLimit = 1000;
    Bytes received(c.wanted);
    Result result = kSuccess;
    const long long took = ElapsedMs([&] { result = link::ReadExact(channel, line.port(), received); });
    writer.join();
    EXPECT_EQ(result, c.result);
    if (c.result == kSuccess) {
      EXPECT_EQ(received, sent);
    } else {
      EXPECT_LT(took, 1000 + 500) << "the pieces share one limit";
    }
  }
}

}  // namespace
}  // namespace bridge
