// The real user interface shows Qt's message boxes and file dialog: driven here
// offscreen by finding the modal window that came up and answering it.
#include "framework/qt_user_interface.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

namespace framework {
namespace {

constexpr int kPollMs = 10;
constexpr int kGiveUpMs = 3000;

// Once a modal window of type W is up, runs `answer` on it; gives up (closing
// whatever is modal) after kGiveUpMs so that a test cannot hang.
template <class W>
void WhenModal(std::function<void(W&)> answer) {
  auto* timer = new QTimer;
  auto waited = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, waited, answer] {
    *waited += kPollMs;
    if (auto* window = qobject_cast<W*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      answer(*window);
    } else if (*waited > kGiveUpMs) {
      timer->stop();
      timer->deleteLater();
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    }
  });
  timer->start(kPollMs);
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
    dialog.selectFile(path);
    static_cast<QDialog&>(dialog).accept();  // as the Open button does
  });
  const std::optional<std::string> chosen = ui.OpenFile(nullptr, options);
  EXPECT_EQ(filters, QStringList({"HEX Files(*.hex;*.HEX) (*.hex *.HEX)", "BIN Files(*.bin;*.BIN) (*.bin *.BIN)"}));
  EXPECT_EQ(mode, QFileDialog::ExistingFile);
  EXPECT_EQ(chosen, std::optional<std::string>(QFile::encodeName(path).toStdString()));

  WhenModal<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
  EXPECT_EQ(ui.OpenFile(nullptr, options), std::nullopt);
}

}  // namespace
}  // namespace framework
