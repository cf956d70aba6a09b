// Texts for result codes, as pcsc_stringify_error hands them to programs.
#pragma once

#include <winscard.h>

namespace bridge::exports {

// A text for `code`: the PC/SC codes, the bridge's line and answer-validation
// codes and the reader's own failures. Codes without a fixed text are
// formatted into a per-thread buffer that the next call on the same thread
// replaces. Never null.
const char* ResultText(LONG code);

}  // namespace bridge::exports
