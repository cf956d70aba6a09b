// The controls of one dialog, created from its template: the widgets, their
// identifiers, and the text, check and limit rules of each control kind. Used
// by Dialog only.
#pragma once

#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/dialog_template.h"
#include "framework/dialog_units.h"

class QButtonGroup;

namespace framework {

class Dialog;

class ControlSet {
 public:
  ControlSet(Dialog& dialog, const DialogTemplate& dialogTemplate, const BaseUnits& units);
  ~ControlSet();
  ControlSet(const ControlSet&) = delete;
  ControlSet& operator=(const ControlSet&) = delete;

  QWidget* Widget(int id) const;
  const ControlTemplate* TemplateOf(int id) const;
  // The identifier of the control that `widget` is or belongs to, or 0.
  int IdOf(const QWidget* widget) const;

  std::string Text(int id) const;
  void SetText(int id, std::string_view text);
  void SetLimit(int id, int characters);
  void Check(int id, bool checked);
  bool IsChecked(int id) const;

  // Keyboard rules.
  bool IsPushButton(const QWidget* widget) const;
  bool TakesReturn(const QWidget* widget) const;
  // The identifier of the template's default button, or 0.
  int DefaultButton() const;
  // The first control in template order that can take the focus, or nullptr.
  QWidget* FirstTabStop() const;

 private:
  struct Control;
  Control* Find(int id) const;
  Control* FindByWidget(const QWidget* widget) const;
  void Create(Dialog& dialog, const ControlTemplate& control, const BaseUnits& units);
  void GroupRadio(Dialog& dialog, Control& control);
  static void ApplyText(Control& control, std::string_view text);

  std::vector<std::unique_ptr<Control>> controls_;
  std::map<int, Control*> byId_;
  QButtonGroup* radioGroup_ = nullptr;  // the group that radio buttons now join; null after a Group control
};

}  // namespace framework
