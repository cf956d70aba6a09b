// A user interface for tests: message boxes are recorded instead of shown, and
// the file-open dialog answers from a script (a path, or cancel). Used on the
// user-interface thread only, as the dialogs use it.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/user_interface.h"

namespace framework {

enum class MessageKind { Dialog, App };

struct ShownMessage {
  MessageKind kind = MessageKind::Dialog;
  std::string caption;  // the dialog's caption, or the application name for App
  std::string text;
};

class ScriptedUserInterface final : public UserInterface {
 public:
  void DialogMessage(QWidget* owner, const std::string& caption, const std::string& text) override;
  void AppMessage(QWidget* owner, const std::string& text) override;
  std::optional<std::string> OpenFile(QWidget* owner, const FileOpenOptions& options) override;

  // Every message box in the order shown.
  const std::vector<ShownMessage>& Messages() const { return messages_; }
  // The texts alone, in order; handy for comparisons.
  std::vector<std::string> MessageTexts() const;
  void ClearMessages() { messages_.clear(); }

  // Called at the moment a message box would be on screen (before the handler
  // that shows it continues), so a test can look at the dialog just then.
  void OnMessage(std::function<void(const ShownMessage&)> hook) { messageHook_ = std::move(hook); }

  // The next OpenFile answers: a path, or std::nullopt for cancel. With none
  // queued, OpenFile answers cancel.
  void QueueOpenFile(std::optional<std::string> answer) { openAnswers_.push_back(std::move(answer)); }
  // Every OpenFile call in order, with its options.
  const std::vector<FileOpenOptions>& OpenFileRequests() const { return openRequests_; }

 private:
  void Record(ShownMessage message);

  std::vector<ShownMessage> messages_;
  std::function<void(const ShownMessage&)> messageHook_;
  std::deque<std::optional<std::string>> openAnswers_;
  std::vector<FileOpenOptions> openRequests_;
};

}  // namespace framework
