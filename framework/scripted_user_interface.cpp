#include "framework/scripted_user_interface.h"

#include <QCoreApplication>
#include <utility>

namespace framework {

void ScriptedUserInterface::DialogMessage(QWidget* /*owner*/, const std::string& caption, const std::string& text) {
  Record({MessageKind::Dialog, caption, text});
}

void ScriptedUserInterface::AppMessage(QWidget* /*owner*/, const std::string& text) {
  Record({MessageKind::App, QCoreApplication::applicationName().toStdString(), text});
}

std::optional<std::string> ScriptedUserInterface::OpenFile(QWidget* /*owner*/, const FileOpenOptions& options) {
  openRequests_.push_back(options);
  if (openAnswers_.empty()) return std::nullopt;
  std::optional<std::string> answer = std::move(openAnswers_.front());
  openAnswers_.pop_front();
  return answer;
}

std::vector<std::string> ScriptedUserInterface::MessageTexts() const {
  std::vector<std::string> texts;
  texts.reserve(messages_.size());
  for (const ShownMessage& message : messages_) texts.push_back(message.text);
  return texts;
}

void ScriptedUserInterface::Record(ShownMessage message) {
  messages_.push_back(std::move(message));
  // The hook sees the message while the handler that showed it is still waiting
  // for the box to close, as a user looking at the screen would.
  // A copy, since the hook may show further messages.
  if (messageHook_) {
    const ShownMessage shown = messages_.back();
    messageHook_(shown);
  }
}

}  // namespace framework
