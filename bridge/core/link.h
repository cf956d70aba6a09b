// The serial link: writing a frame and reading answer bytes, each bounded.
// Callers hold the channel's request lock; reads wait at most its poll limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "bridge/core/channel.h"
#include "bridge/core/result_codes.h"

namespace bridge::link {

// Turns a platform (errno-style) failure into the bridge's Win32 code:
// a bad descriptor 6, an invalid argument 87, a time-out 1460, anything else
// (a hang-up, an I/O error) 31.
Result TranslateSystemError(int code);

// How long a read may wait for its bytes: the channel's poll limit in
// milliseconds, at least 1.
int AnswerWaitMs(const Channel& channel);

// Writes one whole frame: 6 for an invalid descriptor, 87 for an empty frame,
// otherwise 0 or the write's failure.
Result WriteFrame(int port, std::span<const std::uint8_t> frame);

// Waits with poll() until bytes.size() bytes are queued, at most
// AnswerWaitMs(channel), and reads exactly them: 6 for an invalid descriptor, 22 for
// a read of nothing, 1460 when they did not come in time. More than
// platform::kMaxWholeArrival bytes are waited for and read in pieces of that
// size within the one limit (after a time-out, the pieces that came are read).
Result ReadExact(const Channel& channel, int port, std::span<std::uint8_t> bytes);

// Reads the first 11 bytes of the next answer into `header`, passing over
// notification envelopes (13 bytes each; one announcing more than 2 data
// bytes gives SCARD_E_UNEXPECTED) after applying each to the channel
// (ApplyNotification). A reader that sends nothing but envelopes gets 1460
// after kMaxSkippedEnvelopes of them.
inline constexpr int kMaxSkippedEnvelopes = 32;
Result ReadResponseHeader(Channel& channel, int port, std::span<std::uint8_t> header);

// Reads `count` bytes and drops them, in pieces, each piece waiting at most
// AnswerWaitMs(channel): keeps the line in step after an answer the bridge refuses.
Result DiscardBytes(const Channel& channel, int port, std::size_t count);

// Takes off the line the bytes that earlier exchanges left on it, so that a
// new exchange never starts on them: what is queued now and, when `quietMs`
// is above 0, whatever keeps arriving until the line has been quiet for
// `quietMs` (all within `boundMs`). Whole notification envelopes among the
// bytes are applied as the slot monitor would have applied them. A line that
// fails ends the discarding; the exchange then meets the failure itself.
// Returns the number of bytes discarded.
std::size_t DiscardStaleBytes(Channel& channel, int port, int quietMs, int boundMs);

}  // namespace bridge::link
