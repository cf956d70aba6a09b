// The card monitor's reset of a newly inserted card: the power cycle and
// protocol steps of pcsc/card_power.h, with the texts the main dialog shows.
#pragma once

#include <PCSC/winscard.h>

#include <string>

#include "pcsc/card_power.h"
#include "pcsc/pcsc_api.h"

namespace quillon {

// Cold-resets the card on `card` and fills the ATR text and the protocol text
// (left as they were passed in when no protocol is determined). Stores the
// protocol through `protocol`. The connection stays open: the main dialog and
// its card buttons keep using the same handle after the monitor's reset.
// Returns 0, or SCARD_F_UNKNOWN_ERROR on any failure.
LONG ResetAndReadAtr(pcsc::PcscApi& pcsc, SCARDHANDLE card, std::string& atrText, std::string& protocolText,
                     DWORD* protocol);

}  // namespace quillon
