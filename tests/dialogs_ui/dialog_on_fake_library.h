// Test fixture: one of the AT88SC102 and SLE6636 dialogs offscreen through its
// real widgets, on the scripted card command library (fake_memory_card_library.h)
// with the card handle `kCard`, and the user interface scripted.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/scripted_user_interface.h"
#include "tests/dialogs_ui/fake_memory_card_library.h"

namespace testsupport {

template <typename Dialog, SCARDHANDLE kCard>
class DialogOnFakeLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_library::Reset();
    dialog_ = std::make_unique<Dialog>(kCard, table_, nullptr, ui_);
    dialog_->StartModeless();
  }
  std::string Text(int id) const { return dialog_->GetItemText(id); }

  cardlib::EntryPointTable table_ = fake_library::Table();
  framework::ScriptedUserInterface ui_;
  std::unique_ptr<Dialog> dialog_;
};

}  // namespace testsupport
