// Control access by identifier: texts (8-bit, line breaks kept), limits and the
// digits rule, check boxes and radio groups, drop-down lists, initial states
// and the pixel rectangles that follow from the dialog font.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "framework/dialog_driver.h"
#include "tests/framework/test_dialog.h"

namespace framework::test {
namespace {

// Fixture for the tests below: each test gets a fresh scripted interface and a TestDialog on the
// default template, started modeless in SetUp so its controls exist before the test body runs.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override { dialog.StartModeless(); }
  // Declared before the dialog, so it is built first and destroyed last; the dialog holds on to it
  // for its whole life.
  ScriptedUserInterface ui;
  TestDialog dialog{ui};
};

TEST_F(ControlsTest, TextsReadBackAsSet) {
  // The set covers the empty string, CRLF pairs, a lone trailing LF and bytes above 0x7F; each
  // must come back byte for byte, so no step may drop, convert or recode them.
  const std::string texts[] = {"", "A0 A4 00 00", "line one\r\nline two\r\n", "Failed SCardTransmit\n",
                               std::string("bytes \x80\xA7\xFF end")};
  for (const std::string& text : texts) {
    // A single-line field, the multi-line response and the status field; SCOPED_TRACE names the
    // identifier whose round trip failed.
    for (const int id : {static_cast<int>(kName), static_cast<int>(kResponse), static_cast<int>(kStatus)}) {
      SCOPED_TRACE(id);
      dialog.SetItemText(id, text);
      EXPECT_EQ(dialog.GetItemText(id), text);
    }
  }
  // A push button's caption goes through the same text calls as an edit's contents.
  dialog.SetItemText(kSend, "Send APDU");
  EXPECT_EQ(dialog.GetItemText(kSend), "Send APDU");
}

TEST_F(ControlsTest, MultiLineEditShowsLineBreaks) {
  // The CRLF pair shows in the widget as one line break, and the trailing "0010:  " is kept as the
  // second of the 2 blocks.
  dialog.SetItemText(kResponse, "0000:  90 00 \r\n0010:  ");
  EXPECT_EQ(static_cast<QPlainTextEdit*>(dialog.Item(kResponse))->toPlainText(), "0000:  90 00 \n0010:  ");
  EXPECT_EQ(static_cast<QPlainTextEdit*>(dialog.Item(kResponse))->blockCount(), 2);
}

TEST_F(ControlsTest, TypedMultiLineTextReadsBackWithCrLf) {
  // A typed CRLF comes back unchanged, and a bare LF typed into the notes reads back as CRLF.
  driver::Type(dialog, kNotes, "00 84\r\n00 00 08");
  EXPECT_EQ(dialog.GetItemText(kNotes), "00 84\r\n00 00 08");
  driver::Type(dialog, kNotes, "a\nb");
  EXPECT_EQ(dialog.GetItemText(kNotes), "a\r\nb");
}

TEST_F(ControlsTest, CharacterLimitAppliesToTypingOnly) {
  // The template limit of kLimited keeps 2 of the 4 typed characters, while SetItemText ignores
  // the limit, so the program can put in a longer text.
  driver::Type(dialog, kLimited, "ABCD");
  EXPECT_EQ(dialog.GetItemText(kLimited), "AB");
  dialog.SetItemText(kLimited, "longer than the limit");
  EXPECT_EQ(dialog.GetItemText(kLimited), "longer than the limit");

  dialog.SetLimit(kName, 3);
  driver::Type(dialog, kName, "12345");
  EXPECT_EQ(dialog.GetItemText(kName), "123");
  // A limit of 0 lifts the limit: all 5 typed characters are taken again.
  dialog.SetLimit(kName, 0);
  driver::Type(dialog, kName, "12345");
  EXPECT_EQ(dialog.GetItemText(kName), "12345");

  // The limit works on the multi-line edit as well: 6 characters typed, 4 kept.
  dialog.SetLimit(kNotes, 4);
  driver::Type(dialog, kNotes, "abcdef");
  EXPECT_EQ(dialog.GetItemText(kNotes), "abcd");
}

TEST_F(ControlsTest, DigitsOnlyRefusesOtherCharacters) {
  // The letter, the minus sign and the space are refused one by one while the digits around them
  // are kept, giving "123".
  driver::Type(dialog, kCount, "1a2-3 ");
  EXPECT_EQ(dialog.GetItemText(kCount), "123");
  dialog.SetItemText(kCount, "abc");  // the program may set anything
  EXPECT_EQ(dialog.GetItemText(kCount), "abc");
}

TEST_F(ControlsTest, ReadOnlyFieldsCannotBeTyped) {
  dialog.SetItemText(kResponse, "kept");
  // Typing into the read-only response field leaves the program's text in place.
  driver::Type(dialog, kResponse, "typed");
  EXPECT_EQ(dialog.GetItemText(kResponse), "kept");
}

TEST_F(ControlsTest, Alignment) {
  // Checks one flag of each template alignment: centred, right and left.
  EXPECT_TRUE(static_cast<QLineEdit*>(dialog.Item(kCount))->alignment() & Qt::AlignHCenter);
  EXPECT_TRUE(static_cast<QLineEdit*>(dialog.Item(kLast))->alignment() & Qt::AlignRight);
  EXPECT_TRUE(static_cast<QLineEdit*>(dialog.Item(kName))->alignment() & Qt::AlignLeft);
}

TEST_F(ControlsTest, RadioButtonsShareTheirGroupOnly) {
  // A and C lie in different groups, so checking C leaves A checked; B shares A's group, so
  // clicking it unchecks A but not C.
  driver::Click(dialog, kRadioA);
  driver::Click(dialog, kRadioC);
  EXPECT_TRUE(dialog.IsItemChecked(kRadioA));
  EXPECT_TRUE(dialog.IsItemChecked(kRadioC));
  driver::Click(dialog, kRadioB);
  EXPECT_FALSE(dialog.IsItemChecked(kRadioA));
  EXPECT_TRUE(dialog.IsItemChecked(kRadioB));
  EXPECT_TRUE(dialog.IsItemChecked(kRadioC));
  // The program's CheckItem keeps the same group rule: checking A clears B.
  dialog.CheckItem(kRadioA);
  EXPECT_FALSE(dialog.IsItemChecked(kRadioB));
  dialog.CheckItem(kRadioA, false);  // the program may leave a group without a check
  EXPECT_FALSE(dialog.IsItemChecked(kRadioA));
  EXPECT_FALSE(dialog.IsItemChecked(kRadioB));
}

TEST_F(ControlsTest, DropDownListItemsAndSelection) {
  // The template list holds 3 items and starts with no selection, whose text is empty.
  EXPECT_EQ(dialog.ListCount(kList), 3);
  EXPECT_EQ(dialog.Selection(kList), -1);
  EXPECT_EQ(dialog.GetItemText(kList), "");
  EXPECT_EQ(dialog.ListText(kList, 1), "second");
  // Index 3 is one past the last item and reads as empty text.
  EXPECT_EQ(dialog.ListText(kList, 3), "");
  dialog.Select(kList, 2);
  EXPECT_EQ(dialog.GetItemText(kList), "third");
  dialog.Select(kList, -1);
  EXPECT_EQ(dialog.Selection(kList), -1);
  dialog.Select(kList, 7);  // out of range: no selection
  EXPECT_EQ(dialog.Selection(kList), -1);
  // ClearList empties the list before the new items are added, so their indexes start again at 0.
  dialog.ClearList(kList);
  dialog.AddListItem(kList, "Reader A");
  dialog.AddListItem(kList, "Reader B");
  EXPECT_EQ(dialog.ListCount(kList), 2);
  dialog.Select(kList, 0);
  EXPECT_EQ(dialog.GetItemText(kList), "Reader A");
}

TEST_F(ControlsTest, InitialStatesFollowTheTemplate) {
  // The hidden template button is disabled as well; kDisabledButton is shown but disabled.
  EXPECT_FALSE(dialog.IsItemShown(kHiddenButton));
  EXPECT_FALSE(dialog.IsItemEnabled(kHiddenButton));
  EXPECT_TRUE(dialog.IsItemShown(kDisabledButton));
  EXPECT_FALSE(dialog.IsItemEnabled(kDisabledButton));
  EXPECT_TRUE(dialog.IsItemShown(kSend));
  EXPECT_TRUE(dialog.IsItemEnabled(kSend));
  dialog.ShowItem(kHiddenButton);
  dialog.EnableItem(kHiddenButton);
  EXPECT_TRUE(dialog.IsItemShown(kHiddenButton));
  EXPECT_TRUE(dialog.IsItemEnabled(kHiddenButton));
  EXPECT_EQ(dialog.Caption(), "Test Dialog");
  dialog.SetCaption("Reader 1.3");
  EXPECT_EQ(dialog.windowTitle(), "Reader 1.3");
}

TEST_F(ControlsTest, UnknownIdentifiersAreHarmless) {
  // An identifier no control has (4242) gives null, empty text, not enabled and selection -1, and
  // the setters on it do nothing.
  EXPECT_EQ(dialog.Item(4242), nullptr);
  EXPECT_EQ(dialog.GetItemText(4242), "");
  dialog.SetItemText(4242, "x");
  dialog.EnableItem(4242);
  EXPECT_FALSE(dialog.IsItemEnabled(4242));
  EXPECT_EQ(dialog.Selection(4242), -1);
}

TEST_F(ControlsTest, GroupBoxesLieBeneathAndLetClicksThrough) {
  // The box ignores mouse events and comes before kDisabledButton among the dialog's children; Qt
  // stacks later siblings on top, so the button lies above the box and gets its clicks.
  auto* box = qobject_cast<QGroupBox*>(dialog.findChild<QGroupBox*>());
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(dialog.children().indexOf(box) < dialog.children().indexOf(dialog.Item(kDisabledButton)), true);
}

TEST_F(ControlsTest, PixelRectanglesFollowTheFontMetrics) {
  // Recomputes the base units from the dialog's own font: an alphabet advance of 364 pixels, for
  // example, gives 364/26 = 14 and (14+1)/2 = 7.
  const QFont font = dialog.font();
  const QFontMetrics metrics(font);
  const int alphabet = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const int averageWidth = (alphabet / 26 + 1) / 2;
  const int height = metrics.height();
  ASSERT_GT(averageWidth, 0);
  EXPECT_EQ(dialog.Units().averageCharWidth, averageWidth);
  EXPECT_EQ(dialog.Units().charHeight, height);

  // Converts dialog units to pixels, rounding halves up for non-negative values: 90 units with a
  // base of 7 and 4 units per base give (630+2)/4 = 158.
  auto px = [](int du, int base, int per) { return (du * base + per / 2) / per; };
  // kCount: {90, 56, 30, 12}
  const QRect count = dialog.Item(kCount)->geometry();
  EXPECT_EQ(count, QRect(px(90, averageWidth, 4), px(56, height, 8), px(30, averageWidth, 4), px(12, height, 8)));
  // kSend: {5, 5, 50, 14}
  const QRect send = dialog.Item(kSend)->geometry();
  EXPECT_EQ(send, QRect(px(5, averageWidth, 4), px(5, height, 8), px(50, averageWidth, 4), px(14, height, 8)));
  // The dialog's client area: 200 x 150 units.
  EXPECT_EQ(dialog.size(), QSize(px(200, averageWidth, 4), px(150, height, 8)));
  // A drop-down list keeps its x, y and width; its height is that of the closed box.
  const QRect list = dialog.Item(kList)->geometry();
  // Only the position and the width are checked, since the height is that of the closed box and
  // not the template's.
  EXPECT_EQ(list.topLeft(), QPoint(px(5, averageWidth, 4), px(38, height, 8)));
  EXPECT_EQ(list.width(), px(80, averageWidth, 4));
}

}  // namespace
}  // namespace framework::test
