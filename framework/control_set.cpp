/*
 * Builds Qt widgets for a dialog template's controls and answers the dialog's questions about
 * them. Each template entry gets a Control record holding its widget, its template entry, its
 * radio group, its validator and character limit, and, for multi-line edits and texts, the text
 * exactly as the program set it. Records stay in template order in controls_, and the first record
 * with each identifier is indexed in byId_. Clicks and list choices go back to the Dialog through
 * NotifyClicked and NotifySelChange, while Text and SetText keep the platform's line breaks and
 * limits.
 */
#include "framework/control_set.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QValidator>
#include <algorithm>

#include "framework/dialog.h"
#include "framework/text_codec.h"

namespace framework {

namespace {

// An icon control shows the icon at its own size, whatever the template's rectangle.
constexpr int kIconPixels = 32;
constexpr char kGroupBoxStyle[] =
    "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 0.5em; }"
    "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 6px; padding: 0 2px; }";
// An etched line is two pixels high: a dark line over a light one.
constexpr int kLinePixels = 2;

// What the user may type into a single-line edit: at most `limit` characters
// (0: any number), only digits when digitsOnly. Text set by the program is not
// validated, so it is never cut, as on the platform the dialogs come from.
class FieldValidator final : public QValidator {
 public:
  FieldValidator(QObject* parent, int limit, bool digitsOnly)
      : QValidator(parent), limit_(limit), digitsOnly_(digitsOnly) {}
  void SetLimit(int limit) { limit_ = limit; }

  // Invalid makes the edit refuse the keystroke or paste, leaving the text as it was. With limit
  // 4, typing a fifth character after "1234" is refused; an empty text is always acceptable.
  State validate(QString& input, int& /*position*/) const override {
    if (limit_ > 0 && input.size() > limit_) return Invalid;
    if (digitsOnly_) {
      const bool allDigits =
          std::all_of(input.cbegin(), input.cend(), [](QChar c) { return c >= QChar('0') && c <= QChar('9'); });
      if (!allDigits) return Invalid;
    }
    return Acceptable;
  }

 private:
  // Not const, unlike digitsOnly_, so SetLimit can change it after creation.
  int limit_;
  const bool digitsOnly_;
};

Qt::Alignment HorizontalAlignment(Style style) {
  // Center is tested first, so a style carrying both Center and Right centres.
  if (Has(style, Style::Center)) return Qt::AlignHCenter;
  if (Has(style, Style::Right)) return Qt::AlignRight;
  return Qt::AlignLeft;
}

void GreyBackground(QWidget* widget) {
  QPalette palette = widget->palette();
  // The field colour becomes the dialog's background colour, so a read-only edit looks greyed.
  palette.setColor(QPalette::Base, palette.color(QPalette::Window));
  widget->setPalette(palette);
}

// Characters of a multi-line text as the platform counts them: a line break is
// two ("\r\n").
qsizetype CountedLength(const QString& shown) {
  // Example: "ab\ncd" is five characters in Qt and counts as six.
  return shown.size() + shown.count(QChar('\n'));
}

}  // namespace

struct ControlSet::Control {
  // Points into the DialogTemplate's control list, so that template must outlive the set.
  const ControlTemplate* layout = nullptr;
  QWidget* widget = nullptr;
  QButtonGroup* radioGroup = nullptr;
  FieldValidator* validator = nullptr;
  int limit = 0;
  // Multi-line edits and texts keep the text exactly as the program set it
  // (line breaks and all) until the user changes it.
  std::string exactText;
  // True while the widget shows the program's text; the first user change clears it and Text then
  // reads the widget.
  bool exactValid = true;
  // Set while the program itself replaces a multi-line edit's text, so the textChanged handler
  // skips that change.
  bool settingText = false;
  QString lastAccepted;  // multi-line edit: the text before the user's last change, for the limit
};

ControlSet::ControlSet(Dialog& dialog, const DialogTemplate& dialogTemplate, const BaseUnits& units) {
  for (const ControlTemplate& control : dialogTemplate.controls) Create(dialog, control, units);
  // Group boxes stay beneath the controls they frame, whatever their place in
  // the template, and let clicks through to them.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    // Lowering from last to first leaves the template's first group box at the very bottom.
    if ((*it)->layout->kind == ControlKind::GroupBox) (*it)->widget->lower();
  }
}

ControlSet::~ControlSet() = default;

void ControlSet::Create(Dialog& dialog, const ControlTemplate& layout, const BaseUnits& units) {
  auto control = std::make_unique<Control>();
  control->layout = &layout;
  control->limit = layout.limit;
  const int id = layout.id;
  const Style style = layout.style;
  QRect geometry = ToPixels(layout.rect, units);
  QWidget* widget = nullptr;

  switch (layout.kind) {
    case ControlKind::PushButton: {
      auto* button = new QPushButton(FromText(layout.caption), &dialog);
      // The dialog applies the Enter rules itself.
      button->setAutoDefault(false);
      // Only the template's DefaultButton style makes a button the default.
      button->setDefault(Has(style, Style::DefaultButton));
      // The dialog is the connection's context, so the connection ends when the dialog is
      // destroyed and the captured reference is never used after that.
      QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, id] { dialog.NotifyClicked(id); });
      widget = button;
      break;
    }
    case ControlKind::CheckBox: {
      auto* box = new QCheckBox(FromText(layout.caption), &dialog);
      QObject::connect(box, &QCheckBox::clicked, &dialog, [&dialog, id] { dialog.NotifyClicked(id); });
      widget = box;
      break;
    }
    case ControlKind::RadioButton: {
      auto* radio = new QRadioButton(FromText(layout.caption), &dialog);
      QObject::connect(radio, &QRadioButton::clicked, &dialog, [&dialog, id] { dialog.NotifyClicked(id); });
      widget = radio;
      break;
    }
    case ControlKind::Edit: {
      if (Has(style, Style::MultiLine)) {
        auto* edit = new QPlainTextEdit(&dialog);
        // Tab moves focus out of the edit instead of inserting a tab character.
        edit->setTabChangesFocus(true);
        edit->setReadOnly(Has(style, Style::ReadOnly));
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit->setVerticalScrollBarPolicy(Has(style, Style::VScroll) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        if (!Has(style, Style::Border)) edit->setFrameShape(QFrame::NoFrame);
        // Without WantReturn the dialog filters the edit's events, so Return can reach the
        // dialog's own Enter handling.
        if (!Has(style, Style::WantReturn)) edit->installEventFilter(&dialog);
        Control* raw = control.get();
        QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [raw, edit] {
          // Changes made by ApplyText or by the revert below are not the user's and are ignored.
          if (raw->settingText) return;
          const QString shown = edit->toPlainText();
          // Example: with limit 10, a paste that makes the text eleven counted characters long
          // puts back the text from before the paste.
          if (raw->limit > 0 && CountedLength(shown) > raw->limit) {
            // Refuse the change that went past the limit, as typing there would be refused.
            raw->settingText = true;
            edit->setPlainText(raw->lastAccepted);
            edit->moveCursor(QTextCursor::End);
            raw->settingText = false;
            return;
          }
          // Only accepted changes move lastAccepted and end the exact-text copy.
          raw->lastAccepted = shown;
          raw->exactValid = false;
        });
        widget = edit;
      } else {
        auto* edit = new QLineEdit(&dialog);
        edit->setReadOnly(Has(style, Style::ReadOnly));
        edit->setAlignment(HorizontalAlignment(style) | Qt::AlignVCenter);
        edit->setFrame(Has(style, Style::Border));
        // The validator is parented to the edit, which owns and deletes it.
        control->validator = new FieldValidator(edit, layout.limit, Has(style, Style::DigitsOnly));
        edit->setValidator(control->validator);
        widget = edit;
      }
      if (Has(style, Style::ReadOnly)) GreyBackground(widget);
      break;
    }
    case ControlKind::Text: {
      auto* label = new QLabel(&dialog);
      // Plain-text format keeps a caption from being read as rich text.
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      label->setAlignment(HorizontalAlignment(style) | Qt::AlignTop);
      if (Has(style, Style::Sunken)) {
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setLineWidth(1);
      }
      widget = label;
      break;
    }
    case ControlKind::GroupBox: {
      auto* box = new QGroupBox(FromText(layout.caption), &dialog);
      // Passing mouse events through lets the controls inside the frame receive the clicks.
      box->setAttribute(Qt::WA_TransparentForMouseEvents);
      // The frame starts at the top of the rectangle and the title sits on its
      // top line, as group boxes are drawn on the platform the templates come from.
      box->setStyleSheet(kGroupBoxStyle);
      widget = box;
      break;
    }
    case ControlKind::HorizontalLine: {
      auto* line = new QFrame(&dialog);
      line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
      geometry.setHeight(kLinePixels);
      widget = line;
      break;
    }
    case ControlKind::DropDownList: {
      auto* combo = new QComboBox(&dialog);
      for (const std::string& item : layout.items) combo->addItem(FromText(item));
      // No item is selected at first, so Text reads empty until one is chosen.
      combo->setCurrentIndex(-1);
      // The template's height is that of the dropped list; the closed box is as
      // high as the font needs.
      const int closedHeight = combo->sizeHint().height();
      const int itemHeight = std::max(1, combo->fontMetrics().height() + 2);
      // Example: a 100-pixel template height, a 24-pixel closed box and 18-pixel items give (100 -
      // 24) / 18 = 4 visible items; the result is never below 1.
      combo->setMaxVisibleItems(std::max(1, (geometry.height() - closedHeight) / itemHeight));
      geometry.setHeight(closedHeight);
      // activated fires only on the user's choice, so a selection set by the program sends no
      // notification.
      QObject::connect(combo, &QComboBox::activated, &dialog, [&dialog, id](int) { dialog.NotifySelChange(id); });
      widget = combo;
      break;
    }
    case ControlKind::Icon: {
      auto* label = new QLabel(&dialog);
      if (layout.icon != nullptr) label->setPixmap(layout.icon().pixmap(kIconPixels, kIconPixels));
      geometry.setSize(QSize(kIconPixels, kIconPixels));
      widget = label;
      break;
    }
  }

  widget->setGeometry(geometry);
  widget->setEnabled(!Has(style, Style::Disabled));
  widget->setVisible(!Has(style, Style::Hidden));
  // Controls with an identifier carry it as decimal text in their object name.
  if (id != kStaticId) widget->setObjectName(QString::number(id));
  control->widget = widget;

  // Radio buttons share a group up to the next control that starts one.
  if (Has(style, Style::Group)) radioGroup_ = nullptr;
  if (layout.kind == ControlKind::RadioButton) GroupRadio(dialog, *control);

  Control* raw = control.get();
  controls_.push_back(std::move(control));
  // With duplicate identifiers the first control in the template keeps the identifier; later ones
  // are reachable only through their widgets.
  if (id != kStaticId && byId_.find(id) == byId_.end()) byId_[id] = raw;
  // Edits and texts take their caption through ApplyText, so the exact text and lastAccepted start
  // from it.
  if (layout.kind == ControlKind::Edit || layout.kind == ControlKind::Text) ApplyText(*raw, layout.caption);
}

void ControlSet::GroupRadio(Dialog& dialog, Control& control) {
  if (radioGroup_ == nullptr) {
    // The group is parented to the dialog, which deletes it; exclusive keeps one button checked at
    // a time.
    radioGroup_ = new QButtonGroup(&dialog);
    radioGroup_->setExclusive(true);
  }
  radioGroup_->addButton(static_cast<QRadioButton*>(control.widget));
  control.radioGroup = radioGroup_;
}

ControlSet::Control* ControlSet::Find(int id) const {
  const auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second;
}

ControlSet::Control* ControlSet::FindByWidget(const QWidget* widget) const {
  // Walks from widget up through its parents, so a child inside a control, such as a multi-line
  // edit's viewport, maps to that control; each step scans controls_ in order.
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    for (const auto& control : controls_) {
      if (control->widget == w) return control.get();
    }
  }
  return nullptr;
}

QWidget* ControlSet::Widget(int id) const {
  const Control* control = Find(id);
  return control == nullptr ? nullptr : control->widget;
}

const ControlTemplate* ControlSet::TemplateOf(int id) const {
  const Control* control = Find(id);
  return control == nullptr ? nullptr : control->layout;
}

int ControlSet::IdOf(const QWidget* widget) const {
  const Control* control = FindByWidget(widget);
  // Unknown widgets and static controls both give 0.
  if (control == nullptr || control->layout->id == kStaticId) return 0;
  return control->layout->id;
}

std::string ControlSet::Text(int id) const {
  const Control* control = Find(id);
  if (control == nullptr) return {};
  switch (control->layout->kind) {
    case ControlKind::PushButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
      return ToText(static_cast<QAbstractButton*>(control->widget)->text());
    case ControlKind::Edit:
      // Multi-line edits give the program's own text until the user changes it, then the widget's
      // text converted back by FromDisplay.
      if (auto* line = qobject_cast<QLineEdit*>(control->widget)) return ToText(line->text());
      if (control->exactValid) return control->exactText;
      return FromDisplay(static_cast<QPlainTextEdit*>(control->widget)->toPlainText());
    case ControlKind::Text:
      // A label only changes through ApplyText, so its exact text is always current.
      return control->exactText;
    case ControlKind::GroupBox:
      return ToText(static_cast<QGroupBox*>(control->widget)->title());
    case ControlKind::DropDownList:
      // A drop-down list's text is that of its selected item.
      return ToText(static_cast<QComboBox*>(control->widget)->currentText());
    case ControlKind::HorizontalLine:
    case ControlKind::Icon:
      return {};
  }
  return {};
}

void ControlSet::SetText(int id, std::string_view text) {
  Control* control = Find(id);
  if (control != nullptr) ApplyText(*control, text);
}

void ControlSet::ApplyText(Control& target, std::string_view text) {
  Control* control = &target;
  switch (control->layout->kind) {
    case ControlKind::PushButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
      static_cast<QAbstractButton*>(control->widget)->setText(FromText(text));
      break;
    case ControlKind::Edit:
      if (auto* line = qobject_cast<QLineEdit*>(control->widget)) {
        line->setText(FromText(text));
        // The view starts at the first character, so the beginning of a long text is visible.
        line->setCursorPosition(0);
      } else {
        auto* edit = static_cast<QPlainTextEdit*>(control->widget);
        // Brackets the widget change so the textChanged handler does not treat it as a user edit
        // or check it against the limit.
        control->settingText = true;
        edit->setPlainText(ToDisplay(text));
        control->settingText = false;
        // Taken from the widget as displayed, so a later revert past the limit restores the
        // displayed form.
        control->lastAccepted = edit->toPlainText();
        control->exactText = std::string(text);
        control->exactValid = true;
      }
      break;
    case ControlKind::Text:
      static_cast<QLabel*>(control->widget)->setText(ToDisplay(text));
      control->exactText = std::string(text);
      break;
    case ControlKind::GroupBox:
      static_cast<QGroupBox*>(control->widget)->setTitle(FromText(text));
      break;
    case ControlKind::DropDownList:  // a drop-down list has no text of its own to set
    case ControlKind::HorizontalLine:
    case ControlKind::Icon:
      break;
  }
}

void ControlSet::SetLimit(int id, int characters) {
  Control* control = Find(id);
  if (control == nullptr || control->layout->kind != ControlKind::Edit) return;
  // A negative limit becomes 0, meaning no limit; a multi-line edit has no validator, and its
  // textChanged handler reads control->limit instead.
  control->limit = std::max(0, characters);
  if (control->validator != nullptr) control->validator->SetLimit(control->limit);
}

void ControlSet::Check(int id, bool checked) {
  Control* control = Find(id);
  if (control == nullptr) return;
  auto* button = qobject_cast<QAbstractButton*>(control->widget);
  // Push buttons, labels and other widgets that cannot be checked are ignored.
  if (button == nullptr || !button->isCheckable()) return;
  if (!checked && control->radioGroup != nullptr) {
    // An exclusive group refuses to uncheck its checked button; the program may.
    control->radioGroup->setExclusive(false);
    button->setChecked(false);
    control->radioGroup->setExclusive(true);
    return;
  }
  // Checking a radio button in an exclusive group unchecks the group's other buttons.
  button->setChecked(checked);
}

bool ControlSet::IsChecked(int id) const {
  const Control* control = Find(id);
  if (control == nullptr) return false;
  const auto* button = qobject_cast<const QAbstractButton*>(control->widget);
  return button != nullptr && button->isChecked();
}

bool ControlSet::IsPushButton(const QWidget* widget) const {
  const Control* control = FindByWidget(widget);
  return control != nullptr && control->layout->kind == ControlKind::PushButton;
}

bool ControlSet::TakesReturn(const QWidget* widget) const {
  const Control* control = FindByWidget(widget);
  return control != nullptr && control->layout->kind == ControlKind::Edit &&
         Has(control->layout->style, Style::MultiLine) && Has(control->layout->style, Style::WantReturn);
}

int ControlSet::DefaultButton() const {
  // The first push button in template order with the DefaultButton style and an identifier wins; 0
  // when there is none.
  for (const auto& control : controls_) {
    if (control->layout->kind == ControlKind::PushButton && Has(control->layout->style, Style::DefaultButton) &&
        control->layout->id != kStaticId) {
      return control->layout->id;
    }
  }
  return 0;
}

QWidget* ControlSet::FirstTabStop() const {
  for (const auto& control : controls_) {
    QWidget* widget = control->widget;
    // isHidden tests only whether the widget itself was hidden, not whether its window is shown,
    // so this works before the dialog appears.
    if (widget->isEnabled() && !widget->isHidden() && (widget->focusPolicy() & Qt::TabFocus) != 0) return widget;
  }
  return nullptr;
}

}  // namespace framework
