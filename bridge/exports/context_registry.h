// The contexts the bridge handed out and that are not released yet.
#pragma once

#include <winscard.h>

namespace bridge::exports {

// True for a context handle SCardEstablishContext gave and SCardReleaseContext
// has not taken back.
bool IsLiveContext(SCARDCONTEXT context);

}  // namespace bridge::exports
