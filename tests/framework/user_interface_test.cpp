// Message boxes and the file dialog go through the dialog's UserInterface: the
// scripted one records them and answers from its script, per dialog.
#include <gtest/gtest.h>

#include "framework/scripted_user_interface.h"
#include "tests/framework/test_dialog.h"

namespace framework::test {
namespace {

// A filter in pipe-separated form; the test only checks that the file request records it exactly
// as given.
constexpr char kHexFilter[] = "HEX Files(*.hex;*.HEX)|*.hex;*.HEX|BIN Files(*.bin;*.BIN)|*.bin;*.BIN||";

// MessageBox records kind Dialog with the caption it was given. AppMessageBox records kind App,
// with the caption filled in by the interface rather than by the caller.
TEST(UserInterface, MessageBoxesAreRecordedWithTheirKindAndCaption) {
  ScriptedUserInterface ui;
  TestDialog dialog(ui);
  dialog.MessageBox("Send command successfully !", "VX3170 Demo.");
  dialog.AppMessageBox("PIN Number Length not equal 3!");
  ASSERT_EQ(ui.Messages().size(), 2u);
  EXPECT_EQ(ui.Messages()[0].kind, MessageKind::Dialog);
  EXPECT_EQ(ui.Messages()[0].caption, "VX3170 Demo.");
  EXPECT_EQ(ui.Messages()[0].text, "Send command successfully !");
  EXPECT_EQ(ui.Messages()[1].kind, MessageKind::App);
  EXPECT_EQ(ui.Messages()[1].caption, "Quillon");
  EXPECT_EQ(ui.Messages()[1].text, "PIN Number Length not equal 3!");
}

// Each dialog sends its boxes only to the ScriptedUserInterface passed at construction, and Ui()
// returns that same object.
TEST(UserInterface, EachDialogUsesTheInterfaceItWasGiven) {
  ScriptedUserInterface first;
  ScriptedUserInterface second;
  TestDialog a(first);
  TestDialog b(second);
  a.MessageBox("to the first", "c");
  b.MessageBox("to the second", "c");
  EXPECT_EQ(first.MessageTexts(), std::vector<std::string>{"to the first"});
  EXPECT_EQ(second.MessageTexts(), std::vector<std::string>{"to the second"});
  EXPECT_EQ(&a.Ui(), &first);
}

// The OnMessage hook runs while the box is up, before MessageBox returns. It therefore reads
// "before", not the text set after the call.
TEST(UserInterface, HookSeesTheDialogWhileTheBoxIsUp) {
  ScriptedUserInterface ui;
  TestDialog dialog(ui);
  dialog.SetItemText(kResponse, "before");
  std::string seen;
  ui.OnMessage([&](const ShownMessage& message) { seen = message.text + " / " + dialog.GetItemText(kResponse); });
  dialog.MessageBox("now", "VX3170 Demo.");
  dialog.SetItemText(kResponse, "after");
  EXPECT_EQ(seen, "now / before");
}

// Queued answers are used in order, one per OpenFileDialog call: a path first, then nullopt for a
// cancel. Once the queue is empty, a call also returns nullopt. Every call is recorded as a
// request, including the unanswered one, which makes three.
TEST(UserInterface, FileDialogAnswersFromTheScript) {
  ScriptedUserInterface ui;
  TestDialog dialog(ui);
  ui.QueueOpenFile("/tmp/firmware.hex");
  ui.QueueOpenFile(std::nullopt);

  FileOpenOptions options;
  options.filter = kHexFilter;
  EXPECT_EQ(dialog.OpenFileDialog(options), std::optional<std::string>("/tmp/firmware.hex"));
  EXPECT_EQ(dialog.OpenFileDialog(options), std::nullopt);
  EXPECT_EQ(dialog.OpenFileDialog(options), std::nullopt);  // nothing queued: cancel

  ASSERT_EQ(ui.OpenFileRequests().size(), 3u);
  EXPECT_EQ(ui.OpenFileRequests()[0].filter, kHexFilter);
  // With only the filter set, the request asks for an existing file and has no default extension
  // or initial name. No message box is shown along the way.
  EXPECT_TRUE(ui.OpenFileRequests()[0].mustExist);
  EXPECT_TRUE(ui.OpenFileRequests()[0].defaultExtension.empty());
  EXPECT_TRUE(ui.OpenFileRequests()[0].initialName.empty());
  EXPECT_TRUE(ui.Messages().empty());
}

}  // namespace
}  // namespace framework::test
