// Every reader command against the reader emulator, with its retries.
#include "bridge/core/reader_commands.h"

#include <gtest/gtest.h>

#include "emulator_fixture.h"

namespace bridge {
namespace {

using testing::Bytes;
using testing::EmulatorTest;
using testing::kOffsetSeq;

// The transfer request used below; a clean answer from the emulator is ten bytes with 0x90 at
// index 8, which is what the length and byte checks expect.
const Bytes kGetChallenge = {0x00, 0x84, 0x00, 0x00, 0x08};
// Only this prefix of the stored ATR is compared; kAtrT1Length is the full length the emulator's
// card answers with.
const Bytes kAtrT1Start = {0x3B, 0x88, 0x81, 0x31, 0xFE, 0x45};
constexpr std::size_t kAtrT1Length = 15;

// Steps take RequestCount() before they run and RequestsSince(that count) after, so only the
// frames a step sent are judged.
class ReaderCommands : public EmulatorTest {};

// A power-on through the ATR store changes the shared State() as well as returning a status: the
// card is marked present, the ATR is copied, and the request frame is checked byte by byte.
TEST_F(ReaderCommands, PowerOnKeepsTheAtrAndSetsTheCardPresent) {
  StartReader();
  // 0xEE is a sentinel, so the check below proves the call wrote the status.
  std::uint8_t status = 0xEE;
  ASSERT_EQ(PowerOnIntoAtrStore(fd(), kPowerSelectAutomatic, status), kSuccess);
  EXPECT_EQ(status, 0x00) << "chain parameter of the power-on answer";
  EXPECT_EQ(State().cardState.load(), kCardPresent);
  const AtrSnapshot atr = State().atr.Snapshot();
  ASSERT_EQ(atr.atrLength, kAtrT1Length);
  EXPECT_TRUE(std::equal(kAtrT1Start.begin(), kAtrT1Start.end(), atr.atr.begin()));
  EXPECT_TRUE(reader().CardPowered());
  const Bytes request = reader().LastRequest();
  // Only the type byte and the sequence byte are nonzero here, so the last byte, 0x62 XOR seq,
  // equals the XOR of the ten bytes before it. The seq is read back from the request because its
  // value depends on earlier exchanges.
  EXPECT_EQ(request, (Bytes{0x62, 0, 0, 0, 0, 0, request[kOffsetSeq], 0, 0, 0,
                            static_cast<std::uint8_t>(0x62 ^ request[kOffsetSeq])}));
}

// Only the first eight of twelve bytes are offered. The fifteen-byte ATR does not fit, so the
// needed length must come back while every byte, the four past the span included, keeps its 0xA5.
TEST_F(ReaderCommands, PowerOnIntoACallerBufferThatIsTooSmall) {
  StartReader();
  std::array<std::uint8_t, 12> atr;
  atr.fill(0xA5);
  std::uint8_t atrLength = 0;
  std::uint8_t status = 0;
  EXPECT_EQ(ReaderPowerOn(fd(), 0, std::span(atr).first(8), atrLength, status), SCARD_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(atrLength, kAtrT1Length) << "the needed length";
  EXPECT_TRUE(std::all_of(atr.begin(), atr.end(), [](std::uint8_t b) { return b == 0xA5; }));
}

TEST_F(ReaderCommands, PowerOnWithoutCardFailsThreeTimesAndLeavesTheAtrStore) {
  emulator::Options options;
  options.cardInserted = false;
  StartReader(options);
  // The two-byte ATR stored beforehand lets the final length check show that the failed power-on
  // left the store alone, even though the card state drops to absent.
  const std::array<std::uint8_t, 2> old = {0x3B, 0x00};
  State().atr.StoreAtr(old);
  State().cardState.exchange(kCardPresent);
  std::uint8_t status = 0;
  // Failed command status with "no card" in the low bits, error "card mute".
  EXPECT_EQ(PowerOnIntoAtrStore(fd(), 0, status), 0x004200FE);
  EXPECT_EQ(State().cardState.load(), kCardAbsent);
  EXPECT_EQ(State().atr.AtrLength(), 2) << "the callers decide about the ATR store";
  const auto requests = RequestsSince(0);
  ASSERT_EQ(requests.size(), 3u);
  // The casts make the increment wrap like the one-byte field: a seq of 0xFF is followed by 0x00.
  EXPECT_EQ(static_cast<std::uint8_t>(requests[0][kOffsetSeq] + 1), requests[1][kOffsetSeq]);
  EXPECT_EQ(static_cast<std::uint8_t>(requests[1][kOffsetSeq] + 1), requests[2][kOffsetSeq]);
}

// A power-on whose answers never come is sent three times with three different sequence numbers; a
// transfer, in the next test, keeps one number across its sends.
TEST_F(ReaderCommands, SilentReaderGetsPowerOnThreeTimesWithNewSequenceNumbers) {
  StartReader();
  reader().DropNextAnswer(3);
  std::uint8_t status = 0;
  EXPECT_EQ(PowerOnIntoAtrStore(fd(), 0, status), kErrorTimeout);
  EXPECT_EQ(State().cardState.load(), kCardAbsent);
  const auto requests = RequestsSince(0);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[0][kOffsetSeq], requests[1][kOffsetSeq]);
  EXPECT_NE(requests[1][kOffsetSeq], requests[2][kOffsetSeq]);
  EXPECT_NE(requests[0][kOffsetSeq], requests[2][kOffsetSeq]);
}

TEST_F(ReaderCommands, TransferWhoseHeaderDoesNotComeIsResentWithTheSameSequenceNumber) {
  StartWithPoweredCard();
  // Counted after StartWithPoweredCard, whose own frames must not be mistaken for resends.
  const std::size_t before = RequestCount();
  reader().DropNextAnswer(2);
  std::array<std::uint8_t, 64> answer{};
  std::uint32_t length = 0;
  std::uint8_t chain = 0xEE;
  ASSERT_EQ(ReaderXfrBlock(fd(), 0, kGetChallenge, answer, length, chain), kSuccess);
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(chain, 0x00);
  EXPECT_EQ(answer[8], 0x90);
  auto requests = RequestsSince(before);
  ASSERT_EQ(requests.size(), 3u);
  // Byte for byte, sequence number and checksum included.
  EXPECT_EQ(requests[0], requests[1]) << "the very same frame";
  EXPECT_EQ(requests[1], requests[2]);

  reader().DropNextAnswer(3);
  EXPECT_EQ(ReaderXfrBlock(fd(), 0, kGetChallenge, answer, length, chain), kErrorTimeout);
  requests = RequestsSince(before + 3);
  ASSERT_EQ(requests.size(), 3u);
  // The first and third tries share one number, so resending never advanced the counter; the next
  // transfer therefore takes failedSeq + 1.
  EXPECT_EQ(requests[0][kOffsetSeq], requests[2][kOffsetSeq]);
  const std::uint8_t failedSeq = requests[0][kOffsetSeq];

  // The next request takes the number after the one that failed.
  ASSERT_EQ(ReaderXfrBlock(fd(), 0, kGetChallenge, answer, length, chain), kSuccess);
  EXPECT_EQ(reader().LastRequest()[kOffsetSeq], static_cast<std::uint8_t>(failedSeq + 1));
}

TEST_F(ReaderCommands, TimeExtensionsAreWaitedThroughWithoutSending) {
  StartWithPoweredCard();
  const std::size_t before = RequestCount();
  // Only the next exchange is delayed. The request count grows by exactly one per transfer, so
  // waiting through the extensions sends nothing.
  reader().TimeExtensions(3);
  std::array<std::uint8_t, 64> answer{};
  std::uint32_t length = 0;
  std::uint8_t chain = 0;
  ASSERT_EQ(ReaderXfrBlock(fd(), 0, kGetChallenge, answer, length, chain), kSuccess);
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(RequestsSince(before).size(), 1u);

  // The card's own slow command: INTERNAL AUTHENTICATE.
  const Bytes authenticate = {0x00, 0x88, 0x00, 0x00, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 0x08};
  ASSERT_EQ(ReaderXfrBlock(fd(), 0, authenticate, answer, length, chain), kSuccess);
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(RequestsSince(before).size(), 2u);
}

// For get-parameters, each of these faults fails validation once. The command is sent again as a
// new frame with a new number, and the second, clean answer gives the result.
TEST_F(ReaderCommands, AnswersThatFailValidationOnceAreSentForAgain) {
  struct Case {
    const char* name;
    // A pointer to a member function, called on reader() through .*, so that one loop body covers
    // every fault.
    void (emulator::ReaderEmulator::*fault)();
  };
  const Case cases[] = {
      {"checksum", &emulator::ReaderEmulator::CorruptNextChecksum},
      {"older bSeq", &emulator::ReaderEmulator::AnswerWithOldSequence},
      {"wrong type", &emulator::ReaderEmulator::AnswerWithWrongType},
  };
  StartWithPoweredCard();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken inside the loop so that each case counts only its own two sends.
    const std::size_t before = RequestCount();
    (reader().*c.fault)();
    std::array<std::uint8_t, 16> data{};
    std::uint32_t length = 0;
    std::uint8_t protocol = 0xEE;
    ASSERT_EQ(ReaderGetParameters(fd(), data, length, protocol), kSuccess);
    EXPECT_EQ(protocol, 1);
    EXPECT_EQ(length, 7u);
    const auto requests = RequestsSince(before);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0][kOffsetSeq], requests[1][kOffsetSeq]) << "a new frame with a new number";
  }
}

// A power-off answer carries no data. Only its status comes back, and neither the card state nor
// the ATR store changes.
TEST_F(ReaderCommands, PowerOffReadsTheHeaderOnly) {
  StartWithPoweredCard();
  std::uint8_t status = 0xEE;
  ASSERT_EQ(ReaderPowerOff(fd(), status), kSuccess);
  EXPECT_EQ(status, 0x00) << "clock running";
  EXPECT_FALSE(reader().CardPowered());
  EXPECT_EQ(State().cardState.load(), kCardPresent) << "card state untouched";
  EXPECT_EQ(State().atr.AtrLength(), kAtrT1Length) << "ATR state untouched";

  // An answer that announces data fails 0x00040003 and is sent for again.
  const std::size_t before = RequestCount();
  // Only the next answer is altered, so the resend meets a clean one and the step totals two
  // requests.
  reader().AnswerWithWrongLength(1);
  ASSERT_EQ(ReaderPowerOff(fd(), status), kSuccess);
  EXPECT_EQ(RequestsSince(before).size(), 2u);
}

TEST_F(ReaderCommands, ParametersAreReadAndSet) {
  StartWithPoweredCard();
  std::array<std::uint8_t, 16> data{};
  std::uint32_t length = 0;
  std::uint8_t protocol = 0;
  ASSERT_EQ(ReaderGetParameters(fd(), data, length, protocol), kSuccess);
  EXPECT_EQ(protocol, 1);
  EXPECT_EQ(length, 7u);

  // Seven bytes, as kProtocolDataSize fixes. The emulator must keep them unchanged, which
  // ProtocolData() shows.
  const std::array<std::uint8_t, kProtocolDataSize> wanted = {0x96, 0x10, 0x00, 0x45, 0x00, 0xFE, 0x00};
  std::array<std::uint8_t, 16> answer{};
  // 99 is a sentinel; the call must overwrite it with the answer's seven.
  std::uint32_t answerLength = 99;
  ASSERT_EQ(ReaderSetParameters(fd(), 1, wanted, answer, answerLength), kSuccess);
  EXPECT_EQ(answerLength, 7u);
  EXPECT_EQ(reader().ProtocolData(), Bytes(wanted.begin(), wanted.end()));
  const Bytes request = reader().LastRequest();
  // Ten header bytes, the seven data bytes and the trailing checksum make 18.
  ASSERT_EQ(request.size(), 18u) << "always 7 data bytes";
  EXPECT_EQ(request[7], 1);

  // T=0 is not offered by this card: the reader refuses, three times.
  const std::size_t before = RequestCount();
  // Each of the three tries is refused. The reader's error pair becomes the result through
  // ReaderFailure, and the answer length is set to zero.
  EXPECT_EQ(ReaderSetParameters(fd(), 0, wanted, answer, answerLength), ReaderFailure(0x40, 0x07));
  EXPECT_EQ(answerLength, 0u);
  EXPECT_EQ(RequestsSince(before).size(), 3u);
}

TEST_F(ReaderCommands, EscapeCarriesReaderRequestsAndHonoursTheCallersCapacity) {
  StartReader();
  const Bytes firmwareVersion = {0x40, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00};
  std::array<std::uint8_t, 32> answer{};
  std::uint32_t length = 0;
  ASSERT_EQ(ReaderEscape(fd(), firmwareVersion, answer, length), kSuccess);
  ASSERT_EQ(length, 9u);
  EXPECT_EQ(answer[0], 0x00) << "status first";
  EXPECT_EQ(answer[1], 0x1C) << "vendor id, low byte first";

  answer.fill(0xA5);
  // A four-byte span cannot hold the nine-byte answer: the needed length is reported, and none of
  // the 32 bytes may lose its 0xA5.
  EXPECT_EQ(ReaderEscape(fd(), firmwareVersion, std::span(answer).first(4), length), SCARD_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, 9u);
  EXPECT_TRUE(std::all_of(answer.begin(), answer.end(), [](std::uint8_t b) { return b == 0xA5; }));

  const std::size_t before = RequestCount();
  // One byte over kMaxCommandData is refused with kCommandTooLong before any frame goes out, for
  // escape and transfer alike; the unchanged RequestCount proves it.
  EXPECT_EQ(ReaderEscape(fd(), Bytes(kMaxCommandData + 1, 0x40), answer, length), kCommandTooLong);
  std::uint8_t chain = 0;
  EXPECT_EQ(ReaderXfrBlock(fd(), 0, Bytes(kMaxCommandData + 1, 0), answer, length, chain), kCommandTooLong);
  EXPECT_EQ(RequestCount(), before) << "nothing sent";
}

TEST_F(ReaderCommands, MonitorCommandSwitchesNotifications) {
  StartReader();
  ASSERT_EQ(ReaderSetMonitor(fd(), 1), kSuccess);
  EXPECT_TRUE(reader().MonitorOn());
  Bytes request = reader().LastRequest();
  // Drops the ten header bytes and the trailing checksum, leaving the eight payload bytes; the
  // third is the switch, 1 here.
  EXPECT_EQ(Bytes(request.begin() + 10, request.end() - 1), (Bytes{0x40, 0x54, 0x01, 0, 0, 0, 0, 0}));
  ASSERT_EQ(ReaderSetMonitor(fd(), 0), kSuccess);
  EXPECT_FALSE(reader().MonitorOn());
}

// A descriptor of -1 is refused before any frame is sent. Even so, a refused power-on still sets
// the card state to absent.
TEST_F(ReaderCommands, InvalidDescriptor) {
  StartReader();
  std::uint8_t status = 0;
  State().cardState.exchange(kCardPresent);
  std::array<std::uint8_t, 64> atr{};
  std::uint8_t atrLength = 0;
  EXPECT_EQ(ReaderPowerOn(-1, 0, atr, atrLength, status), kErrorInvalidHandle);
  EXPECT_EQ(State().cardState.load(), kCardAbsent);
  EXPECT_EQ(ReaderSetSpeed(-1, 3), kErrorInvalidHandle);
  // Zero: neither call, nor StartReader, put a frame on the line.
  EXPECT_EQ(RequestCount(), 0u);
}

}  // namespace
}  // namespace bridge
