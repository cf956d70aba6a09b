// A dialog template as data: the dialog's caption, size and font, and its
// controls in creation order, each with its identifier, kind, caption,
// rectangle in dialog units and style. Controls are laid out absolutely; the
// dialog unit is derived from the dialog font (see dialog_units.h).
//
// Templates read like the control tables they come from, through the builder
// functions at the end of this file:
//
//   PushButton(1003, "Get Reader Info", {302, 46, 58, 16}, Style::Disabled),
//   Edit(1004, {29, 34, 24, 12}, Style::ReadOnly | Style::Center | Style::Border),
//   DropDownList(1023, {319, 6, 43, 124}, Style::VScroll, {"4800", "9600"}),
#pragma once

#include <QIcon>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/command_ids.h"

namespace framework {

enum class ControlKind {
  PushButton,      // a command button; Style::DefaultButton makes it the dialog's default
  CheckBox,        // automatic check box
  RadioButton,     // automatic radio button; Style::Group starts a new group
  Edit,            // single or multi-line edit field
  Text,            // static text; Style::Sunken draws a sunken frame around it
  GroupBox,        // a titled frame around other controls (drawn beneath them)
  HorizontalLine,  // an etched horizontal separator line
  DropDownList,    // a drop-down list without an edit part; items and a selection (-1: none)
  Icon,            // a static picture showing ControlTemplate::icon
};

// Style flags. Combine with |; test with Has().
enum class Style : std::uint32_t {
  None = 0,
  Hidden = 1u << 0,         // created invisible
  Disabled = 1u << 1,       // created disabled
  Group = 1u << 2,          // starts a new group (radio buttons up to the next Group share one)
  DefaultButton = 1u << 3,  // push button: the default button (Enter sends its command)
  ReadOnly = 1u << 4,       // edit: the user cannot change the text
  MultiLine = 1u << 5,      // edit: several lines
  WantReturn = 1u << 6,     // multi-line edit: Enter starts a new line instead of the default command
  VScroll = 1u << 7,        // edit: vertical scroll bar; drop-down list: scrolling list
  Border = 1u << 8,         // edit: a frame around the field
  DigitsOnly = 1u << 9,     // edit: the user can type only the digits 0-9
  Left = 0,                 // edit and text: left-aligned (the default)
  Center = 1u << 10,        // edit and text: centred
  Right = 1u << 11,         // edit and text: right-aligned
  Sunken = 1u << 12,        // text: sunken frame
};

constexpr Style operator|(Style a, Style b) {
  return static_cast<Style>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr bool Has(Style set, Style flag) {
  return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(flag)) != 0;
}

// A rectangle in dialog units: x, y, width, height.
struct DuRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The dialog font as a template names it. "Verdana" falls back to DejaVu Sans
// where Verdana is not installed; "@Fixedsys" (and "Fixedsys") is served by a
// monospace font. The point size is converted at 96 dots per inch, as the
// platform the templates were drawn for does, so layouts do not depend on the
// screen the program runs on.
struct FontSpec {
  std::string family = "Verdana";
  int pointSize = 10;
};

// Draws the picture of an icon control.
using IconSource = QIcon (*)();

struct ControlTemplate {
  int id = kStaticId;
  ControlKind kind = ControlKind::Text;
  std::string caption;  // button, check box, radio button, text, group box: the caption; edit: initial text
  DuRect rect;
  Style style = Style::None;
  int limit = 0;                   // edit: character limit the user can type; 0 = none
  std::vector<std::string> items;  // drop-down list: the items in order
  IconSource icon = nullptr;       // icon control: the picture
};

struct DialogTemplate {
  int id = 0;
  std::string caption;
  int width = 0;  // client area, dialog units
  int height = 0;
  FontSpec font;
  std::vector<ControlTemplate> controls;  // creation order = tab order = template order

  // The control with this identifier, or nullptr.
  const ControlTemplate* Find(int controlId) const;
};

// Builders, one per control kind.
ControlTemplate PushButton(int id, std::string caption, DuRect rect, Style style = Style::None);
ControlTemplate DefPushButton(int id, std::string caption, DuRect rect, Style style = Style::None);
ControlTemplate CheckBox(int id, std::string caption, DuRect rect, Style style = Style::None);
ControlTemplate RadioButton(int id, std::string caption, DuRect rect, Style style = Style::None);
ControlTemplate Edit(int id, DuRect rect, Style style = Style::None, int limit = 0);
ControlTemplate Text(std::string caption, DuRect rect, Style style = Style::None);
ControlTemplate Text(int id, std::string caption, DuRect rect, Style style = Style::None);
ControlTemplate GroupBox(std::string caption, DuRect rect, Style style = Style::None);
ControlTemplate HorizontalLine(DuRect rect, Style style = Style::None);
ControlTemplate DropDownList(int id, DuRect rect, Style style = Style::None, std::vector<std::string> items = {});
ControlTemplate Icon(IconSource icon, DuRect rect, Style style = Style::None);

}  // namespace framework
