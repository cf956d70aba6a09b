// Caption of the message boxes that card dialogs own.
#pragma once

namespace dialogs {

inline constexpr const char* kCardDialogMessageCaption = "VX3170 Demo.";

}  // namespace dialogs
