/*
 * Polls the top-level widgets every 10 ms from the Qt event loop, looking for a visible dialog
 * with the wanted template, and runs the action on the first one found. A shared Watch record
 * carries the template, the callbacks and the deadline from one single-shot timer to the next.
 */
#include "app/dialog_watch.h"

#include <QApplication>
#include <QTimer>
#include <memory>

namespace quillon {
namespace {

constexpr std::chrono::milliseconds kPollInterval{10};

framework::Dialog* FindVisibleDialog(int templateId) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = dynamic_cast<framework::Dialog*>(widget);
    // The dynamic_cast skips top-level widgets that are not framework dialogs, and a hidden dialog
    // of the same template is passed over.
    if (dialog != nullptr && dialog->isVisible() && dialog->Template().id == templateId) return dialog;
  }
  return nullptr;
}

struct Watch {
  int templateId;
  std::function<void(framework::Dialog&)> action;
  std::function<void()> onTimeout;
  // Wall time: on a loaded machine the polls come late, and a count of them
  // would stretch the limit with the load.
  std::chrono::steady_clock::time_point deadline;
};

void Poll(std::shared_ptr<Watch> watch) {
  if (framework::Dialog* dialog = FindVisibleDialog(watch->templateId)) {
    watch->action(*dialog);
    return;
  }
  if (std::chrono::steady_clock::now() >= watch->deadline) {
    if (watch->onTimeout) watch->onTimeout();
    return;
  }
  // The next poll is scheduled only when neither the dialog nor the deadline was reached, so at
  // most one of action and onTimeout runs, and only once.
  QTimer::singleShot(kPollInterval, [watch] { Poll(watch); });
}

}  // namespace

void WhenDialogOpens(int templateId, std::function<void(framework::Dialog&)> action, std::function<void()> onTimeout,
                     std::chrono::milliseconds limit) {
  auto watch = std::make_shared<Watch>(
      Watch{templateId, std::move(action), std::move(onTimeout), std::chrono::steady_clock::now() + limit});
  QTimer::singleShot(0, [watch] { Poll(watch); });
}

}  // namespace quillon
