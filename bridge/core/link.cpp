#include "bridge/core/link.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <limits>

#include "bridge/core/frame.h"
#include "bridge/core/slot_events.h"
#include "platform/serial_port.h"

namespace bridge::link {
namespace {

constexpr std::size_t kDiscardPiece = 256;
// Bytes kept from one discarded piece to the next, so that an envelope split
// between two pieces is still found whole.
constexpr std::size_t kEnvelopeCarry = frame::kNotificationSize - 1;

// Applies the whole envelopes in `bytes`; returns how many bytes at the end
// may still be the start of one.
std::size_t ApplyEnvelopes(Channel& channel, std::span<const std::uint8_t> bytes) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = frame::FindNotification(bytes.subspan(from));
    if (at == frame::kNoEnvelope) break;
    ApplyNotification(channel, frame::ParseNotification(bytes.subspan(from + at, frame::kNotificationSize)));
    from += at + frame::kNotificationSize;
  }
  return std::min(bytes.size() - from, kEnvelopeCarry);
}

}  // namespace

Result TranslateSystemError(int code) {
  switch (code) {
    case 0:
      return kSuccess;
    case EBADF:
      return kErrorInvalidHandle;
    case EINVAL:
      return kErrorInvalidParameter;
    case ETIMEDOUT:
      return kErrorTimeout;
    default:
      return kErrorGenFailure;
  }
}

int AnswerWaitMs(const Channel& channel) {
  // A limit of 0 still allows one millisecond, as the first pause of a
  // counted poll would.
  const std::uint32_t limit = channel.pollLimit.load();
  const auto capped = std::min<std::uint32_t>(limit, static_cast<std::uint32_t>(std::numeric_limits<int>::max()));
  return std::max(1, static_cast<int>(capped));
}

Result WriteFrame(int port, std::span<const std::uint8_t> frame) {
  if (port < 0) return kErrorInvalidHandle;
  if (frame.empty()) return kErrorInvalidParameter;
  platform::SerialPort view = platform::SerialPort::View(port);
  return TranslateSystemError(view.WriteAll(frame, platform::kWriteTimeoutMs));
}

Result ReadExact(const Channel& channel, int port, std::span<std::uint8_t> bytes) {
  if (port < 0) return kErrorInvalidHandle;
  if (bytes.empty()) return kErrorBadCommand;
  platform::SerialPort view = platform::SerialPort::View(port);
  // The terminal holds poll() until at most kMaxWholeArrival bytes are
  // queued; a longer read (a 256-byte answer block) waits for and takes its
  // bytes in pieces of that size, so that every wait is one wake when its
  // piece's last byte lands, the last one when the answer's does. Waited
  // for whole, the count would be followed in pauses and seen up to a pause
  // late. The pieces share one limit.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(AnswerWaitMs(channel));
  while (!bytes.empty()) {
    const std::span<std::uint8_t> piece = bytes.first(std::min(bytes.size(), platform::kMaxWholeArrival));
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (const int code = view.WaitForQueued(piece.size(), static_cast<int>(std::max<long long>(left, 0)));
        code != 0) {
      return TranslateSystemError(code);
    }
    if (const int code = view.ReadExact(piece); code != 0) return TranslateSystemError(code);
    bytes = bytes.subspan(piece.size());
  }
  return kSuccess;
}

Result ReadResponseHeader(Channel& channel, int port, std::span<std::uint8_t> header) {
  const std::span<std::uint8_t> first = header.first(frame::kAnswerHeaderRead);
  if (const Result result = ReadExact(channel, port, first); result != kSuccess) return result;
  for (int skipped = 0; frame::IsNotification(first); ++skipped) {
    // An envelope met while waiting for an answer is passed over: the answer
    // after it is the one this request waits for. The change it announces is
    // taken at once (card state, ATR state, slot view, waiters woken): no
    // wait watching the line between exchanges will ever see this envelope.
    if (frame::AnswerDataLength(first) > frame::kNotificationMaxLength) return SCARD_E_UNEXPECTED;
    if (skipped == kMaxSkippedEnvelopes) return kErrorTimeout;
    std::array<std::uint8_t, frame::kNotificationSize> envelope{};
    std::copy(first.begin(), first.end(), envelope.begin());
    const std::span<std::uint8_t> tail = std::span(envelope).subspan(frame::kAnswerHeaderRead);
    if (const Result result = ReadExact(channel, port, tail); result != kSuccess) return result;
    ApplyNotification(channel, frame::ParseNotification(envelope));
    if (const Result result = ReadExact(channel, port, first); result != kSuccess) return result;
  }
  return kSuccess;
}

Result DiscardBytes(const Channel& channel, int port, std::size_t count) {
  std::array<std::uint8_t, kDiscardPiece> scratch{};
  while (count > 0) {
    const std::size_t piece = std::min(count, scratch.size());
    if (const Result result = ReadExact(channel, port, std::span(scratch).first(piece)); result != kSuccess)
      return result;
    count -= piece;
  }
  return kSuccess;
}

std::size_t DiscardStaleBytes(Channel& channel, int port, int quietMs, int boundMs) {
  if (port < 0) return 0;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(boundMs, 0));
  platform::SerialPort view = platform::SerialPort::View(port);
  std::array<std::uint8_t, kEnvelopeCarry + kDiscardPiece> area{};
  std::size_t carried = 0;
  std::size_t discarded = 0;
  for (;;) {
    std::size_t queued = 0;
    if (view.QueuedInput(queued) != 0) return discarded;
    if (queued > 0) {
      const std::size_t piece = std::min(queued, kDiscardPiece);
      if (view.ReadExact(std::span(area).subspan(carried, piece)) != 0) return discarded;
      discarded += piece;
      const std::size_t filled = carried + piece;
      const std::size_t keep = ApplyEnvelopes(channel, std::span(area).first(filled));
      std::copy(area.begin() + static_cast<std::ptrdiff_t>(filled - keep),
                area.begin() + static_cast<std::ptrdiff_t>(filled), area.begin());
      carried = keep;
      continue;
    }
    if (quietMs <= 0) return discarded;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return discarded;
    // Quiet for quietMs (or a failed line): nothing more is on its way.
    if (view.WaitForQueued(1, static_cast<int>(std::min<long long>(quietMs, left))) != 0) return discarded;
  }
}

}  // namespace bridge::link
