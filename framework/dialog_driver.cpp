/*
 * Performs user actions on a Dialog's controls, looked up by identifier. Each action first passes
 * through Reachable, which turns a missing, disabled or hidden control into nullptr, so the action
 * then does nothing. Click, Choose and Type cast to the widget class they need and return when the
 * cast fails. PressKey instead sends a press and release pair to the focused widget.
 */
#include "framework/dialog_driver.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "framework/text_codec.h"

namespace framework::driver {

namespace {

// A control the user can reach: enabled and not hidden.
QWidget* Reachable(Dialog& dialog, int id) {
  QWidget* widget = dialog.Item(id);
  if (widget == nullptr || !widget->isEnabled() || widget->isHidden()) return nullptr;
  return widget;
}

}  // namespace

void Click(Dialog& dialog, int id) {
  if (auto* button = qobject_cast<QAbstractButton*>(Reachable(dialog, id))) button->click();
}

void Choose(Dialog& dialog, int id, int index) {
  auto* list = qobject_cast<QComboBox*>(Reachable(dialog, id));
  if (list == nullptr || index < 0 || index >= list->count()) return;
  list->setCurrentIndex(index);
  // setCurrentIndex emits only currentIndexChanged, and only when the index changes; activated is
  // what a user's pick sends, even when the already selected item is picked again.
  emit list->activated(index);
}

void Type(Dialog& dialog, int id, std::string_view text) {
  QWidget* widget = Reachable(dialog, id);
  if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    if (line->isReadOnly()) return;
    // Clearing first means the limit counts only the new characters: with limit 3, old text "12"
    // and new text "4567", the field ends as "456".
    line->selectAll();
    line->backspace();
    // One character at a time, so the limit and the digits rule refuse exactly
    // the characters that typing them would.
    for (const QChar c : FromText(text)) line->insert(QString(c));
    return;
  }
  if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
    if (edit->isReadOnly()) return;
    edit->selectAll();
    // textCursor() returns a cursor on the same document carrying the selection made by selectAll,
    // so removing its selected text empties the edit.
    edit->textCursor().removeSelectedText();
    for (const QChar c : ToDisplay(text)) edit->insertPlainText(QString(c));
  }
}

void PressKey(Dialog& dialog, int qtKey, int qtModifiers) {
  QWidget* target = dialog.focusWidget();
  if (target == nullptr) target = &dialog;
  const auto modifiers = static_cast<Qt::KeyboardModifiers>(qtModifiers);
  // sendEvent delivers synchronously, so whatever the key triggers has already run when PressKey
  // returns.
  QKeyEvent press(QEvent::KeyPress, qtKey, modifiers);
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers);
  QCoreApplication::sendEvent(target, &release);
}

}  // namespace framework::driver
