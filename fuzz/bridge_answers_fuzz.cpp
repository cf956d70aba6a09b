// The bridge reading and validating what a reader sends back: any bytes, cut
// anywhere, arriving before, between and after the requests. One input runs
// a few reader requests of the bridge, one after the other on the same line
// (so what one leaves queued meets the next), or the answer checks alone,
// against a reader played by the input on the far end of a socket pair.
//
// Input layout (fuzz::Input fields):
//   Byte   number of requests, 1 + (value % kMaxRequests)
//   per request:
//     Byte   operation (fuzz::BridgeOperation)
//     Byte   argument (power select, level, speed code, protocol, monitor value)
//     U16    command size (transfer, escape, chained transmit)
//     U16    caller's answer capacity
//   Byte   flags: bit 0, the reader hangs up once its last segment is out
//   then up to kMaxSegments segments, each Counted():
//     segment 0 is on the line before the first request is sent (a late
//     answer, a stray notification); segment k goes out once the bridge has
//     sent its k-th request frame (so an answer may be split over several
//     sends, or arrive one request late). After the last segment the reader
//     is silent, or hangs up.
//
// Each read waits for kPollLimitMs, so an input runs in milliseconds whatever
// it holds. Findings: sanitizer reports, and the properties checked below
// (nothing reported longer than the caller's buffer, the ATR store bounded,
// the locks given back).
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "bridge/core/bridge_state.h"
#include "bridge/core/exchange.h"
#include "bridge/core/frame.h"
#include "bridge/core/reader_commands.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/input_layouts.h"

namespace {

using fuzz::Require;
using Bytes = std::vector<std::uint8_t>;

// The bridge's poll limit during a run: short, so that silence costs little,
// yet long enough for the reader thread to answer a request in time.
constexpr std::uint32_t kPollLimitMs = 2;
constexpr std::size_t kMaxSegments = 16;
constexpr std::size_t kMaxRequests = 4;
// The reader thread gives up when the bridge neither writes nor closes for
// this long (it always does one or the other well before).
constexpr int kReaderIdleLimitMs = 5000;
// Largest caller buffers tried: past every answer the bridge takes in.
constexpr std::size_t kMaxCapacity = 2048;
// Largest command tried: a chained transmit of several blocks, and past the
// largest single frame (389 data bytes).
constexpr std::size_t kMaxCommand = 1200;

using Operation = fuzz::BridgeOperation;

// The reader on the far end: sends segment 0 at once, then one segment per
// whole request frame it receives.
class FakeReader {
 public:
  FakeReader(std::vector<std::span<const std::uint8_t>> segments, bool hangUpAtEnd)
      : segments_(std::move(segments)), hangUpAtEnd_(hangUpAtEnd) {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    bridgeEnd_ = ends[0];
    readerEnd_ = ends[1];
    // The bridge's port is non-blocking, as a port it opens itself is.
    ::fcntl(bridgeEnd_, F_SETFL, ::fcntl(bridgeEnd_, F_GETFL) | O_NONBLOCK);
    if (SendNextSegment()) thread_ = std::thread([this] { Serve(); });
  }
  ~FakeReader() {
    if (bridgeEnd_ >= 0) ::shutdown(bridgeEnd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (bridgeEnd_ >= 0) ::close(bridgeEnd_);
    if (readerEnd_ >= 0) ::close(readerEnd_);
  }
  FakeReader(const FakeReader&) = delete;
  FakeReader& operator=(const FakeReader&) = delete;

  int port() const { return bridgeEnd_; }

 private:
  // Sends the next segment; false when that was the last one (the reader
  // then hangs up or stays silent).
  bool SendNextSegment() {
    if (next_ < segments_.size()) {
      const auto segment = segments_[next_++];
      std::size_t done = 0;
      while (done < segment.size()) {
        const ssize_t sent = ::send(readerEnd_, segment.data() + done, segment.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) break;
        done += static_cast<std::size_t>(sent);
      }
    }
    if (next_ < segments_.size()) return true;
    if (hangUpAtEnd_) ::shutdown(readerEnd_, SHUT_RDWR);
    return !hangUpAtEnd_;
  }

  void Serve() {
    Bytes pending;
    for (;;) {
      pollfd entry{readerEnd_, POLLIN, 0};
      if (::poll(&entry, 1, kReaderIdleLimitMs) <= 0) return;
      std::array<std::uint8_t, 1024> chunk{};
      const ssize_t got = ::read(readerEnd_, chunk.data(), chunk.size());
      if (got <= 0) return;  // the bridge's end is closed: the run is over
      pending.insert(pending.end(), chunk.begin(), chunk.begin() + got);
      // The bridge's frames are well formed: 11 bytes and the data of the
      // 16-bit length field.
      while (pending.size() >= bridge::frame::kFrameOverhead) {
        const std::size_t total = bridge::frame::kFrameOverhead + bridge::frame::AnswerDataLength(pending);
        if (pending.size() < total) break;
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(total));
        if (next_ < segments_.size() && !SendNextSegment()) return;
      }
    }
  }

  std::vector<std::span<const std::uint8_t>> segments_;
  bool hangUpAtEnd_;
  std::size_t next_ = 0;  // reader thread only, after the constructor
  int bridgeEnd_ = -1;
  int readerEnd_ = -1;
  std::thread thread_;
};

// The answer checks alone, on bytes as they came.
void RunChecks(std::span<const std::uint8_t> bytes, std::uint8_t argument) {
  using bridge::frame::MessageType;
  constexpr MessageType kTypes[] = {MessageType::kDataBlock, MessageType::kSlotStatus, MessageType::kParameters,
                                    MessageType::kEscapeAnswer, MessageType::kSpeedAnswer};
  const MessageType expected = kTypes[argument % std::size(kTypes)];
  const bridge::Result verdict = bridge::frame::ValidateAnswer(bytes, expected, argument);
  if (verdict == bridge::kSuccess) {
    Require(bytes.size() == bridge::frame::kFrameOverhead + bridge::frame::AnswerDataLength(bytes));
  }
  static_cast<void>(bridge::frame::IsNotification(bytes));
  static_cast<void>(bridge::frame::IsTimeExtension(bytes));
  static_cast<void>(bridge::frame::ParseNotification(bytes));
}

Bytes CommandOfSize(std::size_t size, std::uint8_t fill) {
  return Bytes(size, fill);
}

void RunOperation(Operation operation, int port, std::uint8_t argument, std::size_t commandSize, std::size_t capacity) {
  using namespace bridge;
  // Caller buffers of exactly the stated size, so that a write past them is
  // a sanitizer report.
  Bytes answer(capacity);
  std::uint32_t length = 0;
  std::uint8_t status = 0;
  switch (operation) {
    case Operation::kPowerOn: {
      std::uint8_t atrLength = 0;
      const Result result = ReaderPowerOn(port, argument, answer, atrLength, status);
      if (result == kSuccess) Require(atrLength <= capacity && atrLength <= kMaxAtrLength);
      break;
    }
    case Operation::kPowerOnIntoStore:
      static_cast<void>(PowerOnIntoAtrStore(port, argument, status));
      Require(State().atr.AtrLength() <= kMaxAtrLength);
      break;
    case Operation::kPowerOff:
      static_cast<void>(ReaderPowerOff(port, status));
      break;
    case Operation::kXfrBlock: {
      const Bytes command = CommandOfSize(commandSize % (kMaxCommandData + 8), argument);
      std::uint8_t chainParameter = 0;
      const Result result = ReaderXfrBlock(port, argument, command, answer, length, chainParameter);
      if (result == kSuccess) Require(length <= capacity && length <= kMaxAnswerData);
      break;
    }
    case Operation::kGetParameters: {
      std::uint8_t protocol = 0;
      if (ReaderGetParameters(port, answer, length, protocol) == kSuccess) Require(length <= capacity);
      break;
    }
    case Operation::kSetParameters: {
      const std::array<std::uint8_t, kProtocolDataSize> data{};
      if (ReaderSetParameters(port, argument, data, answer, length) == kSuccess) Require(length <= capacity);
      break;
    }
    case Operation::kEscape: {
      Bytes command = CommandOfSize(commandSize % (kMaxCommandData + 8), argument);
      // The monitor command (8 bytes, 0x54 second) is read but not
      // validated: a path of its own.
      constexpr std::uint8_t kVendorRequest = 0x40;
      constexpr std::uint8_t kMonitorRequest = 0x54;
      if ((argument & 1) != 0) command.assign({kVendorRequest, kMonitorRequest, argument, 0, 0, 0, 0, 0});
      if (ReaderEscape(port, command, answer, length) == kSuccess) Require(length <= capacity);
      break;
    }
    case Operation::kSetSpeed:
      static_cast<void>(ReaderSetSpeed(port, argument));
      break;
    case Operation::kSetMonitor:
      static_cast<void>(ReaderSetMonitor(port, argument));
      break;
    case Operation::kTransmitChained: {
      const Bytes command = CommandOfSize(commandSize % kMaxCommand, argument);
      const Result result = TransmitChained(port, command, answer, length);
      if (result == kSuccess) Require(length <= capacity);
      if (result == kCallerBufferTooSmall) Require(length > capacity);
      break;
    }
    case Operation::kChecksOnly:
    case Operation::kCount:
      break;
  }
}

struct RequestFields {
  Operation operation = Operation::kCount;
  std::uint8_t argument = 0;
  std::size_t commandSize = 0;
  std::size_t capacity = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A reader that hangs up makes the bridge's next write fail; the signal
  // would end the process instead of giving the bridge its error.
  std::signal(SIGPIPE, SIG_IGN);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(std::span(data, size));
  std::vector<RequestFields> requests(1 + input.Byte() % kMaxRequests);
  for (RequestFields& request : requests) {
    request.operation = static_cast<Operation>(input.Byte());
    request.argument = input.Byte();
    request.commandSize = input.U16();
    request.capacity = input.U16() % (kMaxCapacity + 1);
    if (request.operation >= Operation::kCount) return 0;
  }
  const bool hangUpAtEnd = input.Flag();
  std::vector<std::span<const std::uint8_t>> segments;
  while (!input.Empty() && segments.size() < kMaxSegments) segments.push_back(input.Counted());

  if (requests.front().operation == Operation::kChecksOnly) {
    RunChecks(segments.empty() ? std::span<const std::uint8_t>() : segments.front(), requests.front().argument);
    return 0;
  }

  // Every input starts from the same bridge state: the first request is bSeq 0.
  bridge::BridgeState& state = bridge::State();
  state.sequenceCounter = 0;
  state.pollLimit.store(kPollLimitMs);
  state.cardState.store(bridge::kCardAbsent);
  state.atr.Clear();

  FakeReader reader(std::move(segments), hangUpAtEnd);
  if (reader.port() < 0) return 0;
  for (const RequestFields& request : requests) {
    RunOperation(request.operation, reader.port(), request.argument, request.commandSize, request.capacity);
    // Whatever the outcome, the request lock and the chain lock are free again.
    Require(state.requestLock.WaitFor(0) == platform::WaitResult::Signalled);
    state.requestLock.Set();
    Require(state.chainLock.try_lock());
    state.chainLock.unlock();
  }
  return 0;
}
