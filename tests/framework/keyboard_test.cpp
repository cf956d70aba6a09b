// Escape, the close box and Enter, as the platform's dialogs treat them; the
// system menu as the dialog's context menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>

#include "framework/dialog_driver.h"
#include "tests/framework/test_dialog.h"

namespace framework::test {
namespace {

// The fixture holds no dialog: the tests build their own, some in a loop, some from a changed
// template, and some change state before StartModeless.
class KeyboardTest : public ::testing::Test {
 protected:
  ScriptedUserInterface ui;
};

TEST_F(KeyboardTest, EscapeSendsCancelFromAnyControl) {
  // The list includes the multi-line notes edit and a push button; Escape still ends the dialog
  // with Cancel from each of them.
  for (const int focus : {static_cast<int>(kName), static_cast<int>(kList), static_cast<int>(kNotes),
                          static_cast<int>(kResponse), static_cast<int>(kSend)}) {
    SCOPED_TRACE(focus);
    // A fresh dialog for each focus, because Escape ends the previous one.
    TestDialog dialog(ui);
    dialog.StartModeless();
    dialog.FocusItem(focus);
    ASSERT_EQ(dialog.FocusedItem(), focus);
    driver::PressKey(dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.Ended(), kIdCancel);
  }
}

TEST_F(KeyboardTest, CloseBoxSendsCancel) {
  TestDialog dialog(ui);
  dialog.StartModeless();
  // close() returns true: the close box became Cancel and the dialog ended.
  EXPECT_TRUE(dialog.close());
  EXPECT_EQ(dialog.Ended(), kIdCancel);
}

TEST_F(KeyboardTest, CloseBoxDoesNothingWhileCancelIsDisabled) {
  TestDialog dialog(ui, TestTemplateWithButtons());
  dialog.StartModeless();
  dialog.EnableItem(kIdCancel, false);
  // With Cancel disabled the close is refused: close() returns false, and the dialog stays visible
  // and running.
  EXPECT_FALSE(dialog.close());
  EXPECT_FALSE(dialog.Ended());
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(KeyboardTest, EnterOnAFieldIsTheOkCommand) {
  // Without a default button Enter sends OK (1): the data exchange runs, then the dialog ends.
  for (const int focus :
       {static_cast<int>(kName), static_cast<int>(kList), static_cast<int>(kOption), static_cast<int>(kResponse)}) {
    SCOPED_TRACE(focus);
    TestDialog dialog(ui);
    dialog.StartModeless();
    // The text reaches the name member only if the OK path ran the exchange; the list, the check
    // box and the read-only response take no Enter of their own.
    dialog.SetItemText(kName, "from the field");
    dialog.FocusItem(focus);
    driver::PressKey(dialog, Qt::Key_Return);
    EXPECT_EQ(dialog.Ended(), kIdOk);
    EXPECT_EQ(dialog.name, "from the field");
  }
  TestDialog keypad(ui);
  keypad.StartModeless();
  keypad.FocusItem(kName);
  // Enter on the keypad, with its keypad modifier, counts the same as Return.
  driver::PressKey(keypad, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(keypad.Ended(), kIdOk);
}

TEST_F(KeyboardTest, EnterOnAPushButtonPressesThatButton) {
  TestDialog dialog(ui, TestTemplateWithButtons());
  dialog.StartModeless();
  // Enter on a push button clicks it ("range 1113" is that handler's record) and sends no OK.
  dialog.FocusItem(kRangeFirst + 3);
  driver::PressKey(dialog, Qt::Key_Return);
  EXPECT_EQ(dialog.calls, std::vector<std::string>{"range 1113"});
  EXPECT_FALSE(dialog.Ended());
}

TEST_F(KeyboardTest, EnterInAnEditThatTakesItStartsALine) {
  TestDialog dialog(ui);
  dialog.StartModeless();
  driver::Type(dialog, kNotes, "one");
  dialog.FocusItem(kNotes);
  // The multi-line notes edit takes Enter as a line break, so the dialog stays open and the break
  // reads back as CRLF.
  driver::PressKey(dialog, Qt::Key_Return);
  EXPECT_FALSE(dialog.Ended());
  EXPECT_EQ(dialog.GetItemText(kNotes), "one\r\n");
}

TEST_F(KeyboardTest, EnterWithAFailingFieldKeepsTheDialogOpen) {
  TestDialog dialog(ui);
  dialog.StartModeless();
  // 2000 is above the range 0..1567, so the OK path fails, shows the range message and moves the
  // focus to the address field.
  dialog.SetItemText(kAddress, "2000");
  dialog.FocusItem(kName);
  driver::PressKey(dialog, Qt::Key_Return);
  EXPECT_FALSE(dialog.Ended());
  EXPECT_EQ(ui.MessageTexts(), std::vector<std::string>{"Enter an integer between 0 and 1567."});
  EXPECT_EQ(dialog.FocusedItem(), kAddress);
}

TEST_F(KeyboardTest, EnterSendsTheDefaultButtonsCommand) {
  DialogTemplate withDefault = TestTemplate();
  for (ControlTemplate& control : withDefault.controls) {
    // Style is a set of flags: OR-ing in DefaultButton keeps the other bits of kSend's style.
    if (control.id == kSend) control.style = control.style | Style::DefaultButton;
  }
  TestDialog dialog(ui, withDefault);
  dialog.StartModeless();
  dialog.FocusItem(kName);
  driver::PressKey(dialog, Qt::Key_Return);
  // Enter now runs the default button's handler instead of OK, and the dialog stays open.
  EXPECT_EQ(dialog.calls, std::vector<std::string>{"send"});
  EXPECT_FALSE(dialog.Ended());

  dialog.EnableItem(kSend, false);
  driver::PressKey(dialog, Qt::Key_Return);  // a disabled default button takes nothing
  // The count staying at 1 shows that the second Enter ran no handler.
  EXPECT_EQ(dialog.calls.size(), 1u);
  EXPECT_FALSE(dialog.Ended());
}

TEST_F(KeyboardTest, EnterDoesNothingWhileTheOkButtonIsDisabled) {
  TestDialog dialog(ui, TestTemplateWithButtons());
  dialog.StartModeless();
  // Enter is ignored while OK is disabled, and enabling OK again brings back the OK command.
  dialog.EnableItem(kIdOk, false);
  dialog.FocusItem(kName);
  driver::PressKey(dialog, Qt::Key_Return);
  EXPECT_FALSE(dialog.Ended());
  dialog.EnableItem(kIdOk, true);
  driver::PressKey(dialog, Qt::Key_Return);
  EXPECT_EQ(dialog.Ended(), kIdOk);
}

TEST_F(KeyboardTest, InitialFocusIsTheFirstControlThatTakesIt) {
  TestDialog dialog(ui);
  // kSend is disabled before the start, so it cannot take the focus, and the first control that
  // can is kRangeFirst.
  dialog.EnableItem(kSend, false);
  dialog.StartModeless();
  EXPECT_EQ(dialog.FocusedItem(), kRangeFirst);
}

TEST_F(KeyboardTest, ContextMenuIsTheSystemMenu) {
  TestDialog dialog(ui);
  dialog.AddSystemMenuItem(0x0010, "&About Quillon...");
  dialog.StartModeless();

  std::vector<std::string> shownEntries;
  // The zero-delay timer fires once the menu is up, while sendEvent below is still running; it
  // records the entries, with separators as "-", then hides the menu and triggers About so that
  // the command reaches the dialog.
  QTimer::singleShot(0, &dialog, [&shownEntries] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    QAction* about = nullptr;
    for (QAction* action : menu->actions()) {
      shownEntries.push_back(action->isSeparator() ? "-" : action->text().toStdString());
      if (action->text() == "&About Quillon...") about = action;
    }
    if (about != nullptr) menu->setActiveAction(about);
    menu->hide();
    if (about != nullptr) about->trigger();
  });
  // A watchdog (wall time), so a menu that did not show cannot hang the test;
  // it goes with the dialog, so it never acts in a later test.
  QTimer::singleShot(2000, &dialog, [] {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->hide();
  });
  // The checks below rely on the menu having been shown, answered and closed within this sendEvent
  // call.
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), dialog.mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(&dialog, &event);

  EXPECT_EQ(shownEntries, (std::vector<std::string>{"&Close", "-", "&About Quillon..."}));
  // Triggering the added entry reaches the dialog as system command 0x0010.
  EXPECT_EQ(dialog.sysCommands, std::vector<unsigned>{0x0010});
}

}  // namespace
}  // namespace framework::test
