/*
 * Builds template 131, the AT24C dialog's layout: write address and page size with the Write
 * button, read address and length with the Read button, the Signal/Double radio pair, the data
 * text box and the read-only EEPROM box, with horizontal lines between the groups.
 */
#include "dialogs/at24c_dlg.h"

namespace dialogs {

framework::DialogTemplate At24cTemplate() {
  using namespace framework;
  using namespace at24c;
  DialogTemplate t;
  t.id = kTemplateId;
  t.caption = "Eeprom Card Operation";
  t.width = 227;
  t.height = 302;
  t.font = FontSpec{"Verdana", 10};
  // Number fields are left-aligned with a border, and OnInitDialog limits each of them to 8
  // characters.
  const Style number = Style::Left | Style::Border;
  // Style::Group on Signal starts the radio group that Double joins. The Stress Test button is
  // hidden and disabled, and the dialog maps no click for it.
  t.controls = {
      Text("Address(HEX):", {7, 10, 50, 8}),
      Edit(kIdWriteAddress, {58, 8, 38, 12}, number),
      Text("PageSize(HEX):", {101, 10, 54, 8}),
      Edit(kIdPageSize, {156, 8, 26, 12}, number),
      PushButton(kIdWrite, "Write", {186, 7, 34, 14}),
      HorizontalLine({7, 26, 213, 1}),
      Text("Address(HEX):", {7, 34, 50, 8}),
      Edit(kIdReadAddress, {58, 32, 38, 12}, number),
      Text("Length(HEX):", {101, 34, 54, 8}),
      Edit(kIdReadLength, {156, 32, 26, 12}, number),
      PushButton(kIdRead, "Read", {186, 31, 34, 14}),
      HorizontalLine({7, 50, 213, 1}),
      Text("Address Byte Type:", {7, 58, 68, 8}),
      RadioButton(kIdSignal, "Signal", {80, 57, 40, 10}, Style::Group),
      RadioButton(kIdDouble, "Double", {126, 57, 40, 10}),
      HorizontalLine({7, 72, 213, 1}),
      Text("Edit TextBox", {7, 77, 80, 8}),
      Edit(kIdData, {7, 87, 213, 78}, Style::MultiLine | Style::VScroll | Style::WantReturn | Style::Border),
      HorizontalLine({7, 170, 213, 1}),
      Text("Data inside the EEPROM", {7, 175, 100, 8}),
      Edit(kIdEeprom, {7, 185, 213, 90}, Style::MultiLine | Style::ReadOnly | Style::VScroll | Style::Border),
      PushButton(kIdStressTest, "Stress Test", {7, 281, 56, 14}, Style::Hidden | Style::Disabled),
      PushButton(kIdCancel, "Cancel", {164, 281, 56, 14}),
  };
  return t;
}

}  // namespace dialogs
