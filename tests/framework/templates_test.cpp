// The About box (100) and the main dialog's template (102) as built dialogs:
// every control with its identifier, kind, caption, rectangle and initial state,
// and the pictures rendered from them.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/templates/about_template.h"
#include "app/templates/main_template.h"
#include "framework/dialog.h"
#include "framework/render.h"
#include "framework/scripted_user_interface.h"

namespace framework::test {
namespace {

using namespace quillon::main_ids;

// One row of the expected control table: identifier, kind, caption, rectangle in dialog units as
// x, y, width and height, and whether the template's style carries Hidden and Disabled. Both flags
// are tested with Has on their own bit, so other style bits on a control do not affect the row.
struct Expected {
  int id;
  ControlKind kind;
  const char* caption;
  DuRect rect;
  bool hidden;
  bool disabled;
};

// Template 102, in template order.
const Expected kMainControls[] = {
    {kReaderList, ControlKind::DropDownList, "", {7, 6, 263, 132}, false, false},
    {kComCheck, ControlKind::CheckBox, "COM", {328, 9, 27, 10}, true, true},
    {kStaticId, ControlKind::GroupBox, "Reader Info", {3, 23, 361, 46}, false, false},
    {kStaticId, ControlKind::Text, "VID:", {8, 36, 16, 8}, false, false},
    {kStaticId, ControlKind::Text, "PID:", {74, 36, 15, 8}, false, false},
    {kGetReaderInfo, ControlKind::PushButton, "Get Reader Info", {302, 46, 58, 16}, false, false},
    {kVendorId, ControlKind::Edit, "", {29, 34, 24, 12}, false, false},
    {kProductId, ControlKind::Edit, "", {93, 34, 24, 12}, false, false},
    {kStaticId, ControlKind::Text, "Serial Number:", {143, 36, 49, 8}, false, false},
    {kSerialNumber, ControlKind::Edit, "", {193, 34, 104, 12}, false, false},
    {kStaticId, ControlKind::Text, "Product:", {162, 51, 30, 8}, false, false},
    {kProduct, ControlKind::Edit, "", {193, 50, 104, 12}, false, false},
    {kStaticId, ControlKind::Text, "Manufacturer:", {8, 51, 49, 8}, false, false},
    {kManufacturer, ControlKind::Edit, "", {58, 50, 104, 12}, false, false},
    {kStaticId, ControlKind::GroupBox, "Slot", {3, 74, 361, 158}, false, false},
    {kCardTypeList, ControlKind::DropDownList, "", {10, 88, 153, 108}, false, false},
    {kStaticId, ControlKind::Text, "Protocol Type:", {10, 160, 50, 8}, false, false},
    {kProtocolText, ControlKind::Edit, "", {62, 159, 34, 12}, false, false},
    {kT0Radio, ControlKind::RadioButton, "T0", {99, 160, 25, 10}, true, true},
    {kT1Radio, ControlKind::RadioButton, "T1", {127, 160, 25, 10}, true, true},
    {kApduButton, ControlKind::PushButton, "APDU", {256, 94, 55, 14}, false, false},
    {kSle4428Button, ControlKind::PushButton, "SLE4418/28", {228, 159, 55, 14}, false, false},
    {kSle4442Button, ControlKind::PushButton, "SLE4432/42", {228, 176, 55, 14}, false, false},
    {kAt45d041Button, ControlKind::PushButton, "AT45D041", {228, 194, 55, 14}, false, false},
    {kAt88scButton, ControlKind::PushButton, "AT88SC", {294, 159, 55, 14}, false, false},
    {kInPhoneButton, ControlKind::PushButton, "InPhone", {294, 176, 55, 14}, false, false},
    {kStaticId, ControlKind::GroupBox, "Synchronous Card", {212, 145, 147, 83}, false, false},
    {kStaticId, ControlKind::GroupBox, "Asynchronous Card", {212, 82, 147, 33}, false, false},
    {kStaticId, ControlKind::GroupBox, "EEPROM Card", {212, 116, 147, 29}, false, false},
    {kBaudRateList, ControlKind::DropDownList, "", {319, 6, 43, 124}, false, false},
    {kAt24cButton, ControlKind::PushButton, "AT24C", {256, 126, 55, 14}, false, false},
    {kAtrText, ControlKind::Text, "", {10, 117, 153, 36}, false, false},
    {kStaticId, ControlKind::Text, "ATR String:", {10, 106, 39, 8}, false, false},
    {kPcscModeRadio, ControlKind::RadioButton, "PC/SC Mode", {166, 109, 57, 10}, true, true},
    {kEmvModeRadio, ControlKind::RadioButton, "EMV Mode", {166, 121, 50, 10}, true, true},
    {kStatusLine, ControlKind::Text, "", {4, 236, 187, 8}, false, false},
    {kWriteFirmware, ControlKind::PushButton, "Write Firmware to Ram", {11, 192, 151, 14}, true, true},
    {kSle6636Button, ControlKind::PushButton, "SLE6636", {294, 194, 55, 14}, false, false},
    {kAt88sc102Button, ControlKind::PushButton, "AT88SC102", {228, 210, 55, 14}, false, false},
    {kComPortList, ControlKind::DropDownList, "", {275, 6, 37, 124}, false, false},
};

// Rectangle equality member by member, declared in the test's own namespace so that the
// unqualified comparison inside the tests finds it. The tests use it through EXPECT_TRUE rather
// than EXPECT_EQ.
bool operator==(const DuRect& a, const DuRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Checks the template header first: id 102, 366 by 249 dialog units, and the font family and point
// size. It then walks the template's controls and kMainControls side by side by index. The ASSERT
// on the count ends the test before the loop, so a template with fewer controls is never indexed
// past its end.
TEST(MainTemplate, HoldsEveryControlOfTheTableInOrder) {
  const DialogTemplate& main = quillon::MainTemplate();
  EXPECT_EQ(main.id, 102);
  EXPECT_EQ(main.caption, "VX3170 Demo.");
  EXPECT_EQ(main.width, 366);
  EXPECT_EQ(main.height, 249);
  EXPECT_EQ(main.font.family, "Verdana");
  EXPECT_EQ(main.font.pointSize, 10);
  ASSERT_EQ(main.controls.size(), std::size(kMainControls));
  for (std::size_t i = 0; i < main.controls.size(); ++i) {
    const ControlTemplate& control = main.controls[i];
    const Expected& expected = kMainControls[i];
    // Each failure is tagged with index, id and caption, because many rows share kStaticId and the
    // id alone cannot tell them apart.
    SCOPED_TRACE(std::to_string(i) + ": " + std::to_string(expected.id) + " " + expected.caption);
    EXPECT_EQ(control.id, expected.id);
    EXPECT_EQ(control.kind, expected.kind);
    EXPECT_EQ(control.caption, expected.caption);
    EXPECT_TRUE(control.rect == expected.rect);
    EXPECT_EQ(Has(control.style, Style::Hidden), expected.hidden);
    EXPECT_EQ(Has(control.style, Style::Disabled), expected.disabled);
  }
}

// Covers the style bits and list contents that the ordered table leaves out. Edits whose id
// appears in the second loop are read-only and must not carry Center. The ATR text is sunken, and
// each of the four drop-down lists carries VScroll.
TEST(MainTemplate, FieldStylesAndListItems) {
  const DialogTemplate& main = quillon::MainTemplate();
  for (const int id : {kVendorId, kProductId}) {
    EXPECT_TRUE(Has(main.Find(id)->style, Style::ReadOnly | Style::Center));
    EXPECT_TRUE(Has(main.Find(id)->style, Style::Center));
  }
  for (const int id : {kSerialNumber, kProduct, kManufacturer, kProtocolText}) {
    EXPECT_TRUE(Has(main.Find(id)->style, Style::ReadOnly));
    EXPECT_FALSE(Has(main.Find(id)->style, Style::Center));
  }
  EXPECT_TRUE(Has(main.Find(kAtrText)->style, Style::Sunken));
  for (const int id : {kReaderList, kCardTypeList, kBaudRateList, kComPortList}) {
    EXPECT_TRUE(Has(main.Find(id)->style, Style::VScroll));
  }
  // The reader list starts with no items. The card-type list has nine fixed entries in this order,
  // and the built dialog's ListCount of 9 in the next test agrees with it.
  EXPECT_TRUE(main.Find(kReaderList)->items.empty());
  EXPECT_EQ(main.Find(kCardTypeList)->items,
            (std::vector<std::string>{"Asynchronous card", "AT24C card", "SLE4418/28", "SLE4432/42", "AT88SC card",
                                      "INPHONE card", "AT45D041 card", "SLE6636", "AT88SC102"}));
  EXPECT_EQ(main.Find(kBaudRateList)->items, (std::vector<std::string>{"4800", "9600", "19200", "38400"}));
  // Only the port list's length and its two ends are checked: 16 entries, from "COM1" to "COM16".
  const std::vector<std::string>& ports = main.Find(kComPortList)->items;
  ASSERT_EQ(ports.size(), 16u);
  EXPECT_EQ(ports.front(), "COM1");
  EXPECT_EQ(ports.back(), "COM16");
}

// Builds a real Dialog from the template with a ScriptedUserInterface, starts it modeless, and
// compares each control that has its own identifier against the table. Rows with kStaticId are
// skipped, since several controls share that id and it cannot single one out.
TEST(MainTemplate, BuiltDialogHasTheTemplatesStates) {
  ScriptedUserInterface ui;
  Dialog dialog(quillon::MainTemplate(), nullptr, ui);
  dialog.StartModeless();
  for (const Expected& expected : kMainControls) {
    if (expected.id == kStaticId) continue;
    SCOPED_TRACE(expected.id);
    EXPECT_EQ(dialog.IsItemShown(expected.id), !expected.hidden);
    EXPECT_EQ(dialog.IsItemEnabled(expected.id), !expected.disabled);
    // A drop-down list is expected to read back empty text whatever its caption. Every other kind
    // reads back its template caption.
    EXPECT_EQ(dialog.GetItemText(expected.id), expected.kind == ControlKind::DropDownList ? "" : expected.caption);
    // Only the top-left corner is compared, after converting the dialog-unit rectangle with
    // ToPixels and the dialog's own units. Sizes are not compared here.
    EXPECT_EQ(dialog.Item(expected.id)->geometry().topLeft(), ToPixels(expected.rect, dialog.Units()).topLeft());
  }
  // No list has a selection after creation, so each reads -1.
  for (const int id : {kReaderList, kCardTypeList, kBaudRateList, kComPortList}) EXPECT_EQ(dialog.Selection(id), -1);
  EXPECT_EQ(dialog.ListCount(kCardTypeList), 9);
  EXPECT_EQ(dialog.ListCount(kComPortList), 16);
  EXPECT_EQ(dialog.Caption(), "VX3170 Demo.");
  // The dialog's size is 366 horizontal and 249 vertical dialog units, each converted with its own
  // rule, because the two directions are scaled separately.
  EXPECT_EQ(dialog.size(), QSize(HorizontalToPixels(366, dialog.Units()), VerticalToPixels(249, dialog.Units())));
  // The two pairs of radio buttons are two groups.
  dialog.CheckItem(kT0Radio);
  // PC/SC mode is checked after T0. If both pairs formed one group, T0 would already read
  // unchecked on the next line.
  dialog.CheckItem(kPcscModeRadio);
  EXPECT_TRUE(dialog.IsItemChecked(kT0Radio));
  // Checking T1 clears T0 within its pair but leaves PC/SC mode checked in the other pair.
  dialog.CheckItem(kT1Radio);
  EXPECT_FALSE(dialog.IsItemChecked(kT0Radio));
  EXPECT_TRUE(dialog.IsItemChecked(kPcscModeRadio));
}

TEST(AboutTemplate, IconNameVersionCopyrightAndOk) {
  const DialogTemplate& about = quillon::AboutTemplate();
  EXPECT_EQ(about.id, 100);
  EXPECT_EQ(about.caption, "About Quillon");
  ASSERT_EQ(about.controls.size(), 4u);
  EXPECT_EQ(about.controls[0].kind, ControlKind::Icon);
  EXPECT_NE(about.controls[0].icon, nullptr);
  EXPECT_EQ(about.controls[1].caption, "Quillon, Version 1.3.1.0");
  EXPECT_EQ(about.controls[2].caption.rfind("Copyright (C) ", 0), 0u);
  EXPECT_EQ(about.controls[3].id, kIdOk);
  EXPECT_TRUE(Has(about.controls[3].style, Style::DefaultButton));

  ScriptedUserInterface ui;
  Dialog dialog(about, nullptr, ui);
  dialog.StartModeless();
  // findChild returns a QLabel child of the dialog. The test takes it to be the icon's label and
  // requires its pixmap to be set.
  const auto* picture = dialog.findChild<QLabel*>();
  ASSERT_NE(picture, nullptr);
  EXPECT_FALSE(picture->pixmap().isNull());
  // OK carries DefaultButton, and the started dialog gives it the focus.
  EXPECT_EQ(dialog.FocusedItem(), kIdOk);
  // Closing the window, rather than pressing a button, ends the dialog with kIdCancel.
  dialog.close();
  EXPECT_EQ(dialog.Ended(), kIdCancel);
}

// Renders each template to PNG without the frame in a temporary folder, reads the file back, and
// requires the picture to be exactly the dialog's size in pixels. A second render through
// RenderWidget must come out taller, which shows that withFrame = false did leave the frame out.
TEST(TemplatePictures, RenderAtDialogUnitGeometry) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  ScriptedUserInterface ui;
  for (const DialogTemplate* tpl : {&quillon::AboutTemplate(), &quillon::MainTemplate()}) {
    SCOPED_TRACE(tpl->id);
    Dialog dialog(*tpl, nullptr, ui);
    // Files are named after the template id, for example 100.png and 102.png, so the two renders
    // do not overwrite each other.
    const QString path = QDir(folder.path()).filePath(QString::number(tpl->id) + ".png");
    ASSERT_TRUE(RenderToPng(dialog, path, {.withFrame = false}));
    const QImage picture(path);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(),
              QSize(HorizontalToPixels(tpl->width, dialog.Units()), VerticalToPixels(tpl->height, dialog.Units())));
    // Not a blank picture: the controls drew something darker than the face colour.
    int darkPixels = 0;
    for (int y = 0; y < picture.height(); ++y) {
      // qGray gives 0 to 255. Pixels darker than 96 are counted, and more than 100 of them count
      // as drawn controls rather than a plain face colour.
      for (int x = 0; x < picture.width(); ++x) darkPixels += qGray(picture.pixel(x, y)) < 96 ? 1 : 0;
    }
    EXPECT_GT(darkPixels, 100);
    const QImage framed = RenderWidget(dialog);
    EXPECT_GT(framed.height(), picture.height());
  }
}

}  // namespace
}  // namespace framework::test
