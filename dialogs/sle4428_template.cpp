/*
 * Builds the SLE4418/28 dialog's layout as data: a header line, then one row per command made of a
 * push button and three edit fields. A divider sits before the rows only the SLE4428 supports,
 * followed by the PSC pair of the verify-and-erase command, the multi-line response box and
 * Cancel. The row lambda places each row's controls, and the add lambda appends them to t.controls
 * in the order the rows are listed.
 */
#include "dialogs/sle4428_dlg.h"

namespace dialogs {

framework::DialogTemplate Sle4428Template() {
  using namespace framework;
  using namespace sle4428;
  const Style field = Style::Center | Style::Border;
  // Fields a command does not take are added disabled. Write rows grey out ReplyLen, read rows
  // grey out Data, and the counter and PSC rows leave only Data editable.
  const Style off = field | Style::Disabled;
  // Columns: command button, Addr, Data, ReplyLen; one row every 18 units.
  constexpr int kButtonX = 7, kButtonW = 130, kAddrX = 143, kDataX = 186, kLenX = 229, kFieldW = 38;
  constexpr int kRowH = 14, kFieldH = 12;
  // Each edit starts one unit below its button and is two units shorter, so a 12-high field sits
  // centred against a 14-high button.
  auto row = [&](int buttonId, const char* caption, int y, int addr, Style addrStyle, int data, Style dataStyle,
                 int len, Style lenStyle) {
    return std::vector<ControlTemplate>{
        PushButton(buttonId, caption, {kButtonX, y, kButtonW, kRowH}),
        Edit(addr, {kAddrX, y + 1, kFieldW, kFieldH}, addrStyle),
        Edit(data, {kDataX, y + 1, kFieldW, kFieldH}, dataStyle),
        Edit(len, {kLenX, y + 1, kFieldW, kFieldH}, lenStyle),
    };
  };
  DialogTemplate t;
  t.id = kTemplateId;
  t.caption = "Synchronous Card Control(SLE4418/28)";
  t.width = 274;
  t.height = 306;
  t.font = FontSpec{"Verdana", 10};
  t.controls = {
      Text("Command", {kButtonX + 4, 6, 60, 9}),
      Text("Addr", {kAddrX, 6, kFieldW, 9}, Style::Center),
      Text("Data", {kDataX, 6, kFieldW, 9}, Style::Center),
      Text("ReplyLen", {kLenX, 6, kFieldW, 9}, Style::Center),
  };
  auto add = [&](std::vector<ControlTemplate> controls) {
    t.controls.insert(t.controls.end(), controls.begin(), controls.end());
  };
  add(row(kIdWriteWithPB, "Write and Erase with PB", 18, kIdWriteWithPBAddr, field, kIdWriteWithPBData, field,
          kIdWriteWithPBLen, off));
  add(row(kIdWriteWithoutPB, "Write and Erase without PB", 36, kIdWriteWithoutPBAddr, field, kIdWriteWithoutPBData,
          field, kIdWriteWithoutPBLen, off));
  add(row(kIdWritePBWithComparison, "Write PB with Data Comparison", 54, kIdComparisonAddr, field, kIdComparisonData,
          field, kIdComparisonLen, off));
  add(row(kIdRead9Bits, "Read 9 Bits", 72, kIdRead9Addr, field, kIdRead9Data, off, kIdRead9Len, field));
  add(row(kIdRead8Bits, "Read 8 Bits", 90, kIdRead8Addr, field, kIdRead8Data, off, kIdRead8Len, field));
  // The divider at y 110 separates the five shared rows, at y 18 to 90, from the rows only the
  // SLE4428 answers, which start at y 124.
  t.controls.push_back(
      Text("=========================  SLE4428 Only  ==================", {kButtonX, 110, 260, 9}, Style::Center));
  add(row(kIdWriteErrorCounter, "Write Error Counter", 124, kIdCounterAddr, off, kIdCounterData, field, kIdCounterLen,
          off));
  add(row(kIdVerify1stPsc, "Verify 1st PSC", 142, kIdPsc1Addr, off, kIdPsc1Data, field, kIdPsc1Len, off));
  add(row(kIdVerify2ndPsc, "Verify 2nd PSC", 160, kIdPsc2Addr, off, kIdPsc2Data, field, kIdPsc2Len, off));
  // This row is built by hand because it has two labelled PSC fields in place of the Addr, Data
  // and ReplyLen columns.
  add({
      PushButton(kIdVerifyAndErase, "Verify PSC and Erase Error Count", {kButtonX, 178, kButtonW, kRowH}),
      Text("PSC1:", {kAddrX, 181, 22, 9}),
      Edit(kIdVerifyPsc1, {kAddrX + 23, 179, 26, kFieldH}, field),
      Text("PSC2:", {kDataX + 16, 181, 22, 9}),
      Edit(kIdVerifyPsc2, {kDataX + 39, 179, 26, kFieldH}, field),
      Text("Card Response:", {kButtonX, 200, 80, 9}),
      Edit(kIdResponse, {kButtonX, 211, 260, 70}, Style::MultiLine | Style::VScroll | Style::Border),
      PushButton(kIdCancel, "Cancel", {207, 286, 60, 14}),
  });
  return t;
}

}  // namespace dialogs
