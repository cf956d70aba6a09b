/*
 * Lays out the SLE6636 dialog as a template value on a fixed grid. A command button sits at the
 * left, with small hex fields at x 80, 110 and 140, and the wide Write Data and Challenge boxes
 * take the third column. Three helper lambdas build heads, buttons and small fields, so each entry
 * names only its id and position. Horizontal lines split the groups, and the response box and the
 * OK and Cancel buttons close the form.
 */
#include "dialogs/sle6636_dlg.h"

namespace dialogs {

framework::DialogTemplate Sle6636Template() {
  using namespace framework;
  using namespace sle6636;
  const Style small = Style::Center | Style::Border;
  // Columns: the button, then the fields under their heads.
  constexpr int kButtonX = 7;
  constexpr int kButtonWidth = 66;
  constexpr int kColumn1 = 80;
  constexpr int kColumn2 = 110;
  constexpr int kColumn3 = 140;
  constexpr int kSmallWidth = 24;
  constexpr int kWideWidth = 120;
  // A column head, centred over its field.
  const auto head = [](const char* text, int x, int y, int width) {
    return Text(text, {x, y, width, 9}, Style::Center);
  };
  const auto button = [&](int id, const char* caption, int y) {
    return PushButton(id, caption, {kButtonX, y, kButtonWidth, 14});
  };
  // Small fields sit one unit below the row's y and are 12 high, inside the 14-high button.
  const auto field = [&](int id, int x, int y) { return Edit(id, {x, y + 1, kSmallWidth, 12}, small); };

  DialogTemplate t;
  t.id = kTemplateId;
  t.caption = "SLE6636";
  t.width = 267;
  t.height = 306;
  t.font = FontSpec{"Verdana", 10};
  t.controls = {
      Text("Command", {kButtonX + 3, 6, 60, 9}),
      head("Addr", kColumn1 - 4, 6, kSmallWidth + 8),
      head("Length", kColumn2 - 4, 6, kSmallWidth + 8),
      Text("Write Data(<=48 bytes)", {kColumn3, 6, kWideWidth, 9}),
      button(kIdWriteMemory, "WriteMemory", 18),
      field(kIdAddress, kColumn1, 18),
      field(kIdLength, kColumn2, 18),
      Edit(kIdWriteData, {kColumn3, 18, kWideWidth, 32},
           Style::MultiLine | Style::WantReturn | Style::VScroll | Style::Border),
      button(kIdReadMemory, "ReadMemory", 36),
      HorizontalLine({7, 56, 253, 2}),
      Text("Command", {kButtonX + 3, 62, 60, 9}),
      head("Addr", kColumn1 - 4, 62, kSmallWidth + 8),
      head("Data", kColumn2 - 4, 62, kSmallWidth + 8),
      button(kIdWriteCounter, "WriteCounter", 73),
      field(kIdCounterAddress, kColumn1, 73),
      field(kIdCounterData, kColumn2, 73),
      button(kIdReadCounter, "ReadCounter", 91),
      HorizontalLine({7, 111, 253, 2}),
      head("Addr", kColumn1 - 4, 117, kSmallWidth + 8),
      button(kIdReload, "Reload", 128),
      field(kIdReloadAddress, kColumn1, 128),
      head("Key", kColumn1 - 4, 148, kSmallWidth + 8),
      head("Clock", kColumn2 - 4, 148, kSmallWidth + 8),
      Text("Challenge(<=6 bytes)", {kColumn3, 148, kWideWidth, 9}),
      button(kIdAuthentication, "Authentication", 159),
      field(kIdKeyNumber, kColumn1, 159),
      field(kIdClock, kColumn2, 159),
      Edit(kIdChallenge, {kColumn3, 160, kWideWidth, 12}, Style::Left | Style::Border),
      head("TC1", kColumn1 - 4, 179, kSmallWidth + 8),
      head("TC2", kColumn2 - 4, 179, kSmallWidth + 8),
      head("TC3", kColumn3 - 4, 179, kSmallWidth + 8),
      button(kIdVerification, "Verification", 190),
      field(kIdTc1, kColumn1, 190),
      field(kIdTc2, kColumn2, 190),
      field(kIdTc3, kColumn3, 190),
      HorizontalLine({7, 210, 253, 2}),
      Text("Card Response:", {7, 216, 80, 9}),
      Edit(kIdResponse, {7, 227, 253, 52}, Style::MultiLine | Style::WantReturn | Style::VScroll | Style::Border),
      DefPushButton(kIdOk, "OK", {150, 286, 50, 14}),
      PushButton(kIdCancel, "Cancel", {210, 286, 50, 14}),
  };
  return t;
}

}  // namespace dialogs
