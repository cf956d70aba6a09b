#include "bridge/core/exchange.h"

#include <algorithm>
#include <chrono>

#include "bridge/core/link.h"

namespace bridge::exchange {
namespace {

using Clock = std::chrono::steady_clock;

// Reads the answer header; for the transfer, passes over time extensions
// within their budget. Caller holds the request lock.
Result ReadHeader(Channel& channel, int port, const Request& request, ResponseBuffer& answer,
                  Clock::time_point sent) {
  const auto budget = std::chrono::milliseconds(link::AnswerWaitMs(channel)) * kTimeExtensionBudgetInPollLimits;
  for (;;) {
    answer.fill(0);
    if (const Result result = link::ReadResponseHeader(channel, port, answer); result != kSuccess) return result;
    if (!request.honourTimeExtension || !frame::IsTimeExtension(answer)) return kSuccess;
    if (Clock::now() - sent >= budget) return kErrorTimeout;
  }
}

// An answer that passed every check up to the reader's own status: the
// reader's answer to this very frame, whatever it reports.
bool IsGenuineAnswer(std::span<const std::uint8_t> answer, Result verdict) {
  if (verdict == kSuccess) return true;
  const std::uint8_t status = answer[frame::kOffsetStatus];
  return (status & frame::kStatusFailureBits) != 0 && verdict == ReaderFailure(status, answer[frame::kOffsetError]);
}

// How long the line must stay quiet before an exchange that follows an
// unsettled one sends: what an answer may take, within a cap, since a reader
// answers at once and only a faulty one is late.
int SettleQuietMs(const Channel& channel) {
  return std::min(link::AnswerWaitMs(channel), kSettleQuietCapMs);
}

// The attempts of one exchange. `troubled` is set when a send did not get its
// own answer whole (no header in time, a refused or cut answer, the remains of
// an earlier one): then bytes may still be on their way. A reader's failure
// status in its own answer is no trouble of the line. Caller holds the
// request lock.
Result RunAttempts(Channel& channel, int port, const Request& request, ResponseBuffer& answer, std::size_t& answerSize,
                   bool& troubled) {
  std::array<std::uint8_t, kRequestBufferSize> frameArea{};
  int attemptsLeft = kExtraAttempts;
  troubled = false;
  for (;;) {
    const std::uint8_t seq = channel.sequenceCounter++;
    const std::size_t frameSize = frame::BuildRequest(frameArea, request.type, seq, request.specific, request.data);
    if (const Result result = link::WriteFrame(port, std::span(frameArea).first(frameSize)); result != kSuccess) {
      troubled = true;
      return result;
    }

    if (const Result result = ReadHeader(channel, port, request, answer, Clock::now()); result != kSuccess) {
      troubled = true;
      if (attemptsLeft == 0) return result;
      --attemptsLeft;
      if (request.headerRetry == HeaderRetry::kSameSequence) --channel.sequenceCounter;
      continue;
    }

    std::size_t total = frame::kAnswerHeaderRead;
    if (!request.headerOnly) {
      const std::size_t length = frame::AnswerDataLength(answer);
      if (length > request.maxAnswerData) {
        // The answer does not fit: take it off the line so that the next
        // request meets its own answer, and refuse it.
        troubled = true;
        const Result drained = link::DiscardBytes(channel, port, length);
        return drained == kSuccess ? kAnswerTooLong : drained;
      }
      if (length > 0) {
        const std::span<std::uint8_t> rest = std::span(answer).subspan(frame::kAnswerHeaderRead, length);
        if (const Result result = link::ReadExact(channel, port, rest); result != kSuccess) {
          troubled = true;
          return result;
        }
      }
      total += length;
    }
    answerSize = total;
    if (!request.validate) return kSuccess;

    const std::span<const std::uint8_t> received = std::span(answer).first(total);
    const Result verdict = frame::ValidateAnswer(received, request.expected, seq);
    if (IsGenuineAnswer(received, verdict)) {
      channel.slot.Answered(request.type, answer[frame::kOffsetStatus]);
    } else {
      troubled = true;
    }
    if (verdict == kSuccess) return kSuccess;
    answerSize = 0;
    if (attemptsLeft == 0) return verdict;
    --attemptsLeft;
  }
}

}  // namespace

Result Run(Channel& channel, int port, const Request& request, ResponseBuffer& answer, std::size_t& answerSize) {
  answerSize = 0;
  if (request.data.size() + frame::kFrameOverhead > kRequestBufferSize) return kCommandTooLong;

  RequestLockGuard lock(channel);
  // A new exchange never starts on bytes an earlier one left: what is queued
  // is discarded before the frame goes out, and after an exchange that did
  // not end cleanly, what is still on its way as well. Within the exchange
  // nothing is discarded: its later sends meet late bytes and reject them.
  const int quietMs = channel.lineUnsettled ? SettleQuietMs(channel) : 0;
  link::DiscardStaleBytes(channel, port, quietMs, quietMs * kSettleBoundInQuietPeriods);
  bool troubled = true;
  const Result result = RunAttempts(channel, port, request, answer, answerSize, troubled);
  channel.lineUnsettled = troubled;
  // A slot wait sleeping on this line meanwhile had the terminal armed for
  // its 13-byte envelope; the exchange armed it for its own answer. The wait
  // arms it again at once rather than at the end of its slice.
  channel.slot.RaiseSignal();
  return result;
}

}  // namespace bridge::exchange
