// Powering the card and selecting its protocol, for the service's power and
// protocol calls and for the control codes that programs written for the
// reader's own platform send (IOCTL_SMARTCARD_POWER, _SET_PROTOCOL).
#pragma once

#include <cstdint>
#include <span>

#include "ifd/ifd_api.h"
#include "ifd/reader_line.h"

namespace ifd {

// What a power-up does with a card that does not answer in the reader's
// present family.
enum class MuteCard {
  kSearchFamily,  // the service's own power-up: look for the card's family (bridge/core/family_search.h)
  kStaysMute,     // a program's power control code: the program chose the family, keep it
};

// Powers the card on (the reader resets a powered card) and copies the ATR
// to `atr`. A card mute in the reader's family is looked for in the other
// families when `mute` says so. The card's protocol is left unknown:
// EnsureProtocolRead asks the reader for it when it is first needed, so that
// the service, which powers an inserted card before it tells any client,
// waits for one exchange on the line instead of two. IFD_SUCCESS;
// IFD_ICC_NOT_PRESENT with no card; IFD_ERROR_POWER_ACTION when the card
// does not answer or its ATR does not fit `atr` (or MAX_ATR_SIZE);
// IFD_NO_SUCH_DEVICE when the line is gone. `atrLength` is 0 on every
// failure, and the channel's ATR state cleared.
RESPONSECODE PowerUpCard(ReaderLine& line, std::span<std::uint8_t> atr, DWORD& atrLength, MuteCard mute);

// The powered card's protocol (bridge::kProtocolT0 or kProtocolT1) in
// `protocol`: the one known since the last power-up, otherwise read from the
// reader once (its parameters request) under the channel's chain lock, so
// that callers on other threads neither ask twice nor interleave with a
// power-up's family search. Used by everything that needs the protocol:
// protocol selection, the protocol capabilities, Quillon's protocol control
// code. IFD_SUCCESS; IFD_ICC_NOT_PRESENT without a powered card (or when the
// read finds the slot empty); IFD_NO_SUCH_DEVICE when the line is gone;
// IFD_COMMUNICATION_ERROR when the reader does not answer the read or refuses
// it. A failed read leaves the protocol unknown and the ATR as it is (the
// card stays powered); the next caller asks again. `protocol` is
// kProtocolNone on every failure.
RESPONSECODE EnsureProtocolRead(ReaderLine& line, std::uint8_t& protocol);

// Powers the card off and clears the channel's ATR state.
RESPONSECODE PowerDownCard(ReaderLine& line);

// Selects SCARD_PROTOCOL_T0 or _T1 for the powered card: the protocol the
// reader runs already (EnsureProtocolRead: read at the first selection after
// a power-up) is kept without a further request; another is set with the
// reader's set-parameters request (Fi/Di from the ATR's TA1 when it has
// one). IFD_SUCCESS; IFD_PROTOCOL_NOT_SUPPORTED for another protocol or one
// the card refuses; IFD_ICC_NOT_PRESENT without a powered card;
// IFD_NO_SUCH_DEVICE when the line is gone; IFD_COMMUNICATION_ERROR when the
// reader does not tell the card's protocol (the failure a power-up reported
// while it read the protocol itself).
RESPONSECODE SelectProtocol(ReaderLine& line, DWORD protocol);

}  // namespace ifd
