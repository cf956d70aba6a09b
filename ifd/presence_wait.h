// The presence wait the service runs on its own thread for each reader
// (TAG_IFD_POLLING_THREAD_WITH_TIMEOUT), and its stop request
// (TAG_IFD_STOP_POLLING_THREAD).
//
// The wait returns as soon as the slot changes: at once when the reader's
// card-change notification arrives (the driver turns notifications on when it
// opens the line), or when an exchange of another thread took one (the
// channel's slot view counted an event since the service last asked);
// otherwise at the next probe that finds the slot different from what the
// service was last told. Probing covers a reader that sends no notifications.
// On a line that hung up the wait tries to open the device again
// (ReopenReaderLine) and returns once it is back.
#pragma once

#include "ifd/ifd_api.h"

namespace ifd {

// Interval of the probes while a wait sleeps.
inline constexpr int kProbeIntervalMs = 500;
// How long a wait on a line that is gone tries to open it again (every
// kReopenIntervalMs) before it reports the reader gone, so that the service
// does not spin on a dead reader.
inline constexpr int kLineDownPauseMs = 1000;

// Waits at most `timeoutMs` for the slot to change. IFD_SUCCESS on a change,
// on the time limit and on a stop request (the service then asks for the
// presence again) and once a line that was gone is open again;
// IFD_NO_SUCH_DEVICE while the line is gone or the reader is not served.
RESPONSECODE WaitForPresenceChange(DWORD lun, int timeoutMs);

// Ends the running wait of `lun` at once; when none runs, the next one
// returns at once. IFD_SUCCESS.
RESPONSECODE StopPresenceWait(DWORD lun);

}  // namespace ifd
