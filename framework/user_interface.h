// The three things a dialog shows that are not part of it: the dialog's message
// box, the application's message box and the file-open dialog. Dialogs reach
// them only through this interface, handed to them at construction, so tests run
// every handler offscreen with a ScriptedUserInterface that records what would
// have been shown and answers the file dialog from a script.
#pragma once

#include <QWidget>
#include <optional>
#include <string>

namespace framework {

struct FileOpenOptions {
  // Filters as pairs of name and patterns, each followed by "|", the list ended
  // by an extra "|": "HEX Files(*.hex;*.HEX)|*.hex;*.HEX|BIN Files(*.bin;*.BIN)|*.bin;*.BIN||".
  std::string filter;
  bool mustExist = true;         // only an existing file can be chosen
  std::string defaultExtension;  // appended to a name typed without one; empty: none
  std::string initialName;       // file name preset in the dialog; empty: none
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // The dialog's own message box: the caption given, an OK button, no icon.
  // Returns when the user has closed it.
  virtual void DialogMessage(QWidget* owner, const std::string& caption, const std::string& text) = 0;

  // The application's message box: the application's name as caption
  // (QCoreApplication::applicationName(), "Quillon" in the product), an
  // exclamation icon and an OK button. Returns when the user has closed it.
  virtual void AppMessage(QWidget* owner, const std::string& text) = 0;

  // The file-open dialog. Returns the chosen path (local 8-bit encoding, ready
  // for the file system), or nothing when the user cancelled.
  virtual std::optional<std::string> OpenFile(QWidget* owner, const FileOpenOptions& options) = 0;
};

// The process-wide user interface that shows real Qt dialogs. Only meant as the
// default argument of dialog constructors; tests hand in their own.
UserInterface& DefaultUserInterface();

}  // namespace framework
