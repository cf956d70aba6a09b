// A class-FF storage command on a channel: the one place where the drop-in's
// SCardTransmit and the reader driver's IFDHTransmitToICC meet the storage
// command tables.
#pragma once

#include <cstdint>
#include <span>

#include "bridge/core/channel.h"
#include "bridge/core/result_codes.h"

namespace bridge {

// Status word after a SELECT CARD TYPE whose family switch succeeded but
// whose card gave no ATR in the new family.
inline constexpr std::uint16_t kSwNoCardInFamily = 0x6400;

// Carries out `command` (class FF) with the channel's escape requests, under
// its chain lock, so that no poll falls between the requests of one command.
// A SELECT CARD TYPE that switched the family powers the card, so the
// channel's ATR is the new family's. `answer` receives data and status word;
// SCARD_E_INSUFFICIENT_BUFFER with the needed length in `answerLength` when
// it does not fit.
Result TransmitStorageCommand(Channel& channel, int port, std::span<const std::uint8_t> command,
                              std::span<std::uint8_t> answer, std::uint32_t& answerLength);

}  // namespace bridge
