#include "dialogs/apdu_exchange.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "dialogs/text_conversions.h"

namespace dialogs::apdu {

SendOutcome SendApdu(std::string_view apduText, SCARDHANDLE card, DWORD protocol, pcsc::PcscApi& pcsc, ApduView& view) {
  std::array<std::uint8_t, kSendBufferSize> send{};
  std::array<std::uint8_t, kReceiveBufferSize> receive{};
  DWORD receivedLength = kReceiveBufferSize;

  // The text is one command; a command that does not fit the send buffer is
  // refused whole rather than sent cut short.
  const std::int32_t count = HexTextToBytes(send, apduText);
  if (count < 0 || static_cast<std::size_t>(count) > send.size()) {
    view.AppMessage(kTooLongMessage);
    return SendOutcome::kRefused;
  }

  const SCARD_IO_REQUEST sendPci{protocol, sizeof(SCARD_IO_REQUEST)};
  SCARD_IO_REQUEST receivePci{0, sizeof(SCARD_IO_REQUEST)};
  // The transaction keeps other applications sharing the reader from
  // interleaving; if it cannot begin, the transmit decides the outcome.
  pcsc.BeginTransaction(card);
  const LONG result = pcsc.Transmit(card, sendPci, std::span<const std::uint8_t>(send.data(), count), &receivePci,
                                    receive, receivedLength);
  if (result != SCARD_S_SUCCESS) {
    view.SetResponse(kTransmitFailedResponse);
    view.DialogMessage(kSendErrorMessage);
    pcsc.EndTransaction(card, SCARD_LEAVE_CARD);
    return SendOutcome::kTransmitFailed;
  }
  view.DialogMessage(kSendSuccessMessage);
  // A PC/SC library reporting more than the buffer holds must not make the
  // dump read past it.
  const std::size_t shown = std::min<std::size_t>(receivedLength, receive.size());
  view.SetResponse(FormatHexDump(std::span<const std::uint8_t>(receive.data(), shown)));
  pcsc.EndTransaction(card, SCARD_LEAVE_CARD);
  return SendOutcome::kSent;
}

}  // namespace dialogs::apdu
