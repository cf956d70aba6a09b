// Acting on a modal dialog from inside its own event loop: a card button runs
// its dialog modally, so a scripted walk (the demo, the tests) schedules what
// it wants to do in the dialog before it presses the button.
#pragma once

#include <chrono>
#include <functional>

#include "framework/dialog.h"

namespace quillon {

inline constexpr std::chrono::milliseconds kDialogWatchLimit{10000};

// Once a visible dialog built from template `templateId` is up, runs `action`
// on it (from the event loop). Gives up, with `onTimeout`, after `limit`.
void WhenDialogOpens(int templateId, std::function<void(framework::Dialog&)> action,
                     std::function<void()> onTimeout = {}, std::chrono::milliseconds limit = kDialogWatchLimit);

}  // namespace quillon
