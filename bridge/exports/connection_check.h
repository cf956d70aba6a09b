// The check the Linux names make on a connection before they report on it or
// begin a transaction over it, as pcsc-lite does: the handle must be an open
// connection, and a connection that holds the card must not have lost it.
#pragma once

#include <winscard.h>

namespace bridge::exports {

// SCARD_E_INVALID_HANDLE for a number that is no open connection of the
// bridge (0 included); SCARD_W_REMOVED_CARD when the card of a connection
// that holds one (shared or exclusive) was removed or swapped since the
// connection was made or last reconnected; SCARD_S_SUCCESS otherwise. When no
// slot monitor runs, a connection that holds the card first asks the reader
// (a parameters request, which leaves the card as it is), so that a removal is
// learned from its answer; nothing is asked while another thread is in the
// middle of a chained transmit.
LONG CheckConnection(SCARDHANDLE hCard);

}  // namespace bridge::exports
