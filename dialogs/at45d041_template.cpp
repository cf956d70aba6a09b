/*
 * Builds template 133: a Command label, then one push button per command-table entry stacked down
 * the left column, with a disabled Test Read Speed button below them. The right side holds the
 * page, address, read-length and data fields, the response box and Cancel.
 */
#include "dialogs/at45d041_dlg.h"
#include "dialogs/at45d041_steps.h"

namespace dialogs {

framework::DialogTemplate At45d041Template() {
  using namespace framework;
  using namespace at45d041;
  constexpr int kButtonX = 7, kButtonW = 124, kButtonH = 14, kFirstY = 18, kRowStep = 16;
  constexpr int kRightX = 137, kRightW = 198;
  // Single-line fields are centred with a border.
  const Style field = Style::Center | Style::Border;
  DialogTemplate t;
  t.id = kTemplateId;
  t.caption = "AT45D041 Table1 Function";
  t.width = 342;
  t.height = 327;
  t.font = FontSpec{"Verdana", 10};
  t.controls.push_back(Text("Command", {kButtonX + 4, 6, 60, 9}));
  int y = kFirstY;
  for (const Command& command : Commands()) {
    t.controls.push_back(PushButton(command.id, command.caption, {kButtonX, y, kButtonW, kButtonH}));
    // Rows are 16 units apart starting at y = 18, so the 18 buttons occupy y = 18 to 290 and Test
    // Read Speed lands at y = 306.
    y += kRowStep;
  }
  t.controls.push_back(
      PushButton(kIdTestReadSpeed, "Test Read Speed", {kButtonX, y, kButtonW, kButtonH}, Style::Disabled));
  const std::vector<ControlTemplate> right = {
      Text("Page Number:", {kRightX, 18, 120, 9}),
      Edit(kIdPage, {kRightX, 28, 60, 12}, field),
      Text("Address in Buffer or Memory:", {kRightX, 46, 140, 9}),
      Edit(kIdAddress, {kRightX, 56, 60, 12}, field),
      Text("Data Length to Read:", {kRightX, 74, 120, 9}),
      Edit(kIdReadLength, {kRightX, 84, 60, 12}, field),
      Text("Data to Write:", {kRightX, 102, 120, 9}),
      Edit(kIdData, {kRightX, 112, kRightW, 56}, Style::MultiLine | Style::VScroll | Style::Border),
      Text("Data from the Card:", {kRightX, 176, 120, 9}),
      Edit(kIdResponse, {kRightX, 186, kRightW, 110}, Style::MultiLine | Style::VScroll | Style::Border),
      PushButton(kIdCancel, "Cancel", {275, 306, 60, 14}),
  };
  t.controls.insert(t.controls.end(), right.begin(), right.end());
  return t;
}

}  // namespace dialogs
