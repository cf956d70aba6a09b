// Class-FF storage commands on a channel.
#include "bridge/core/storage_transmit.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "bridge/core/family_switch.h"
#include "bridge/core/reader_commands.h"
#include "bridge/core/storage_commands.h"

namespace bridge {

// Runs the command into a local buffer of kStorageMaxResponse bytes and copies it to `answer` only
// once its final length is known.
Result TransmitStorageCommand(Channel& channel, int port, std::span<const std::uint8_t> command,
                              std::span<std::uint8_t> answer, std::uint32_t& answerLength) {
  answerLength = 0;
  // Held to the end, the power-on after a family switch included, so no poll falls between the
  // command's escapes and the ATR refresh.
  std::lock_guard chain(channel.chainLock);
  // Adapts ReaderEscape's 32-bit length to the size_t length the storage command tables take.
  const StorageEscape escape = [&](std::span<const std::uint8_t> request, std::span<std::uint8_t> reply,
                                   std::size_t& replyLength) {
    std::uint32_t length = 0;
    const Result result = ReaderEscape(channel, port, request, reply, length);
    replyLength = length;
    return result;
  };
  ForgetRemovedCard(channel.storage, channel.slot.Snapshot().removals);
  std::array<std::uint8_t, kStorageMaxResponse> response{};
  const StorageOutcome outcome = RunStorageCommand(channel.storage, command, escape, response);
  // A failed escape ends the call with its result, and `answerLength` stays 0 as set above.
  if (outcome.result != SCARD_S_SUCCESS) return outcome.result;
  std::size_t length = outcome.responseLength;
  if (outcome.powerCard) {
    std::uint8_t status = 0;
    // On failure the command's own answer gives way to the status word alone: 0x6400 splits into
    // 0x64 and 0x00, two bytes in all, and the stale ATR is cleared.
    if (PowerOnIntoAtrStore(channel, port, kPowerSelectAutomatic, status) != SCARD_S_SUCCESS) {
      channel.atr.Clear();
      response[0] = static_cast<std::uint8_t>(kSwNoCardInFamily >> 8);
      response[1] = static_cast<std::uint8_t>(kSwNoCardInFamily & 0xFF);
      length = 2;
    }
    // The chip size just given belongs to the card in the slot now; the
    // switch and the power-on may themselves have shown it as a new card.
    channel.storage.removalsSeen = channel.slot.Snapshot().removals;
  }
  // Written before the size check, so a short buffer still learns the length it needs.
  answerLength = static_cast<std::uint32_t>(length);
  if (length > answer.size()) return SCARD_E_INSUFFICIENT_BUFFER;
  std::copy_n(response.begin(), length, answer.begin());
  return SCARD_S_SUCCESS;
}

}  // namespace bridge
