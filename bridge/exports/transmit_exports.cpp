// SCardTransmit.
#include <cstdint>
#include <span>

#include "bridge/core/bridge_state.h"
#include "bridge/core/reader_commands.h"
#include "bridge/core/storage_transmit.h"
#include "bridge/exports/card_handle.h"
#include "bridge/exports/guarded_call.h"
#include "bridge/exports/pcsc_abi.h"

namespace bridge::exports {
namespace {

LONG Transmit(SCARDHANDLE hCard, const SCARD_IO_REQUEST* pioSendPci, LPCBYTE pbSendBuffer, DWORD cbSendLength,
              SCARD_IO_REQUEST* pioRecvPci, LPBYTE pbRecvBuffer, LPDWORD pcbRecvLength) {
  const LONG handle = CheckCardHandle(hCard);
  if (handle != SCARD_S_SUCCESS) return handle;
  // Class FF is the reader's own (storage-card commands, SELECT CARD TYPE):
  // answered without a powered card, never sent to one.
  const bool storage = pbSendBuffer != nullptr && IsStorageCommand(std::span(pbSendBuffer, cbSendLength));
  if (!storage && State().atr.AtrLength() == 0) return SCARD_E_NO_SMARTCARD;
  if (pcbRecvLength == nullptr || (pbSendBuffer == nullptr && cbSendLength != 0)) return SCARD_E_INVALID_PARAMETER;
  const std::span<const std::uint8_t> command(pbSendBuffer, cbSendLength);
  if (pioRecvPci != nullptr) {
    // The reader runs the card's protocol itself; the record is only echoed.
    if (pioSendPci != nullptr) {
      pioRecvPci->dwProtocol = pioSendPci->dwProtocol;
      pioRecvPci->cbPciLength = pioSendPci->cbPciLength;
    } else {
      pioRecvPci->dwProtocol = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;
      pioRecvPci->cbPciLength = sizeof(SCARD_IO_REQUEST);
    }
  }
  // A null receive buffer asks for the answer's length: the command still
  // runs, its answer is counted and dropped.
  std::span<std::uint8_t> answer;
  if (pbRecvBuffer != nullptr) answer = std::span(pbRecvBuffer, *pcbRecvLength);
  std::uint32_t total = 0;
  const int port = static_cast<int>(hCard);
  const Result result = storage ? TransmitStorageCommand(State(), port, command, answer, total)
                                : TransmitChained(port, command, answer, total);
  if (result == SCARD_S_SUCCESS || result == SCARD_E_INSUFFICIENT_BUFFER) {
    *pcbRecvLength = total;
    return pbRecvBuffer == nullptr ? SCARD_S_SUCCESS : result;
  }
  *pcbRecvLength = 0;
  return result;
}

}  // namespace
}  // namespace bridge::exports

// Sends a command APDU to the powered card and returns its answer, chaining
// long commands and answers in blocks. The protocol in pioSendPci is not used
// (the reader runs the card's protocol); pioRecvPci, when given, receives
// pioSendPci's fields, or protocol T0|T1 and length 16 without one.
// *pcbRecvLength is the receive buffer's capacity on entry and the answer's
// length on return; a null pbRecvBuffer asks for the length only (the
// command still runs). Returns SCARD_S_SUCCESS; SCARD_E_UNEXPECTED for the
// handle 0; SCARD_E_INVALID_HANDLE for a handle that is no open port of the
// bridge (INVALID_HANDLE_VALUE, -1, gets the exchange's 6, as every reader
// request on it does); SCARD_E_NO_SMARTCARD when no card is powered;
// SCARD_E_INSUFFICIENT_BUFFER with the needed length when the answer does not
// fit (nothing written past the buffer); SCARD_E_INVALID_PARAMETER for a
// null length or command; SCARD_F_INTERNAL_ERROR for a chaining the reader
// should not answer; or the exchange's code (*pcbRecvLength 0).
VORELINK_EXPORT LONG SCardTransmit(SCARDHANDLE hCard, const SCARD_IO_REQUEST* pioSendPci, LPCBYTE pbSendBuffer,
                                   DWORD cbSendLength, SCARD_IO_REQUEST* pioRecvPci, LPBYTE pbRecvBuffer,
                                   LPDWORD pcbRecvLength) {
  return bridge::exports::Guarded([&] {
    return bridge::exports::Transmit(hCard, pioSendPci, pbSendBuffer, cbSendLength, pioRecvPci, pbRecvBuffer,
                                     pcbRecvLength);
  });
}
