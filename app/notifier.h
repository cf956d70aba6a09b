// The two kinds of message box the main dialog's operations show.
#pragma once

#include <string_view>

namespace quillon {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // The application's message box: the application's name as caption, exclamation icon, OK.
  virtual void ApplicationMessage(std::string_view text) = 0;
  // The main dialog's own message box: caption "VX3170 Demo.", OK, no icon.
  virtual void DialogMessage(std::string_view text) = 0;
};

}  // namespace quillon
