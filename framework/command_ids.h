// Command and control identifiers that the framework itself gives meaning to.
#pragma once

namespace framework {

// Commands that end a dialog by default: OK saves the data exchange and ends
// the dialog with 1, Cancel ends it with 2. A dialog control with one of these
// identifiers sends that command when clicked.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

// Identifier of controls that nothing addresses (labels, group boxes, lines).
inline constexpr int kStaticId = -1;

// System command of the window's close box. System commands compare with their
// low four bits cleared, since the platform keeps those bits for itself.
inline constexpr unsigned kSysCommandClose = 0xF060;
inline constexpr unsigned kSysCommandMask = 0xFFF0;

}  // namespace framework
