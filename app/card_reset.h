// Powering a card down and up again through the reader and reading its protocol.
//
// Shared by the card-type selection and the card monitor: both cold-reset the
// card through SCardControl on the main dialog's connection, show the ATR, and
// take the protocol the reader reports or, when it reports none, have the
// reader select one of those it supports.
#pragma once

#include <PCSC/winscard.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/pcsc_api.h"

namespace quillon {

// "T0", "T1", "T0&T1" for 1, 2, 3 (after masking with 3); empty for 0.
std::string ProtocolText(DWORD protocol);

// Powers the card down, then cold-resets it; `atr` receives the bytes the
// reader returned (at most 64). The first failing call's result is returned.
LONG PowerCycleCard(PcscApi& pcsc, SCARDHANDLE card, std::vector<std::uint8_t>& atr);

// Reads the current protocol (masked with 3) into `protocol`; when it is 0,
// reads the supported protocol types and has the reader select one of them
// (masked with 3), which is stored in `protocol` in its turn. Returns the
// first failing call's result.
LONG ReadOrSelectProtocol(PcscApi& pcsc, SCARDHANDLE card, DWORD& protocol);

// Cold-resets the card on `card` and fills the ATR text and the protocol text
// (left as they were passed in when no protocol is determined). Stores the
// protocol through `protocol`. The connection stays open: the main dialog and
// its card buttons keep using the same handle after the monitor's reset.
// Returns 0, or SCARD_F_UNKNOWN_ERROR on any failure.
LONG ResetAndReadAtr(PcscApi& pcsc, SCARDHANDLE card, std::string& atrText, std::string& protocolText, DWORD* protocol);

}  // namespace quillon
