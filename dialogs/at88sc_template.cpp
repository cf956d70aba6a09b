/*
 * Builds the AT88SC1608 dialog's template: a header row, five zone rows, the password verification
 * row with two drop-down lists and three password fields, and the response box with Cancel. The
 * zone rows come from a table in a loop, each adding a button and its address, data and
 * reply-length fields. The fixed controls after them are appended in the order listed, so every
 * zone row control precedes them.
 */
#include "dialogs/at88sc_dlg.h"

namespace dialogs {

framework::DialogTemplate At88scTemplate() {
  using namespace framework;
  using namespace at88sc;
  constexpr int kButtonX = 7, kButtonW = 88, kAddrX = 100, kAddrW = 30, kDataX = 134, kDataW = 68, kLenX = 206,
                kLenW = 26, kRowH = 14, kFieldH = 12;
  const Style field = Style::Center | Style::Border;
  // Fields a row does not use are drawn disabled: writes use data but not reply length, reads the
  // reverse, and Set User Zone Address uses only its address.
  const Style off = field | Style::Disabled;
  DialogTemplate t;
  t.id = kTemplateId;
  t.caption = "AT88SC Card Operation";
  t.width = 239;
  t.height = 276;
  t.font = FontSpec{"Verdana", 10};
  t.controls = {
      Text("Command", {kButtonX + 4, 6, 60, 9}),
      Text("Addr", {kAddrX, 6, kAddrW, 9}, Style::Center),
      Text("Data", {kDataX, 6, kDataW, 9}, Style::Center),
      Text("ReplyLen", {kLenX - 4, 6, kLenW + 8, 9}, Style::Center),
  };
  struct Row {
    int button;
    const char* caption;
    int addr, data, len;
    Style dataStyle, lenStyle;
  };
  const Row rows[] = {
      {kIdWriteUserZone, "Write User Zone", kIdWriteUserAddr, kIdWriteUserData, kIdWriteUserLen, field, off},
      {kIdReadUserZone, "Read User Zone", kIdReadUserAddr, kIdReadUserData, kIdReadUserLen, off, field},
      {kIdWriteConfigZone, "Write Configuration Zone", kIdWriteConfigAddr, kIdWriteConfigData, kIdWriteConfigLen, field,
       off},
      {kIdReadConfigZone, "Read Configuration Zone", kIdReadConfigAddr, kIdReadConfigData, kIdReadConfigLen, off,
       field},
      {kIdSetUserZoneAddress, "Set User Zone Address", kIdSetZoneAddr, kIdSetZoneData, kIdSetZoneLen, off, off},
  };
  // Rows start at y 18 and step 18, so the fifth row sits at 18 + 4 * 18 = 90, above the line at
  // 110.
  int y = 18;
  for (const Row& row : rows) {
    t.controls.push_back(PushButton(row.button, row.caption, {kButtonX, y, kButtonW, kRowH}));
    t.controls.push_back(Edit(row.addr, {kAddrX, y + 1, kAddrW, kFieldH}, field));
    t.controls.push_back(Edit(row.data, {kDataX, y + 1, kDataW, kFieldH}, row.dataStyle));
    t.controls.push_back(Edit(row.len, {kLenX, y + 1, kLenW, kFieldH}, row.lenStyle));
    y += 18;
  }
  // Appended after the loop, so the zone row controls stay first in the list.
  const std::vector<ControlTemplate> rest = {
      HorizontalLine({kButtonX, 110, 225, 2}),
      Text("Command", {kButtonX + 4, 116, 60, 9}),
      Text("R/W", {kAddrX, 116, 36, 9}, Style::Center),
      Text("Zone", {140, 116, 32, 9}, Style::Center),
      Text("Password", {176, 116, 56, 9}, Style::Center),
      PushButton(kIdVerifyPassword, "Verify Password", {kButtonX, 128, kButtonW, kRowH}),
      DropDownList(kIdReadWrite, {kAddrX, 129, 36, 60}, Style::VScroll, {"Write", "Read"}),
      DropDownList(kIdZone, {140, 129, 32, 90}, Style::VScroll, {"0", "1", "2", "3", "4", "5", "6", "7"}),
      Edit(kIdPassword1, {176, 129, 18, kFieldH}, Style::Border),
      Edit(kIdPassword2, {195, 129, 18, kFieldH}, Style::Border),
      Edit(kIdPassword3, {214, 129, 18, kFieldH}, Style::Border),
      HorizontalLine({kButtonX, 148, 225, 2}),
      Text("Card Response", {kButtonX, 154, 80, 9}),
      Edit(kIdResponse, {kButtonX, 165, 225, 84}, Style::MultiLine | Style::VScroll | Style::Border),
      PushButton(kIdCancel, "Cancel", {172, 255, 60, 14}),
  };
  t.controls.insert(t.controls.end(), rest.begin(), rest.end());
  return t;
}

}  // namespace dialogs
