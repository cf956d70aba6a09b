/*
 * Builds the SLE4432/42 dialog's layout as a template value: caption, size and font, then its
 * controls in the order they are added. The PIN field and the Initialize, Verify and Change
 * buttons come first. Seven command rows follow, each made by one helper as a button plus Addr,
 * Data and ReplyLen fields. The response box and the main-memory group close the form.
 */
#include "dialogs/sle4442_dlg.h"

namespace dialogs {

framework::DialogTemplate Sle4442Template() {
  using namespace framework;
  using namespace sle4442;
  DialogTemplate t;
  t.id = kTemplateId;
  t.caption = "Synchronous Card Control(SLE4432/42)";
  t.width = 236;
  t.height = 323;
  t.font = FontSpec{"Verdana", 10};
  // `field` is an editable bordered box. `shown` adds Disabled for a position whose row command
  // takes no value, e.g. Data on Read Main Memory, whose operation takes only an address and a
  // length.
  const Style field = Style::Center | Style::Border;
  const Style shown = Style::Center | Style::Border | Style::Disabled;
  // One row: the command button and its Addr, Data and ReplyLen fields.
  auto row = [&](const RowFields& ids, const char* caption, int y, Style addr, Style data, Style replyLen) {
    t.controls.push_back(PushButton(ids.button, caption, {7, y, 106, 14}));
    // Fields sit one unit below the row's y and are 12 high, so they line up inside the 14-high
    // button; rows are 16 units apart.
    t.controls.push_back(Edit(ids.addr, {120, y + 1, 24, 12}, addr));
    t.controls.push_back(Edit(ids.data, {152, y + 1, 24, 12}, data));
    t.controls.push_back(Edit(ids.replyLen, {184, y + 1, 24, 12}, replyLen));
  };
  // This assignment replaces the whole list. It must come before the row calls, which push onto
  // the same vector through the lambda's reference to t; an assignment after them would drop the
  // rows.
  t.controls = {
      PushButton(kIdInitialize, "Initialize", {7, 6, 46, 14}),
      Text("PIN Number:", {58, 9, 42, 8}),
      Edit(kIdPin, {101, 7, 56, 12}, Style::Right | Style::Border),
      PushButton(kIdVerify, "Verify", {162, 6, 32, 14}),
      PushButton(kIdChange, "Change", {198, 6, 32, 14}),
      HorizontalLine({7, 25, 222, 1}),
      Text("Command", {7, 30, 106, 8}, Style::Center),
      Text("Addr", {120, 30, 24, 8}, Style::Center),
      Text("Data", {152, 30, 24, 8}, Style::Center),
      Text("ReplyLen", {180, 30, 32, 8}, Style::Center),
  };
  row(kRows[0], "Read Main Memory", 40, field, shown, field);
  row(kRows[1], "Update Main Memory", 56, field, field, shown);
  row(kRows[2], "Read Protection Memory", 72, shown, shown, shown);
  row(kRows[3], "Write Protection Memory", 88, field, field, shown);
  t.controls.push_back(Text("==================== SLE4442 Only ==================", {7, 105, 222, 8}, Style::Center));
  row(kRows[4], "Read Security Memory", 116, shown, shown, shown);
  row(kRows[5], "Update Security Memory", 132, field, field, shown);
  row(kRows[6], "Compare Verification Data", 148, field, field, shown);
  const std::vector<ControlTemplate> rest = {
      HorizontalLine({7, 166, 222, 1}),
      Text("Card Response:", {7, 170, 80, 8}),
      Edit(kIdResponse, {7, 180, 222, 56}, Style::MultiLine | Style::VScroll | Style::Border),
      HorizontalLine({7, 240, 222, 1}),
      GroupBox("Main-Memory-Operation", {7, 243, 222, 76}),
      Text("Address :", {13, 256, 34, 8}),
      Text("0x", {48, 256, 10, 8}),
      Edit(kIdMmAddress, {58, 254, 20, 12}, Style::Border),
      Text("Length :", {84, 256, 30, 8}),
      Text("0x", {115, 256, 10, 8}),
      Edit(kIdMmLength, {125, 254, 20, 12}, Style::Border),
      Text("(length<=0xFF-address)", {84, 268, 110, 8}),
      Text("Data :", {13, 281, 24, 8}),
      Edit(kIdMmData, {40, 278, 152, 18}, Style::MultiLine | Style::Border),
      Text("string", {196, 281, 28, 8}),
      PushButton(kIdWriteMm, "Write MM", {13, 300, 48, 14}),
      PushButton(kIdWriteProtect, "Write Protect", {65, 300, 54, 14}),
      PushButton(kIdReadMm, "Read MM", {123, 300, 48, 14}),
      PushButton(kIdClear, "Clear", {175, 300, 48, 14}),
  };
  // Appended rather than assigned, so the rows and the separator already in the list stay ahead of
  // the response box and the main-memory group.
  t.controls.insert(t.controls.end(), rest.begin(), rest.end());
  return t;
}

}  // namespace dialogs
