/*
 * Supplies the default CardPcsc: each method forwards to the PC/SC function of the same name,
 * turning spans into pointer and length pairs. SystemCardPcsc hands out a single function-local
 * instance that every dialog taking the default shares.
 */
#include "dialogs/card_pcsc.h"

#include <algorithm>

namespace dialogs {
namespace {

class SystemPcsc final : public CardPcsc {
 public:
  LONG BeginTransaction(SCARDHANDLE card) override { return SCardBeginTransaction(card); }
  LONG EndTransaction(SCARDHANDLE card, DWORD disposition) override { return SCardEndTransaction(card, disposition); }
  LONG Transmit(SCARDHANDLE card, const SCARD_IO_REQUEST& sendPci, std::span<const std::uint8_t> send,
                SCARD_IO_REQUEST* receivePci, std::span<std::uint8_t> receive, DWORD* receivedLength) override {
    // Never offer more room than the buffer has.
    *receivedLength = std::min<DWORD>(*receivedLength, static_cast<DWORD>(receive.size()));
    return SCardTransmit(card, &sendPci, send.data(), static_cast<DWORD>(send.size()), receivePci, receive.data(),
                         receivedLength);
  }
  // The output capacity passed is the whole output span.
  LONG Control(SCARDHANDLE card, DWORD controlCode, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
               DWORD* bytesReturned) override {
    return SCardControl(card, controlCode, input.data(), static_cast<DWORD>(input.size()), output.data(),
                        static_cast<DWORD>(output.size()), bytesReturned);
  }
};

}  // namespace

CardPcsc& SystemCardPcsc() {
  // Built on the first call; C++ makes that initialization thread-safe.
  static SystemPcsc pcsc;
  return pcsc;
}

}  // namespace dialogs
