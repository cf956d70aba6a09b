// Keeping a channel's record of the reader's card family (StorageSelection)
// in step with the reader.
//
// The reader changes family on its own family switch (kSwitchCardMode),
// whoever sends it: SELECT CARD TYPE (storage_commands.h), Quillon and the
// card command library through the reader escape (SCardControl in the
// drop-in, IFDHControl in the driver), and the driver's search for a mute
// card's family (family_search.h). The class-FF storage commands act on the
// family recorded here, so every successful switch is recorded, under the
// channel's chain lock that guards the record.
//
// A card's removal does not change the reader's family (the reader stays in
// the family it was switched to, and so does the emulator), so the family is
// kept; what belongs to the card alone, the AT24C chip size given with
// SELECT CARD TYPE, is forgotten. No other per-card state is kept in the
// channel: a card's verification (PIN, PSC, passwords) lives in the card and
// ends with its power.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "bridge/core/channel.h"
#include "bridge/core/result_codes.h"
#include "bridge/core/storage_commands.h"

namespace bridge {

// The card type a reader escape request switched the reader to: `request` is
// a kSwitchCardMode request (vendor header, wValue a card type 1..9) and
// `answer` the reader's answer to it, whose status byte says it was done.
// std::nullopt for any other request, an answer without its status byte, or
// a refusal.
std::optional<std::uint8_t> SwitchedCardType(std::span<const std::uint8_t> request,
                                             std::span<const std::uint8_t> answer);

// Whether `request` is a kSwitchCardMode request at all (answered or not).
bool IsFamilySwitchRequest(std::span<const std::uint8_t> request);

// Records that the reader is now in `cardType`'s family, for the card the
// slot holds after `removals` removals. A switch into another family gives
// the AT24C chip its default (AT24C02); a switch into the family the record
// already holds keeps the chip. Caller holds the chain lock.
void NoteReaderFamily(StorageSelection& selection, std::uint8_t cardType, std::uint32_t removals);

// Forgets what belongs to a card that has gone: when the slot's removal
// count is no longer the one the record was made under, the AT24C chip
// returns to its default. The family stays. Caller holds the chain lock.
void ForgetRemovedCard(StorageSelection& selection, std::uint32_t removals);

// A reader escape request from a program (SCardControl, IFDHControl): as
// ReaderEscape (reader_commands.h), and a family switch that the reader
// carried out is recorded in the channel. A family switch runs under the
// chain lock, so no storage command falls between the switch and its
// record; other requests do not take it. Must not be called with the chain
// lock held.
Result ProgramReaderEscape(Channel& channel, int port, std::span<const std::uint8_t> request,
                           std::span<std::uint8_t> answer, std::uint32_t& answerLength);

}  // namespace bridge
