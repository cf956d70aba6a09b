// The real user interface shows Qt's message boxes and file dialog: driven here
// offscreen by finding the modal window that came up and answering it.
#include "framework/qt_user_interface.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

namespace framework {
namespace {

constexpr std::chrono::milliseconds kPoll{10};
// Wall time, not a count of polls: on a loaded machine the polls come late.
constexpr std::chrono::milliseconds kGiveUp{10000};

// Once a modal window of type W is up, runs `answer` on it. Until that window
// has gone, the watch stays: if the window is still up at kGiveUp (the answer
// left it open, or it never came and another modal window is in the way), the
// modal windows are closed one after the other, so exec() returns and the test
// fails on what it expects instead of hanging.
template <class W>
void WhenModal(std::function<void(W&)> answer) {
  // Owned by the application: a watch whose window has gone stops at its next
  // poll, and one that has no next poll goes with the application.
  auto* timer = new QTimer(QCoreApplication::instance());
  const auto deadline = std::chrono::steady_clock::now() + kGiveUp;
  struct Watch {
    bool answered = false;
    QPointer<W> window;  // the window answered
  };
  auto watch = std::make_shared<Watch>();
  auto stop = [timer] {
    timer->stop();
    timer->deleteLater();
  };
  QObject::connect(timer, &QTimer::timeout, [deadline, watch, answer, stop] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!watch->answered) {
      if (auto* window = qobject_cast<W*>(modal)) {
        watch->answered = true;
        watch->window = window;
        answer(*window);
        return;
      }
    } else if (watch->window.isNull() || !watch->window->isVisible()) {
      stop();  // answered and closed
      return;
    }
    if (std::chrono::steady_clock::now() < deadline) return;
    if (modal != nullptr) {
      modal->close();
    } else {
      stop();
    }
  });
  timer->start(kPoll);
}

// Puts `path` into the file dialog's name field and opens it, as a user typing
// the name and pressing Open does. The field keeps what is typed into it while
// it has the focus: selectFile() leaves a focused field as it is, and whether
// the window has been activated (focusing the field) by the time the answer
// runs depends on timing. So the focus is taken off the field first.
void ChooseFile(QFileDialog& dialog, const QString& path) {
  if (QWidget* focused = QApplication::focusWidget(); focused != nullptr && dialog.isAncestorOf(focused)) {
    focused->clearFocus();
  }
  dialog.selectFile(path);
  static_cast<QDialog&>(dialog).accept();  // as the Open button does
}

// Activates `window` and turns the event loop until the window system has
// made it the active one (bounded by wall time).
bool Activate(QWidget& window) {
  window.activateWindow();
  const auto deadline = std::chrono::steady_clock::now() + kGiveUp;
  while (!window.isActiveWindow() && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(kPoll.count()));
  }
  return window.isActiveWindow();
}

TEST(QtUserInterface, DialogMessageHasTheCaptionNoIconAndOk) {
  QtUserInterface ui;
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::Critical;
  QMessageBox::StandardButtons buttons;
  WhenModal<QMessageBox>([&](QMessageBox& box) {
    title = box.windowTitle();
    text = box.text();
    icon = box.icon();
    buttons = box.standardButtons();
    box.button(QMessageBox::Ok)->click();
  });
  ui.DialogMessage(nullptr, "VX3170 Demo.", "Open Hex File FAIL!");
  EXPECT_EQ(title, "VX3170 Demo.");
  EXPECT_EQ(text, "Open Hex File FAIL!");
  EXPECT_EQ(icon, QMessageBox::NoIcon);
  EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

TEST(QtUserInterface, AppMessageHasTheApplicationNameAndAnExclamation) {
  QtUserInterface ui;
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  WhenModal<QMessageBox>([&](QMessageBox& box) {
    title = box.windowTitle();
    text = box.text();
    icon = box.icon();
    box.button(QMessageBox::Ok)->click();
  });
  ui.AppMessage(nullptr, "Enter an integer.");
  EXPECT_EQ(title, "Quillon");
  EXPECT_EQ(text, "Enter an integer.");
  EXPECT_EQ(icon, QMessageBox::Warning);
}

TEST(QtUserInterface, OpenFileOffersTheFiltersAndReturnsTheChoice) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath("image.hex");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();

  QtUserInterface ui;
  FileOpenOptions options;
  options.filter = "HEX Files(*.hex;*.HEX)|*.hex;*.HEX|BIN Files(*.bin;*.BIN)|*.bin;*.BIN||";

  QStringList filters;
  QFileDialog::FileMode mode = QFileDialog::AnyFile;
  WhenModal<QFileDialog>([&](QFileDialog& dialog) {
    filters = dialog.nameFilters();
    mode = dialog.fileMode();
    ChooseFile(dialog, path);
  });
  const std::optional<std::string> chosen = ui.OpenFile(nullptr, options);
  EXPECT_EQ(filters, QStringList({"HEX Files(*.hex;*.HEX) (*.hex *.HEX)", "BIN Files(*.bin;*.BIN) (*.bin *.BIN)"}));
  EXPECT_EQ(mode, QFileDialog::ExistingFile);
  EXPECT_EQ(chosen, std::optional<std::string>(QFile::encodeName(path).toStdString()));

  // The same once the window is active and its name field has the focus, as
  // it is when the user gets to it.
  bool active = false;
  WhenModal<QFileDialog>([&](QFileDialog& dialog) {
    active = Activate(dialog);
    ChooseFile(dialog, path);
  });
  EXPECT_EQ(ui.OpenFile(nullptr, options), std::optional<std::string>(QFile::encodeName(path).toStdString()));
  EXPECT_TRUE(active);

  WhenModal<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
  EXPECT_EQ(ui.OpenFile(nullptr, options), std::nullopt);
}

}  // namespace
}  // namespace framework
