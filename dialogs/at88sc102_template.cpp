/*
 * Builds the AT88SC102 dialog's template: a group box of pin buttons beside a tall Reset button, a
 * column of ten operation rows laid out by row index, and a tall response box on the right with
 * Cancel below it. The lambdas place each row's button, its field and the field's base label from
 * the same row index, so rows share one vertical grid. Rows 3, 4 and 5 have a button only.
 */
#include "dialogs/at88sc102_dlg.h"

namespace dialogs {

framework::DialogTemplate At88sc102Template() {
  using namespace framework;
  using namespace at88sc102;
  // Count fields accept digits only; the write and compare fields get just a border because they
  // hold hex text.
  const Style count = Style::DigitsOnly | Style::Center | Style::Border;
  // One row a button: the button, its field and the field's base.
  constexpr int kButtonX = 7;
  constexpr int kButtonWidth = 80;
  constexpr int kFieldX = 92;
  constexpr int kMarkX = 136;
  constexpr int kRow = 19;
  constexpr int kFirstRow = 106;
  // Row index to top edge: index 0 sits at 106, and index 9 at 106 + 9 * 19 = 277.
  const auto row = [&](int index) { return kFirstRow + index * kRow; };
  const auto button = [&](int id, const char* caption, int index) {
    return PushButton(id, caption, {kButtonX, row(index), kButtonWidth, 14});
  };
  // A field sits one unit below its button's top and a label three, so their text lines up with
  // the button caption of that row.
  const auto field = [&](int id, int index, Style style) { return Edit(id, {kFieldX, row(index) + 1, 40, 12}, style); };
  const auto mark = [&](const char* text, int index) { return Text(text, {kMarkX, row(index) + 3, 18, 9}); };

  DialogTemplate t;
  t.id = kTemplateId;
  t.caption = "AT88SC102 Card Operation";
  t.width = 382;
  t.height = 347;
  t.font = FontSpec{"@Fixedsys", 9};
  // The "Num" heading at y 96 stands over the field column, ten units above the first row at 106.
  t.controls = {
      GroupBox("", {7, 4, 150, 88}),
      PushButton(kIdSetFusPinLow, "Set FUS Pin Low", {13, 15, 84, 14}),
      PushButton(kIdSetFusPinHigh, "Set FUS Pin High", {13, 33, 84, 14}),
      PushButton(kIdSetRstPinLow, "Set RST Pin Low", {13, 51, 84, 14}),
      PushButton(kIdSetRstPinHigh, "Set RST Pin High", {13, 69, 84, 14}),
      PushButton(kIdReset, "Reset", {103, 15, 48, 68}),
      Text("Num", {kFieldX, 96, 40, 9}, Style::Center),
      button(kIdBitsRead, "Bits Read", 0),
      field(kIdBitsReadCount, 0, count),
      mark("Dec", 0),
      button(kIdBitsIncAddr, "Bits Inc Addr", 1),
      field(kIdBitIncCount, 1, count),
      mark("Dec", 1),
      button(kIdBitsGotoAddr, "Bits Goto Addr", 2),
      field(kIdBitGotoAddress, 2, count),
      mark("Dec", 2),
      button(kIdBitsGetCurAddr, "Bits Get Cur Addr", 3),
      button(kIdSingleBitWrite, "Single Bit Write", 4),
      button(kIdSingleBitErase, "Single Bit Erase", 5),
      button(kIdByteIncAddr, "Byte Inc Addr", 6),
      field(kIdByteIncCount, 6, count),
      mark("Dec", 6),
      button(kIdBytesRead, "Bytes Read", 7),
      field(kIdBytesReadCount, 7, count),
      mark("Dec", 7),
      button(kIdBytesWrite, "Bytes Write", 8),
      field(kIdWriteData, 8, Style::Border),
      mark("Hex", 8),
      button(kIdBytesCompare, "Bytes Compare", 9),
      field(kIdCompareData, 9, Style::Border),
      mark("Hex", 9),
      Edit(kIdResponse, {162, 7, 213, 308}, Style::MultiLine | Style::VScroll | Style::Border),
      PushButton(kIdCancel, "Cancel", {315, 325, 60, 14}),
  };
  return t;
}

}  // namespace dialogs
