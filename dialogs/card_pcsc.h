// The PC/SC calls that card dialogs make on the main dialog's card handle.
// Dialogs receive an implementation at construction; the default is the PC/SC
// library the program is bound to (the platform's, or the serial bridge in its
// place). Tests hand in their own to watch or fail the calls.
#pragma once

#include <winscard.h>

#include <cstdint>
#include <span>

namespace dialogs {

class CardPcsc {
 public:
  virtual ~CardPcsc() = default;

  virtual LONG BeginTransaction(SCARDHANDLE card) = 0;
  virtual LONG EndTransaction(SCARDHANDLE card, DWORD disposition) = 0;
  // `*receivedLength` is the receive capacity on the call (at most
  // receive.size()) and the number of bytes received on return.
  virtual LONG Transmit(SCARDHANDLE card, const SCARD_IO_REQUEST& sendPci, std::span<const std::uint8_t> send,
                        SCARD_IO_REQUEST* receivePci, std::span<std::uint8_t> receive, DWORD* receivedLength) = 0;
  virtual LONG Control(SCARDHANDLE card, DWORD controlCode, std::span<const std::uint8_t> input,
                       std::span<std::uint8_t> output, DWORD* bytesReturned) = 0;
};

// The bound PC/SC library's own functions.
CardPcsc& SystemCardPcsc();

}  // namespace dialogs
