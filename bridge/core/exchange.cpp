#include "bridge/core/exchange.h"

#include <algorithm>
#include <chrono>

#include "bridge/core/link.h"

namespace bridge::exchange {
namespace {

using Clock = std::chrono::steady_clock;

// Reads the answer header; for the transfer, passes over time extensions
// within their budget. Caller holds the request lock.
Result ReadHeader(const Channel& channel, int port, const Request& request, ResponseBuffer& answer,
                  Clock::time_point sent) {
  const auto budget = std::chrono::milliseconds(link::AnswerWaitMs(channel)) * kTimeExtensionBudgetInPollLimits;
  for (;;) {
    answer.fill(0);
    if (const Result result = link::ReadResponseHeader(channel, port, answer); result != kSuccess) return result;
    if (!request.honourTimeExtension || !frame::IsTimeExtension(answer)) return kSuccess;
    if (Clock::now() - sent >= budget) return kErrorTimeout;
  }
}

}  // namespace

Result Run(Channel& channel, int port, const Request& request, ResponseBuffer& answer, std::size_t& answerSize) {
  answerSize = 0;
  if (request.data.size() + frame::kFrameOverhead > kRequestBufferSize) return kCommandTooLong;

  RequestLockGuard lock(channel);
  std::array<std::uint8_t, kRequestBufferSize> frameArea{};
  int attemptsLeft = kExtraAttempts;
  for (;;) {
    const std::uint8_t seq = channel.sequenceCounter++;
    const std::size_t frameSize = frame::BuildRequest(frameArea, request.type, seq, request.specific, request.data);
    if (const Result result = link::WriteFrame(port, std::span(frameArea).first(frameSize)); result != kSuccess) {
      return result;
    }

    if (const Result result = ReadHeader(channel, port, request, answer, Clock::now()); result != kSuccess) {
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
        const Result drained = link::DiscardBytes(channel, port, length);
        return drained == kSuccess ? kAnswerTooLong : drained;
      }
      if (length > 0) {
        const std::span<std::uint8_t> rest = std::span(answer).subspan(frame::kAnswerHeaderRead, length);
        if (const Result result = link::ReadExact(channel, port, rest); result != kSuccess) return result;
      }
      total += length;
    }
    answerSize = total;
    if (!request.validate) return kSuccess;

    const Result verdict = frame::ValidateAnswer(std::span(answer).first(total), request.expected, seq);
    if (verdict == kSuccess) return kSuccess;
    answerSize = 0;
    if (attemptsLeft == 0) return verdict;
    --attemptsLeft;
  }
}

}  // namespace bridge::exchange
