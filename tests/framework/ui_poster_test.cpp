// Work posted from worker threads runs on the user-interface thread, in order,
// without either side waiting; after the dialog is gone posting is refused and
// queued work is dropped.
#include "framework/ui_poster.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <thread>

#include "tests/framework/test_dialog.h"

namespace framework::test {
namespace {

constexpr int kWaitLimitMs = 5000;

// Processes events until `done` holds or the limit passes.
template <class Done>
bool ProcessUntil(Done done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > kWaitLimitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

TEST(UiPoster, WorkRunsOnTheUiThreadInOrder) {
  ScriptedUserInterface ui;
  TestDialog dialog(ui);
  const UiPoster poster = dialog.Poster();
  constexpr int kPosts = 200;
  std::vector<int> order;
  std::atomic<bool> allOnUiThread{true};
  QThread* const uiThread = QThread::currentThread();

  std::thread worker([poster, &order, &allOnUiThread, uiThread, &dialog] {
    for (int i = 0; i < kPosts; ++i) {
      EXPECT_TRUE(poster.Post([i, &order, &allOnUiThread, uiThread, &dialog] {
        if (QThread::currentThread() != uiThread) allOnUiThread = false;
        order.push_back(i);
        dialog.SetItemText(kStatus, "pass " + std::to_string(i));
      }));
    }
  });
  worker.join();  // the worker never waited for the UI thread
  EXPECT_TRUE(order.empty());

  ASSERT_TRUE(ProcessUntil([&] { return order.size() == kPosts; }));
  EXPECT_TRUE(allOnUiThread);
  for (int i = 0; i < kPosts; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(dialog.GetItemText(kStatus), "pass 199");
}

TEST(UiPoster, PostingAfterTheDialogIsGoneIsRefusedAndQueuedWorkDropped) {
  ScriptedUserInterface ui;
  auto dialog = std::make_unique<TestDialog>(ui);
  const UiPoster poster = dialog->Poster();
  std::atomic<int> ran{0};
  EXPECT_TRUE(poster.Post([&ran] { ++ran; }));  // queued, never delivered
  EXPECT_TRUE(poster.Open());
  dialog.reset();
  EXPECT_FALSE(poster.Open());

  std::atomic<bool> refused{false};
  std::thread worker([poster, &ran, &refused] { refused = !poster.Post([&ran] { ++ran; }); });
  worker.join();
  EXPECT_TRUE(refused);
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, 0);
}

TEST(UiPoster, WorkersRacingTheDialogsEndNeverTouchIt) {
  // Workers keep posting while the UI thread destroys the dialog.
  ScriptedUserInterface ui;
  for (int round = 0; round < 20; ++round) {
    auto dialog = std::make_unique<TestDialog>(ui);
    const UiPoster poster = dialog->Poster();
    std::atomic<bool> stop{false};
    std::atomic<int> refusals{0};
    TestDialog* raw = dialog.get();
    std::thread worker([poster, raw, &stop, &refusals] {
      while (!stop) {
        if (!poster.Post([raw] { raw->SetItemText(kStatus, "tick"); })) ++refusals;
      }
    });
    QCoreApplication::processEvents();
    dialog.reset();
    QCoreApplication::processEvents();
    stop = true;
    worker.join();
    EXPECT_FALSE(poster.Open());
  }
}

TEST(UiPoster, WithoutOwnerNothingIsPosted) {
  const UiPoster poster(nullptr);
  EXPECT_FALSE(poster.Open());
  EXPECT_FALSE(poster.Post([] {}));
}

}  // namespace
}  // namespace framework::test
