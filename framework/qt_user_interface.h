// The user interface shown with real Qt dialogs (QMessageBox, QFileDialog).
#pragma once

#include "framework/user_interface.h"

namespace framework {

class QtUserInterface final : public UserInterface {
 public:
  void DialogMessage(QWidget* owner, const std::string& caption, const std::string& text) override;
  void AppMessage(QWidget* owner, const std::string& text) override;
  std::optional<std::string> OpenFile(QWidget* owner, const FileOpenOptions& options) override;
};

}  // namespace framework
