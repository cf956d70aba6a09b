// The exchange procedure every reader request follows: take the request lock,
// build the frame with the next sequence number, write it, read the answer
// header and data, validate, and send again (at most three sends in all) when
// the header did not come or the answer did not validate. A failed data read
// or write ends the exchange at once. The lock is given back on every path.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "bridge/core/channel.h"
#include "bridge/core/frame.h"
#include "bridge/core/result_codes.h"

namespace bridge::exchange {

// Response buffer: 11 bytes of frame and at most 289 of data.
inline constexpr std::size_t kResponseBufferSize = 300;
// Frame area: 11 bytes of frame and at most 389 of data.
inline constexpr std::size_t kRequestBufferSize = 400;
// Sends of one request: the first and two more.
inline constexpr int kExtraAttempts = 2;
// Time extensions are honoured while the attempt has waited for less than
// this many poll limits in all; a reader that keeps asking for time after
// that is treated as one whose answer did not come.
inline constexpr int kTimeExtensionBudgetInPollLimits = 10;

// Before an exchange that follows one in which a send did not get its own
// answer whole, the line must stay quiet this long (the poll limit, within this cap)
// for the late answers still on their way to be taken off it; a reader that
// keeps sending is given at most this many quiet periods in all.
inline constexpr int kSettleQuietCapMs = 250;
inline constexpr int kSettleBoundInQuietPeriods = 10;

enum class HeaderRetry {
  kNewSequence,   // a header that did not come: send a new frame with a new bSeq
  kSameSequence,  // the transfer's rule: send the same bSeq again
};

struct Request {
  frame::MessageType type = frame::MessageType::kEscape;
  frame::Specific specific{};
  std::span<const std::uint8_t> data;
  frame::MessageType expected = frame::MessageType::kEscapeAnswer;
  // Largest answer data the request's own buffer holds.
  std::size_t maxAnswerData = kResponseBufferSize - frame::kFrameOverhead;
  // Read the 11-byte header only and validate it as the whole answer.
  bool headerOnly = false;
  // Read the answer but do not validate it (the monitor command).
  bool validate = true;
  // Wait on through time extensions (the transfer).
  bool honourTimeExtension = false;
  HeaderRetry headerRetry = HeaderRetry::kNewSequence;
};

using ResponseBuffer = std::array<std::uint8_t, kResponseBufferSize>;

// Runs the exchange on `channel` (its request lock, sequence counter and
// poll limit) over `port`. Before it sends, the bytes earlier exchanges left
// on the line are discarded (link::DiscardStaleBytes). On success `answer`
// holds the answer frame and
// `answerSize` its length (header, data and checksum). An answer announcing
// more than maxAnswerData bytes is read and dropped and gives kAnswerTooLong.
Result Run(Channel& channel, int port, const Request& request, ResponseBuffer& answer, std::size_t& answerSize);

}  // namespace bridge::exchange
