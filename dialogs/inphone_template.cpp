/*
 * Builds the InPhone dialog's template: a command table of Reset, Read, Write and Move Address
 * with address and length columns, a second table of two key authentications with plain and cipher
 * text fields, and a response box above Cancel. The read and write address fields are disabled,
 * Move Address has only a length field, and horizontal lines at y 93 and 151 divide the three
 * parts.
 */
#include "dialogs/inphone_dlg.h"

namespace dialogs {

framework::DialogTemplate InPhoneTemplate() {
  using namespace framework;
  using namespace inphone;
  // The shared field style; the address fields add Disabled to it.
  const Style field = Style::Center | Style::Border;
  DialogTemplate t;
  t.id = kTemplateId;
  t.caption = "InPhone Card Control";
  t.width = 217;
  t.height = 244;
  t.font = FontSpec{"Verdana", 10};
  // Each button's field sits one unit below the button's top, so the edit text lines up with the
  // caption.
  t.controls = {
      Text("Command", {12, 6, 60, 9}),
      Text("Addr", {80, 6, 56, 9}, Style::Center),
      Text("Length", {146, 6, 60, 9}, Style::Center),
      PushButton(kIdReset, "Reset", {7, 18, 66, 14}),
      PushButton(kIdRead, "Read", {7, 36, 66, 14}),
      Edit(kIdReadAddr, {80, 37, 56, 12}, field | Style::Disabled),
      Edit(kIdReadLength, {146, 37, 60, 12}, field),
      PushButton(kIdWrite, "Write", {7, 54, 66, 14}),
      Edit(kIdWriteAddr, {80, 55, 56, 12}, field | Style::Disabled),
      Edit(kIdWriteLength, {146, 55, 60, 12}, field),
      PushButton(kIdMoveAddress, "Move Address", {7, 72, 66, 14}),
      Edit(kIdMoveLength, {146, 73, 60, 12}, field),
      HorizontalLine({7, 93, 203, 2}),
      Text("Command", {12, 100, 60, 9}),
      Text("Plain Text", {78, 100, 70, 9}, Style::Center),
      Text("Cipher Text", {152, 100, 58, 9}, Style::Center),
      PushButton(kIdAuthenKey1, "Authen. Key1", {7, 112, 66, 14}),
      Edit(kIdKey1Plain, {78, 113, 70, 12}, field),
      Edit(kIdKey1Cipher, {152, 113, 58, 12}, field),
      PushButton(kIdAuthenKey2, "Authen. Key2", {7, 130, 66, 14}),
      Edit(kIdKey2Plain, {78, 131, 70, 12}, field),
      Edit(kIdKey2Cipher, {152, 131, 58, 12}, field),
      HorizontalLine({7, 151, 203, 2}),
      Text("Card Response:", {7, 157, 80, 9}),
      Edit(kIdResponse, {7, 168, 203, 48}, Style::MultiLine | Style::VScroll | Style::Border),
      PushButton(kIdCancel, "Cancel", {150, 224, 60, 14}),
  };
  return t;
}

}  // namespace dialogs
