// Powering a card down and up again through the reader and reading its protocol.
//
// The steps the main dialog's card-type selection and card monitor take on
// the main connection, and that a card dialog repeats when the user asks it to
// power the card up again: cold-reset through SCardControl, then take the
// protocol the reader reports or, when it reports none, have the reader select
// one of those it supports.
#pragma once

#include <PCSC/winscard.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pcsc/pcsc_api.h"

namespace pcsc {

// "T0", "T1", "T0&T1" for 1, 2, 3 (after masking with 3); empty for 0.
std::string ProtocolText(DWORD protocol);

// IOCTL_SMARTCARD_POWER with SCARD_POWER_DOWN, no output.
LONG PowerDownCard(PcscApi& pcsc, SCARDHANDLE card);

// IOCTL_SMARTCARD_POWER with SCARD_COLD_RESET; `atr` receives the bytes the
// reader returned (at most 64), or nothing on failure.
LONG ColdResetCard(PcscApi& pcsc, SCARDHANDLE card, std::vector<std::uint8_t>& atr);

// Powers the card down, then cold-resets it; `atr` receives the bytes the
// reader returned (at most 64). The first failing call's result is returned.
LONG PowerCycleCard(PcscApi& pcsc, SCARDHANDLE card, std::vector<std::uint8_t>& atr);

// The calls of ReadOrSelectProtocol, to say which one failed.
enum class ProtocolStep {
  kCurrentProtocol,  // SCardGetAttrib SCARD_ATTR_CURRENT_PROTOCOL_TYPE
  kProtocolTypes,    // SCardGetAttrib SCARD_ATTR_PROTOCOL_TYPES
  kSelectProtocol,   // SCardControl IOCTL_SMARTCARD_SET_PROTOCOL
};

// Reads the current protocol (masked with 3) into `protocol`; when it is 0,
// reads the supported protocol types and has the reader select one of them
// (masked with 3), which is stored in `protocol` in its turn. Returns the
// first failing call's result, and names that call in `failedStep` when given.
LONG ReadOrSelectProtocol(PcscApi& pcsc, SCARDHANDLE card, DWORD& protocol, ProtocolStep* failedStep = nullptr);

}  // namespace pcsc
