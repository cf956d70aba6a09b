// Notifications, the speed switch and garbling, faults on demand, bad input.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <thread>

#include "tests/emulator/emulator_fixture.h"

namespace emulator_test {
namespace {

constexpr std::uint8_t kEscape = 0x6B;
// The escape request code that turns notifications on with value 1 and off with value 0.
constexpr std::uint8_t kMonitorRequest = 0x54;
// The quiet time passed to Drain when a test expects the line to stay silent.
constexpr auto kQuiet = 300ms;

// Builds the 13-byte notification for one slot state: 0x02 after a removal and 0x03 after an
// insertion in these tests. The last byte is the XOR of the 12 before it.
Bytes Envelope(std::uint8_t state) {
  Bytes e = {0x85, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x50, state};
  e.push_back(Xor(e));
  return e;
}

TEST_F(EmulatorTest, MonitorRequestTurnsNotificationsOnAndOff) {
  Start();
  auto a = Ask(Escape(1, kMonitorRequest, 1, 0, 0));
  EXPECT_EQ(a.type(), kEscapeAnswer);
  // Neither of the two top status bits is set.
  EXPECT_EQ(a.status() & 0xC0, 0);
  EXPECT_EQ(a.length(), 0u);
  EXPECT_TRUE(reader_->MonitorOn());

  reader_->RemoveCard();
  EXPECT_EQ(client_->ReadBytes(13), Envelope(0x02));
  reader_->InsertCard();
  EXPECT_EQ(client_->ReadBytes(13), Envelope(0x03));
  // Choosing a card sends a removal followed by an insertion, so two envelopes arrive back to
  // back.
  reader_->SelectCard(emulator::CardKind::kProcessorT0);
  EXPECT_EQ(client_->ReadBytes(26), [] {
    Bytes both = Envelope(0x02);
    const Bytes in = Envelope(0x03);
    both.insert(both.end(), in.begin(), in.end());
    return both;
  }());

  a = Ask(Escape(2, kMonitorRequest, 0, 0, 0));
  EXPECT_FALSE(reader_->MonitorOn());
  reader_->RemoveCard();
  reader_->InsertCard();
  // With monitoring off, neither change puts any bytes on the line.
  EXPECT_TRUE(client_->Drain(kQuiet).empty()) << "no notification with monitoring off";
}

TEST_F(EmulatorTest, NotificationsWaitUntilTheAnswerIsOut) {
  emulator::Options o;
  o.monitor = true;
  Start(o);
  // The delay holds back the power-on answer long enough for the removal to happen while it is
  // pending.
  reader_->DelayNextAnswer(300ms);
  const Bytes request = Request(kPowerOn, 5);
  client_->Send(request);
  // Waiting until the reader has the request makes sure the removal comes after it.
  ASSERT_TRUE(reader_->WaitForFrames(1, 2000ms));
  reader_->RemoveCard();  // while the answer is being delayed
  const auto answer = client_->ReadAnswer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type(), kDataBlock);
  EXPECT_EQ(answer->seq(), 5);
  EXPECT_TRUE(answer->checksumOk());
  // The notification follows the whole answer instead of being spliced into it.
  EXPECT_EQ(client_->ReadBytes(13), Envelope(0x02));
}

TEST_F(EmulatorTest, SetSpeedAnswersAtTheOldSpeedThenSwitches) {
  Start();
  EXPECT_EQ(reader_->ReaderSpeed(), 38400u);
  EXPECT_EQ(reader_->HostSpeed(), 38400u);
  // Speed code 1 selects 9600 bit/s. The answer itself still goes out at 38400, so the host can
  // read it.
  auto a = Ask(Request(kSetSpeed, 1, 1));
  EXPECT_EQ(a.type(), kSpeedChanged);
  EXPECT_EQ(a.seq(), 1);
  EXPECT_EQ(a.status() & 0xC0, 0);
  EXPECT_EQ(a.length(), 0u);
  EXPECT_EQ(reader_->ReaderSpeed(), 9600u);

  // Host still at 38400: the reader hears noise and answers nothing.
  const auto framesBefore = reader_->FramesReceived();
  client_->Send(Request(kPowerOn, 2));
  EXPECT_TRUE(client_->Drain(kQuiet).empty());
  EXPECT_EQ(reader_->FramesReceived(), framesBefore);
  // The bytes the reader did hear were dropped as bad frames.
  EXPECT_GT(reader_->FramesDropped(), 0u);

  client_->SetSpeed(9600);
  EXPECT_EQ(reader_->HostSpeed(), 9600u);
  a = Ask(Request(kPowerOn, 3));
  EXPECT_EQ(a.seq(), 3);
  EXPECT_EQ(a.status(), kActive);

  // Back to 38400 through the card command library's request.
  a = Ask(Escape(4, 0xA8, 3, 0, 0));
  EXPECT_EQ(a.data(), Bytes{0x00});
  EXPECT_EQ(reader_->ReaderSpeed(), 38400u);
  // The host follows only after the answer, which still went out at 9600.
  client_->SetSpeed(38400);
  EXPECT_EQ(Ask(Request(kPowerOn, 5)).status(), kActive);
}

TEST_F(EmulatorTest, WhatTheReaderSendsIsGarbledWhileSpeedsDiffer) {
  emulator::Options o;
  o.monitor = true;
  Start(o);
  // The host moves to 19200 while the reader stays at 38400, so the reader's bytes reach the host
  // altered.
  client_->SetSpeed(19200);
  reader_->RemoveCard();
  const Bytes heard = client_->ReadBytes(13);
  ASSERT_EQ(heard.size(), 13u);
  EXPECT_NE(heard, Envelope(0x02));
  // Not even the frame's first byte survives.
  EXPECT_NE(heard[0], 0x85);
}

TEST_F(EmulatorTest, DropDelayAndResend) {
  Start();
  // The next two answers are swallowed: the reader still takes each request but sends nothing
  // back.
  reader_->DropNextAnswer(2);
  const Bytes request = Request(kPowerOn, 7);
  client_->Send(request);
  EXPECT_TRUE(client_->Drain(kQuiet).empty());
  client_->Send(request);  // a host resending with the same sequence number
  EXPECT_TRUE(client_->Drain(kQuiet).empty());
  // The third sending of the same request gets its answer.
  const auto a = Ask(request);
  EXPECT_EQ(a.seq(), 7);
  EXPECT_EQ(a.status(), kActive);
  const auto sent = reader_->RecentRequests();
  ASSERT_EQ(sent.size(), 3u);
  // All three arrivals are recorded, each with sequence number 7 at index 6 of the frame.
  for (const auto& frame : sent) EXPECT_EQ(frame[6], 7);

  reader_->DelayNextAnswer(400ms);
  client_->Send(Request(kPowerOff, 8));
  // 150 ms is well under the 400 ms delay, so the line must still be silent.
  EXPECT_TRUE(client_->Drain(150ms).empty()) << "nothing before the delay ran out";
  const auto late = client_->ReadAnswer();
  ASSERT_TRUE(late);
  EXPECT_EQ(late->seq(), 8);
}

TEST_F(EmulatorTest, MalformedAnswersOnDemand) {
  Start();
  const auto good = Ask(Request(kPowerOn, 1));

  // Only the checksum is spoiled; the sequence number and data match a sound answer.
  reader_->CorruptNextChecksum();
  auto a = client_->Exchange(Request(kPowerOn, 2));
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->checksumOk());
  EXPECT_EQ(a->seq(), 2);
  EXPECT_EQ(a->data(), good.data());

  // The answer to request 3 carries the previous sequence number, 2, with a valid checksum.
  reader_->AnswerWithOldSequence();
  a = client_->Exchange(Request(kPowerOn, 3));
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->checksumOk());
  EXPECT_EQ(a->seq(), 2);

  // The answer has a slot-status type where a data block is expected.
  reader_->AnswerWithWrongType();
  a = client_->Exchange(Request(kPowerOn, 4));
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->checksumOk());
  EXPECT_EQ(a->type(), kSlotStatus);

  // One short: the frame keeps its full size, its length field says one byte less, and the
  // checksum is computed over the bytes as sent.
  reader_->AnswerWithWrongLength(-1);
  client_->Send(Request(kPowerOn, 5));
  const Bytes raw = client_->Drain(kQuiet);
  ASSERT_EQ(raw.size(), good.raw.size());
  EXPECT_EQ(Xor(raw), 0) << "the checksum fits the bytes as sent";
  EXPECT_EQ(raw[1], good.raw[1] - 1) << "but the length field is one short";

  reader_->AnswerWithWrongLength(+1);
  client_->Send(Request(kPowerOff, 6));
  const Bytes longer = client_->Drain(kQuiet);
  // A power-off answer has no data, so its 11 bytes are the 10-byte header and the checksum, while
  // the length field announces 1.
  ASSERT_EQ(longer.size(), 11u);
  EXPECT_EQ(longer[1], 1) << "announces a byte that never comes";

  // Each fault was used up: the next answer is sound.
  a = client_->Exchange(Request(kPowerOn, 7));
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->checksumOk());
  EXPECT_EQ(a->seq(), 7);
  EXPECT_EQ(a->type(), kDataBlock);
}

TEST_F(EmulatorTest, NotificationInsideAnExchange) {
  Start();
  // Monitoring was never switched on here, yet this fault sends an insertion notification ahead of
  // the answer.
  reader_->NotifyDuringNextExchange();
  client_->Send(Request(kPowerOn, 9));
  EXPECT_EQ(client_->ReadBytes(13), Envelope(0x03));
  const auto a = client_->ReadAnswer();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->seq(), 9);
  EXPECT_EQ(a->type(), kDataBlock);
}

TEST_F(EmulatorTest, HangUpEndsTheLine) {
  Start();
  PowerOn(1);
  reader_->HangUp();
  pollfd p{client_->fd(), POLLIN, 0};
  // A hang-up shows within the 2000 ms timeout as POLLHUP or POLLERR, not as data.
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  EXPECT_TRUE(p.revents & (POLLHUP | POLLERR));
  std::uint8_t byte = 0;
  // read gives 0 at end of file or -1 on error; either way no byte comes.
  EXPECT_LE(::read(client_->fd(), &byte, 1), 0);
}

TEST_F(EmulatorTest, BadInputIsSkippedAndTheNextFrameServed) {
  Start();
  std::mt19937 random(1234);
  struct Case {
    const char* name;
    Bytes noise;
    std::chrono::milliseconds pause;
  };
  Bytes randomNoise(700);
  // 700 random bytes, each with its low bit set.
  for (auto& b : randomNoise) b = static_cast<std::uint8_t>(random() | 0x01);
  // The length fields are little-endian, so the two length cases announce 0xFFFFFFFF and 0x201
  // (513) data bytes. The last two cases leave the reader holding a partial frame or waiting for
  // 0x40 bytes. Their 400 ms pause lets the line go quiet before the real request follows.
  const std::vector<Case> cases = {
      {"bytes of 0xFF", Bytes(20, 0xFF), 0ms},
      {"random noise", randomNoise, 0ms},
      {"length 0xFFFFFFFF", {0x6F, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x00, 0x00, 0x00, 0x12}, 0ms},
      {"length just above what the reader takes", {0x6F, 0x01, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}, 0ms},
      {"wrong checksum",
       [] {
         Bytes b = Request(kPowerOff, 3);
         b.back() ^= 0x5A;
         return b;
       }(),
       0ms},
      {"half a frame, then silence", {0x62, 0x00, 0x00, 0x00, 0x00, 0x00}, 400ms},
      {"a length the reader would wait for, then silence", {0x6F, 0x40, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, 400ms},
  };
  // Sequence numbers start at 11 and rise by one per case.
  std::uint8_t seq = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frames = reader_->FramesReceived();
    client_->Send(c.noise);
    if (c.pause.count() > 0) std::this_thread::sleep_for(c.pause);
    const auto a = Ask(Request(kPowerOn, ++seq));
    EXPECT_EQ(a.seq(), seq);
    EXPECT_EQ(a.type(), kDataBlock);
    // Exactly one new frame, the power-on: the noise before it made none.
    EXPECT_EQ(reader_->FramesReceived(), frames + 1) << "no answer to the noise";
  }
  EXPECT_GT(reader_->FramesDropped(), 0u);
}

TEST_F(EmulatorTest, FloodOfGarbageDoesNotStopTheReader) {
  Start();
  Bytes flood(64 * 1024);
  std::mt19937 random(99);
  // 64 KiB of random bytes, each with its top bit set.
  for (auto& b : flood) b = static_cast<std::uint8_t>(random() | 0x80);
  std::thread writer([&] { client_->Send(flood); });
  writer.join();
  // Gives the reader time to work through the flood before the next request.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Ask(Request(kPowerOn, 1)).status(), kActive);
}

TEST_F(EmulatorTest, HostClosingAndReopeningCausesNoHangUp) {
  Start();
  // Three bytes of a frame are left pending when the host closes.
  client_->Send(Bytes{0x62, 0x00, 0x00});  // half a frame, then the host goes away
  client_->Close();
  std::this_thread::sleep_for(100ms);
  // Reopens the same device path, as a returning host would.
  client_ = std::make_unique<RawClient>(reader_->DevicePath());
  ASSERT_TRUE(client_->ok());
  std::this_thread::sleep_for(300ms);
  // The half frame from before the close does not disturb the new request.
  const auto a = Ask(Request(kPowerOn, 2));
  EXPECT_EQ(a.seq(), 2);
  EXPECT_EQ(a.status(), kActive);
}

TEST_F(EmulatorTest, PacingHoldsTheLineSpeed) {
  emulator::Options o;
  o.pacing = true;
  o.speedCode = 0;  // 4800 bit/s: 2.08 ms a byte
  Start(o);
  // The host matches the reader's 4800 bit/s so the paced frames are readable.
  client_->SetSpeed(4800);
  PowerOn(1);
  ASSERT_EQ(Ask(Xfr(2, 0, Bytes{0x00, 0xA4, 0x00, 0x0C, 0x02, 0x01, 0x01})).data(), (Bytes{0x90, 0x00}));
  // Timing starts only after the select, so just the read exchange is measured.
  const auto start = std::chrono::steady_clock::now();
  const auto a = Ask(Xfr(3, 0, Bytes{0x00, 0xB0, 0x00, 0x00, 0xC8}));  // 200 bytes: 213 on the way back
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // 200 data bytes plus the 0x90 0x00 status word.
  EXPECT_EQ(a.length(), 202u);
  // The answer follows the request on the line and never lands before both
  // have crossed: 16 + 213 bytes of 10 bits at 4800 bit/s, 477.08 ms (each
  // frame's time rounded down to the microsecond).
  EXPECT_GE(elapsed, 477ms);
  // Pacing is switched off again once the timed exchange is over.
  reader_->SetPacing(false);
}

TEST_F(EmulatorTest, PacedFramesOfOneExchangeFollowEachOther) {
  // A notification sent during an exchange and the answer after it share the
  // line: the answer's last byte lands no sooner than request, notification
  // and answer take together.
  emulator::Options o;
  o.pacing = true;
  o.monitor = true;
  o.speedCode = 0;  // 4800 bit/s
  Start(o);
  client_->SetSpeed(4800);
  reader_->NotifyDuringNextExchange();
  const auto start = std::chrono::steady_clock::now();
  client_->Send(Request(kPowerOn, 4));
  EXPECT_EQ(client_->ReadBytes(13), Envelope(0x03));
  const auto answer = client_->ReadAnswer();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->seq(), 4);
  // 11 bytes of request, 13 of notification, and 11 plus the data of the answer. For example, 10
  // data bytes give 45 bytes in all.
  const std::size_t bytes = 11 + 13 + 11 + answer->length();
  // At 10 bits a byte and 4800 bit/s, the 45-byte example needs 93750 µs. The 3 µs subtracted
  // allow for each of the three frames' times being rounded down.
  EXPECT_GE(elapsed, std::chrono::microseconds(bytes * 10 * 1000000 / 4800 - 3));
}

TEST_F(EmulatorTest, CountsTheBytesThatCrossTheLine) {
  Start();
  EXPECT_EQ(reader_->BytesReceived(), 0u);
  EXPECT_EQ(reader_->BytesSent(), 0u);
  const Bytes request = Request(kPowerOn, 1);
  const auto answer = Ask(request);
  // Exactly the request's bytes crossed inbound.
  EXPECT_EQ(reader_->BytesReceived(), request.size());
  // The answer is 11 bytes of header and checksum plus its data.
  EXPECT_EQ(reader_->BytesSent(), 11 + answer.length());
  // Bytes that make no frame crossed the line too.
  client_->Send(Bytes{0x99, 0x98});
  // Gives the reader time to read the two stray bytes.
  std::this_thread::sleep_for(100ms);
  // They are counted even though they form no frame.
  EXPECT_EQ(reader_->BytesReceived(), request.size() + 2);
}

// A reader that hangs up and comes back, as one unplugged and plugged in
// again: its link follows it to the new terminal, it starts afresh (start
// speed, notifications off, card unpowered) and keeps the card it had.
TEST_F(EmulatorTest, HungUpReaderComesBackBehindItsLink) {
  // A folder per process for the link.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("emulator-link-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string link = (folder / "reader").string();
  emulator::Options o;
  o.linkPath = link;
  Start(o);
  EXPECT_EQ(reader_->LinkPath(), link);
  // The link points at the terminal the reader serves.
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), reader_->DevicePath());
  client_ = std::make_unique<RawClient>(link);
  ASSERT_TRUE(client_->ok());
  EXPECT_EQ(PowerOn(1).status(), kActive);
  Ask(Escape(2, kMonitorRequest, 1, 0, 0));
  // Speed code 2 switches to 19200 bit/s.
  Ask(Escape(3, 0xA8, 2, 0, 0));  // to 19200 bit/s
  EXPECT_EQ(reader_->ReaderSpeed(), 19200u);
  // ComeBack refuses while the reader is still serving.
  EXPECT_FALSE(reader_->ComeBack()) << "still serving";

  reader_->HangUp();
  pollfd hungUp{client_->fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&hungUp, 1, 2000), 1);
  EXPECT_NE(hungUp.revents & POLLHUP, 0) << "the host sees the hang-up";
  // After the hang-up the link no longer exists.
  EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the link goes with the terminal";
  // The card is removed while the reader is away.
  reader_->RemoveCard();

  // ComeBack re-creates the link to the new terminal and resets speed, notifications and card
  // power.
  ASSERT_TRUE(reader_->ComeBack());
  EXPECT_EQ(std::filesystem::read_symlink(link).string(), reader_->DevicePath());
  EXPECT_FALSE(reader_->MonitorOn());
  EXPECT_FALSE(reader_->CardPowered());
  EXPECT_EQ(reader_->ReaderSpeed(), 38400u);
  client_ = std::make_unique<RawClient>(link);
  ASSERT_TRUE(client_->ok());
  // The removal made while the reader was away still holds.
  EXPECT_EQ(PowerOn(4).status(), kFailed | kAbsent) << "the card removed meanwhile stays out";
  reader_->InsertCard();
  // The insertion sends nothing, because monitoring went back to off.
  EXPECT_TRUE(client_->Drain(kQuiet).empty()) << "notifications are off again";
  EXPECT_EQ(PowerOn(5).status(), kActive);
  reader_->Stop();
  // Stop removes the link too.
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace emulator_test
