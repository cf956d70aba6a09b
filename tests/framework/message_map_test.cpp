// Clicks and selection changes reach the handlers of the message map; the
// program's own changes send no notification; commands 1 and 2 end the dialog.
#include <gtest/gtest.h>

#include <QApplication>

#include "framework/dialog_driver.h"
#include "tests/framework/test_dialog.h"

namespace framework::test {
namespace {

using Calls = std::vector<std::string>;

// Each test of this fixture starts a fresh dialog on the default template; the plain TESTs further
// down build their own for other templates or subclasses.
class MessageMapTest : public ::testing::Test {
 protected:
  void SetUp() override { dialog.StartModeless(); }
  ScriptedUserInterface ui;
  TestDialog dialog{ui};
};

TEST_F(MessageMapTest, ClicksReachTheirHandlers) {
  driver::Click(dialog, kSend);
  driver::Click(dialog, kRangeFirst + 2);
  driver::Click(dialog, kRangeFirst);
  driver::Click(dialog, kRangeLast);
  driver::Click(dialog, kOption);
  driver::Click(dialog, kOption);
  // kRangeFirst, kRangeFirst + 2 and kRangeLast reach one shared handler that records the
  // identifier; the option box toggles on each click, giving "option on" and then "option off".
  EXPECT_EQ(dialog.calls, (Calls{"send", "range 1112", "range 1110", "range 1113", "option on", "option off"}));
  EXPECT_FALSE(dialog.Ended());
}

TEST_F(MessageMapTest, ControlsWithoutHandlerAndUnreachableControlsDoNothing) {
  driver::Click(dialog, kRadioA);          // no handler
  driver::Click(dialog, kDisabledButton);  // disabled: the user cannot click it
  driver::Click(dialog, kHiddenButton);    // hidden
  EXPECT_TRUE(dialog.calls.empty());
  // Without a handler the radio button still gets checked; only the notification is missing.
  EXPECT_TRUE(dialog.IsItemChecked(kRadioA));
  EXPECT_FALSE(dialog.Ended());
}

TEST_F(MessageMapTest, UserSelectionSendsSelectionChange) {
  // Each user choice sends one selection change with the new index, and choosing 0 last leaves
  // "first" shown.
  driver::Choose(dialog, kList, 2);
  driver::Choose(dialog, kList, 0);
  EXPECT_EQ(dialog.calls, (Calls{"list 2", "list 0"}));
  EXPECT_EQ(dialog.GetItemText(kList), "first");
}

TEST_F(MessageMapTest, ProgrammaticChangesSendNothing) {
  // Select, CheckItem and SetItemText change the state without calling any handler, unlike the
  // driver's user actions.
  dialog.Select(kList, 1);
  dialog.CheckItem(kOption);
  dialog.CheckItem(kRadioB);
  dialog.SetItemText(kName, "typed by the program");
  EXPECT_TRUE(dialog.calls.empty());
  EXPECT_EQ(dialog.Selection(kList), 1);
  EXPECT_TRUE(dialog.IsItemChecked(kOption));
}

TEST_F(MessageMapTest, DisabledListCannotBeChosen) {
  dialog.EnableItem(kList, false);
  // Choose on a disabled list neither selects nor notifies, so the selection stays -1.
  driver::Choose(dialog, kList, 1);
  EXPECT_TRUE(dialog.calls.empty());
  EXPECT_EQ(dialog.Selection(kList), -1);
}

TEST_F(MessageMapTest, SendCommandRoutesLikeAClick) {
  dialog.SendCommand(kRangeFirst + 1);
  // A command with no handler is dropped, and the dialog does not end.
  dialog.SendCommand(4711);  // nobody handles it
  EXPECT_EQ(dialog.calls, (Calls{"range 1111"}));
  EXPECT_FALSE(dialog.Ended());
}

TEST(MessageMapCommands, OkAndCancelEndTheDialogByDefault) {
  ScriptedUserInterface ui;
  {
    TestDialog dialog(ui, TestTemplateWithButtons());
    dialog.StartModeless();
    driver::Click(dialog, kIdOk);
    EXPECT_EQ(dialog.Ended(), kIdOk);
    EXPECT_FALSE(dialog.isVisible());
    // Ending hides the dialog at once; processEvents lets any queued teardown run before
    // destroyCalls is counted.
    QApplication::processEvents();
    EXPECT_EQ(dialog.destroyCalls, 1);
  }
  {
    TestDialog dialog(ui, TestTemplateWithButtons());
    dialog.StartModeless();
    driver::Click(dialog, kIdCancel);
    EXPECT_EQ(dialog.Ended(), kIdCancel);
  }
  // Ending through OK or Cancel shows no message.
  EXPECT_TRUE(ui.Messages().empty());
}

// A dialog whose own handlers take OK and Cancel.
class OwnOkDialog : public Dialog {
 public:
  explicit OwnOkDialog(ScriptedUserInterface& ui) : Dialog(TestTemplateWithButtons(), nullptr, ui) {
    // Mapping OK and Cancel replaces the default handlers: OK no longer ends the dialog, and
    // Cancel ends it only through OnOwnCancel.
    MapClick(kIdOk, &OwnOkDialog::OnOwnOk);
    MapClick(kIdCancel, &OwnOkDialog::OnOwnCancel);
  }
  std::vector<std::string> calls;

 private:
  void OnOwnOk() { calls.push_back("ok"); }
  void OnOwnCancel() {
    calls.push_back("cancel");
    // Ended() reports 7, the value given here, not the command that led to it.
    EndDialog(7);
  }
};

TEST(MessageMapCommands, HandlersOfOkAndCancelReplaceTheDefaults) {
  ScriptedUserInterface ui;
  OwnOkDialog dialog(ui);
  dialog.StartModeless();
  driver::Click(dialog, kIdOk);
  EXPECT_FALSE(dialog.Ended());
  dialog.close();  // the close box sends Cancel
  EXPECT_EQ(dialog.calls, (std::vector<std::string>{"ok", "cancel"}));
  EXPECT_EQ(dialog.Ended(), 7);
}

TEST(MessageMapCommands, DoModalReturnsTheEndingCommandAndRunsInitOnce) {
  ScriptedUserInterface ui;
  TestDialog dialog(ui, TestTemplateWithButtons());
  QMetaObject::invokeMethod(
      &dialog, [&dialog] { driver::Click(dialog, kIdCancel); }, Qt::QueuedConnection);
  EXPECT_EQ(dialog.DoModal(), kIdCancel);
  EXPECT_EQ(dialog.initCalls, 1);
  EXPECT_EQ(dialog.destroyCalls, 1);

  // Run again, ended by Enter this time: initialised and destroyed once more.
  QMetaObject::invokeMethod(
      &dialog,
      [&dialog] {
        dialog.FocusItem(kName);
        driver::PressKey(dialog, Qt::Key_Return);
      },
      Qt::QueuedConnection);
  // The second run ends by Enter on the name field, which sends OK; init and destroy each run once
  // for every DoModal.
  EXPECT_EQ(dialog.DoModal(), kIdOk);
  EXPECT_EQ(dialog.initCalls, 2);
  EXPECT_EQ(dialog.destroyCalls, 2);
}

TEST(MessageMapCommands, SystemMenuHoldsCloseAndAddedEntries) {
  ScriptedUserInterface ui;
  TestDialog dialog(ui);
  dialog.AddSystemMenuItem(0x0010, "&About Quillon...");
  // Close always comes first, and the entry with empty text is not added, so there are 2 items.
  dialog.AddSystemMenuItem(0x0020, "");  // an empty text adds nothing
  const auto items = dialog.SystemMenuItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].first, kSysCommandClose);
  EXPECT_EQ(items[1], (std::pair<unsigned, std::string>{0x0010, "&About Quillon..."}));

  dialog.StartModeless();
  dialog.SysCommand(0x0010);
  EXPECT_FALSE(dialog.Ended());  // the base ignores commands it does not know
  // The close command with 0x2 set in its low bits is still taken as close and ends the dialog
  // with Cancel; both commands are recorded in sysCommands.
  dialog.SysCommand(kSysCommandClose | 0x2);
  EXPECT_EQ(dialog.sysCommands, (std::vector<unsigned>{0x0010, kSysCommandClose | 0x2}));
  EXPECT_EQ(dialog.Ended(), kIdCancel);
}

}  // namespace
}  // namespace framework::test
