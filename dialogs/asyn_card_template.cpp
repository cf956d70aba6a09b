/*
 * Builds the layout of template 137: a multiline APDU input above a read-only response box, with a
 * row of four buttons along the bottom. Two of those buttons start hidden and disabled.
 */
#include "dialogs/asyn_card_dlg.h"

namespace dialogs {

framework::DialogTemplate AsynCardTemplate() {
  using namespace framework;
  using namespace asyn_card;
  DialogTemplate t;
  t.id = kTemplateId;
  t.caption = "Asynchronous Card Operation";
  t.width = 248;
  t.height = 247;
  t.font = FontSpec{"Verdana", 10};
  // Cancel uses the shared cancel id. Stress Test and Stop keep their place in the button row even
  // though they are never shown.
  t.controls = {
      Text("APDU Command:", {7, 7, 80, 9}),
      // No WantReturn: Enter in the APDU box is the dialog's default command.
      Edit(kIdApduText, {7, 18, 234, 62}, Style::MultiLine | Style::VScroll | Style::Border),
      Text("Card Response:", {7, 87, 80, 9}),
      Edit(kIdResponse, {7, 98, 234, 118}, Style::MultiLine | Style::ReadOnly | Style::VScroll | Style::Border),
      PushButton(kIdSendApdu, "Send APDU", {7, 225, 56, 15}),
      PushButton(kIdStressTest, "Stress Test", {67, 225, 56, 15}, Style::Hidden | Style::Disabled),
      PushButton(kIdStop, "Stop", {127, 225, 52, 15}, Style::Hidden | Style::Disabled),
      PushButton(kIdCancel, "Cancel", {185, 225, 56, 15}),
  };
  return t;
}

}  // namespace dialogs
