// The About box, template 100.
#pragma once

#include "framework/dialog.h"

namespace quillon {

class CAboutDlg : public framework::Dialog {
 public:
  explicit CAboutDlg(QWidget* parent = nullptr, framework::UserInterface& ui = framework::DefaultUserInterface());

 protected:
  bool OnInitDialog() override;
};

}  // namespace quillon
