// Watches SCardTransmit as the card dialogs call it: the test program defines
// the function itself, records the card handle and the send protocol of each
// call, and passes the call on to the PC/SC library the program is bound to.
// The serial bridge ignores the send protocol, so only this shows which
// protocol a dialog sends with.
#pragma once

#include <winscard.h>

#include <vector>

namespace quillon {

struct WatchedTransmit {
  SCARDHANDLE card = 0;
  DWORD protocol = 0;  // the send protocol control record's protocol
  LONG result = 0;
};

// Every SCardTransmit since the last ClearTransmits, in order.
std::vector<WatchedTransmit> Transmits();
void ClearTransmits();

}  // namespace quillon
