// The application object: runs the main dialog modally; the process ends when it closes.
#pragma once

#include "framework/user_interface.h"
#include "pcsc/pcsc_api.h"

namespace quillon {

class CQuillonApp {
 public:
  explicit CQuillonApp(pcsc::PcscApi& pcsc, framework::UserInterface& ui = framework::DefaultUserInterface())
      : pcsc_(pcsc), ui_(ui) {}

  // Constructs the main dialog, runs it modally and destroys it. Returns
  // false: no message loop is to run after it.
  bool InitInstance();

 private:
  pcsc::PcscApi& pcsc_;
  framework::UserInterface& ui_;
};

}  // namespace quillon
