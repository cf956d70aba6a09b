/*
 * Builds ControlTemplate values for each control kind and looks controls up by identifier in a
 * DialogTemplate. Every builder goes through Make, which fills the fields all kinds share. The
 * kind-specific fields (limit, items, icon) are set afterwards. Group boxes, lines, icons and the
 * caption-only Text overload get kStaticId.
 */
#include "framework/dialog_template.h"

#include <utility>

namespace framework {

const ControlTemplate* DialogTemplate::Find(int controlId) const {
  // Many controls can share kStaticId, so that identifier never names one control; asking for it
  // gives nullptr even when static controls are present.
  if (controlId == kStaticId) return nullptr;
  // A linear scan in template order; when identifiers repeat, the first control wins.
  for (const ControlTemplate& control : controls) {
    if (control.id == controlId) return &control;
  }
  return nullptr;
}

namespace {

ControlTemplate Make(int id, ControlKind kind, std::string caption, DuRect rect, Style style) {
  ControlTemplate control;
  control.id = id;
  control.kind = kind;
  control.caption = std::move(caption);
  control.rect = rect;
  control.style = style;
  return control;
}

}  // namespace

ControlTemplate PushButton(int id, std::string caption, DuRect rect, Style style) {
  return Make(id, ControlKind::PushButton, std::move(caption), rect, style);
}

ControlTemplate DefPushButton(int id, std::string caption, DuRect rect, Style style) {
  // DefaultButton is ORed into whatever style the caller passes, so DefPushButton(1, "OK", r,
  // Style::Disabled) yields Disabled | DefaultButton.
  return Make(id, ControlKind::PushButton, std::move(caption), rect, style | Style::DefaultButton);
}

ControlTemplate CheckBox(int id, std::string caption, DuRect rect, Style style) {
  return Make(id, ControlKind::CheckBox, std::move(caption), rect, style);
}

ControlTemplate RadioButton(int id, std::string caption, DuRect rect, Style style) {
  return Make(id, ControlKind::RadioButton, std::move(caption), rect, style);
}

ControlTemplate Edit(int id, DuRect rect, Style style, int limit) {
  // An edit starts with an empty caption, which means no initial text; a limit of 0 leaves typing
  // unlimited.
  ControlTemplate control = Make(id, ControlKind::Edit, {}, rect, style);
  control.limit = limit;
  return control;
}

ControlTemplate Text(std::string caption, DuRect rect, Style style) {
  return Make(kStaticId, ControlKind::Text, std::move(caption), rect, style);
}

ControlTemplate Text(int id, std::string caption, DuRect rect, Style style) {
  return Make(id, ControlKind::Text, std::move(caption), rect, style);
}

ControlTemplate GroupBox(std::string caption, DuRect rect, Style style) {
  return Make(kStaticId, ControlKind::GroupBox, std::move(caption), rect, style);
}

ControlTemplate HorizontalLine(DuRect rect, Style style) {
  return Make(kStaticId, ControlKind::HorizontalLine, {}, rect, style);
}

ControlTemplate DropDownList(int id, DuRect rect, Style style, std::vector<std::string> items) {
  ControlTemplate control = Make(id, ControlKind::DropDownList, {}, rect, style);
  control.items = std::move(items);
  return control;
}

ControlTemplate Icon(IconSource icon, DuRect rect, Style style) {
  ControlTemplate control = Make(kStaticId, ControlKind::Icon, {}, rect, style);
  control.icon = icon;
  return control;
}

}  // namespace framework
