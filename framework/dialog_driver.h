// Drives a dialog the way a user would, through the real widgets, for tests
// (offscreen) and for scripted walks. Each action does what the user's action
// does: nothing on a disabled or hidden control.
#pragma once

#include <string_view>

#include "framework/dialog.h"

namespace framework::driver {

// Clicks a push button, check box or radio button.
void Click(Dialog& dialog, int id);
// Chooses an item of a drop-down list: selects it and sends the selection change.
void Choose(Dialog& dialog, int id, int index);
// Replaces the text of an edit as typing would: the character limit and the
// digits-only rule apply, and multi-line edits then read back with "\r\n".
void Type(Dialog& dialog, int id, std::string_view text);
// Presses a key (Qt::Key_Return, Qt::Key_Escape, ...) on the control holding the
// focus, or on the dialog when no control holds it.
void PressKey(Dialog& dialog, int qtKey, int qtModifiers = 0);

}  // namespace framework::driver
