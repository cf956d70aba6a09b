// Data exchange: members to controls and back, the integer and range messages
// in the application's message box, the focus on the failing field, and the
// members after a failure left as they were.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "framework/dialog_driver.h"
#include "tests/framework/test_dialog.h"

namespace framework::test {
namespace {

// Uses the template with OK and Cancel buttons, and SetUp starts the dialog, so the initial
// exchange has run before each test.
class DataExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override { dialog.StartModeless(); }
  ScriptedUserInterface ui;
  TestDialog dialog{ui, TestTemplateWithButtons()};
};

// The starting members show up as control text once the dialog is started, with the integers count
// 10 and address 1408 written in decimal.
TEST_F(DataExchangeTest, InitialisationMovesMembersIntoControls) {
  EXPECT_EQ(dialog.GetItemText(kName), "initial name");
  EXPECT_EQ(dialog.GetItemText(kCount), "10");
  EXPECT_EQ(dialog.GetItemText(kAddress), "1408");
  EXPECT_EQ(dialog.GetItemText(kLast), "last");
}

TEST_F(DataExchangeTest, SavingReadsEveryBinding) {
  driver::Type(dialog, kName, "new name");
  driver::Type(dialog, kCount, "176");
  driver::Type(dialog, kAddress, "1567");
  driver::Type(dialog, kLast, "end");
  // With every field valid, saving returns true and shows no message box.
  EXPECT_TRUE(dialog.UpdateData(true));
  EXPECT_EQ(dialog.name, "new name");
  EXPECT_EQ(dialog.count, 176);
  EXPECT_EQ(dialog.address, 1567);
  EXPECT_EQ(dialog.last, "end");
  EXPECT_TRUE(ui.Messages().empty());

  dialog.count = -5;
  dialog.name = "back";
  // UpdateData(false) goes the other way, writing -5 with its sign.
  EXPECT_TRUE(dialog.UpdateData(false));
  EXPECT_EQ(dialog.GetItemText(kCount), "-5");
  EXPECT_EQ(dialog.GetItemText(kName), "back");
}

struct IntegerCase {
  const char* countText;
  bool accepted;
  // This is what count holds after the attempt: where the text is refused, it is the 10 set before
  // the attempt.
  int value;  // the member afterwards
};

TEST_F(DataExchangeTest, IntegerFieldsFollowThePlatformsRules) {
  // Texts beyond the int range are accepted and clamped to 2147483647 or -2147483648; each refused
  // text gives exactly one application message.
  const IntegerCase cases[] = {
      {"42", true, 42},
      {"  7 ", true, 7},
      {"-3", true, -3},
      {"+8", true, 8},
      {"0", true, 0},
      {"abc", false, 10},
      {"", false, 10},
      {"12a", false, 10},
      {"1 2", false, 10},
      {"-", false, 10},
      {"0x10", false, 10},
      {"99999999999", true, 2147483647},
      {"-99999999999", true, -2147483647 - 1},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE(c.countText);
    ui.ClearMessages();
    // count is reset to 10 and address gets a valid "5" in each round, so only the count field can
    // fail, and a refusal visibly leaves the member alone.
    dialog.count = 10;
    dialog.SetItemText(kCount, c.countText);
    dialog.SetItemText(kAddress, "5");
    EXPECT_EQ(dialog.UpdateData(true), c.accepted);
    EXPECT_EQ(dialog.count, c.value);
    if (c.accepted) {
      EXPECT_TRUE(ui.Messages().empty());
    } else {
      ASSERT_EQ(ui.Messages().size(), 1u);
      EXPECT_EQ(ui.Messages()[0].kind, MessageKind::App);
      EXPECT_EQ(ui.Messages()[0].caption, "Quillon");
      EXPECT_EQ(ui.Messages()[0].text, "Enter an integer.");
    }
  }
}

TEST_F(DataExchangeTest, FailedIntegerFocusesItsFieldAndStopsTheExchange) {
  dialog.SetItemText(kName, "read before the failure");
  dialog.SetItemText(kCount, "abc");
  dialog.SetItemText(kAddress, "12");
  dialog.SetItemText(kLast, "never read");
  // Focus starts on kName, so finding it on kCount afterwards shows that the failure moved it
  // there.
  dialog.FocusItem(kName);

  EXPECT_FALSE(dialog.UpdateData(true));
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Enter an integer."});
  EXPECT_EQ(dialog.FocusedItem(), kCount);
  // The failing field's whole text is selected, ready to be typed over.
  EXPECT_EQ(static_cast<QLineEdit*>(dialog.Item(kCount))->selectedText(), "abc");
  // Bindings before the failure were made, the failing one and those after it were not.
  EXPECT_EQ(dialog.name, "read before the failure");
  // The exchange reached count after name and stopped there: name took the new text, while count,
  // address 1408 and last keep their values.
  EXPECT_EQ(dialog.count, 10);
  EXPECT_EQ(dialog.address, 1408);
  EXPECT_EQ(dialog.last, "last");
}

TEST_F(DataExchangeTest, RangeIsCheckedAfterTheConversion) {
  struct Case {
    const char* text;
    bool accepted;
  };
  // The address must lie in 0..1567 after conversion: 0 and 1567 pass, while 1568, -1 and 99999
  // fail with the range message.
  const Case cases[] = {{"0", true}, {"1567", true}, {"1568", false}, {"-1", false}, {"99999", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ui.ClearMessages();
    // last is reset in each round and becomes "after" only when the exchange got past the address
    // binding.
    dialog.last = "last";
    dialog.SetItemText(kAddress, c.text);
    dialog.SetItemText(kLast, "after");
    dialog.FocusItem(kName);
    EXPECT_EQ(dialog.UpdateData(true), c.accepted);
    // The member holds the converted value even when it is out of range.
    EXPECT_EQ(dialog.address, std::stoi(c.text));
    if (c.accepted) {
      EXPECT_EQ(dialog.last, "after");
      EXPECT_TRUE(ui.Messages().empty());
    } else {
      EXPECT_EQ(dialog.last, "last");
      EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Enter an integer between 0 and 1567."});
      EXPECT_EQ(ui.Messages()[0].kind, MessageKind::App);
      EXPECT_EQ(dialog.FocusedItem(), kAddress);
    }
  }
}

TEST_F(DataExchangeTest, HandlerThatValidatesStopsOnFailure) {
  // With validateOnSend the Send handler runs the exchange itself and records "send stopped" when
  // it fails: 1568 fails, 15 passes, and only the failure shows a message.
  dialog.validateOnSend = true;
  dialog.SetItemText(kAddress, "1568");
  driver::Click(dialog, kSend);
  dialog.SetItemText(kAddress, "15");
  driver::Click(dialog, kSend);
  EXPECT_EQ(dialog.calls, (std::vector<std::string>{"send stopped", "send"}));
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Enter an integer between 0 and 1567."});
}

TEST_F(DataExchangeTest, OkStaysOpenWhileAFieldFails) {
  dialog.SetItemText(kCount, "x");
  // OK runs the exchange first, and a failing field keeps the dialog open with the focus on that
  // field.
  driver::Click(dialog, kIdOk);
  EXPECT_FALSE(dialog.Ended());
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Enter an integer."});
  EXPECT_EQ(dialog.FocusedItem(), kCount);

  // Typing a valid value over the failing text lets the second OK end the dialog and save 3.
  driver::Type(dialog, kCount, "3");
  driver::Click(dialog, kIdOk);
  EXPECT_EQ(dialog.Ended(), kIdOk);
  EXPECT_EQ(dialog.count, 3);
}

// Check boxes and list selections bind as well.
class CheckAndListDialog : public Dialog {
 public:
  // Built on the plain template with no parent; the starting values differ from the controls'
  // defaults, so the initial exchange can be seen.
  explicit CheckAndListDialog(ScriptedUserInterface& ui) : Dialog(TestTemplate(), nullptr, ui) {}
  bool option = true;
  int selection = 2;

 protected:
  void DoDataExchange(DataExchange& dx) override {
    dx.Check(kOption, option);
    dx.Selection(kList, selection);
  }
};

TEST(DataExchangeBindings, CheckBoxAndListSelection) {
  ScriptedUserInterface ui;
  CheckAndListDialog dialog(ui);
  dialog.StartModeless();
  EXPECT_TRUE(dialog.IsItemChecked(kOption));
  EXPECT_EQ(dialog.Selection(kList), 2);
  // The user unchecks the box and picks item 0, and saving then brings both into the members.
  driver::Click(dialog, kOption);
  driver::Choose(dialog, kList, 0);
  EXPECT_TRUE(dialog.UpdateData(true));
  EXPECT_FALSE(dialog.option);
  EXPECT_EQ(dialog.selection, 0);
}

}  // namespace
}  // namespace framework::test
