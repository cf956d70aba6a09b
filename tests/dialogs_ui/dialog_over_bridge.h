// Test fixture: one card dialog offscreen on the reader's card, its calls
// going through the card command library and the serial bridge to the reader
// emulator (see tests/orvexemv/card_library_over_bridge.h).
#pragma once

#include <memory>
#include <string>

#include "framework/dialog_driver.h"
#include "framework/scripted_user_interface.h"
#include "tests/orvexemv/card_library_over_bridge.h"

namespace testsupport {

template <typename Dialog>
class DialogOverBridge : public CardLibraryOverBridge {
 protected:
  // Starts the reader as `start` says and opens the dialog modeless on its
  // card. False where the test is skipped or a step failed (then there is no
  // dialog).
  bool OpenDialog(const ReaderStart& start) {
    if (!StartReader(start)) return false;
    dialog_ = std::make_unique<Dialog>(Card(), lib_, nullptr, ui_);
    dialog_->StartModeless();
    return true;
  }

  // Clicks the button `id`, then reads the control `textId`.
  std::string ClickAndRead(int id, int textId) {
    framework::driver::Click(*dialog_, id);
    return dialog_->GetItemText(textId);
  }

  framework::ScriptedUserInterface ui_;
  std::unique_ptr<Dialog> dialog_;
};

}  // namespace testsupport
