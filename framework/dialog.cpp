/*
 * Builds a QDialog from a template and turns Qt's close, key and menu events into commands that
 * all end in SendCommand, which tries the message map before falling back to OnOK or OnCancel. A
 * run starts in BeginRun, which clears the previous result and calls OnInitDialog once. done()
 * records the result, and RunDestroyOnce calls OnDestroy once per run, either after exec returns
 * or queued on the event loop for a modeless run. Control access goes through Item, which warns
 * once per unknown identifier before handing the call to the ControlSet.
 */
#include "framework/dialog.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtGlobal>
#include <utility>

#include "framework/control_set.h"
#include "framework/text_codec.h"

namespace framework {

namespace {

constexpr char kCloseMenuText[] = "&Close";

bool IsEnterKey(int key) {
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

Dialog::Dialog(const DialogTemplate& dialogTemplate, QWidget* parent, UserInterface& ui)
    : QDialog(parent), template_(dialogTemplate), ui_(ui), poster_(this) {
  // A modal frame with a caption and a close box; no minimise, maximise or help button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(FromText(template_.caption));
  const QFont font = ResolveDialogFont(template_.font);
  setFont(font);
  units_ = BaseUnitsOf(font);
  // Template sizes are in dialog units, converted with the base units of the resolved font, so
  // units_ must be set before this line and before the controls are built.
  setFixedSize(HorizontalToPixels(template_.width, units_), VerticalToPixels(template_.height, units_));
  controls_ = std::make_unique<ControlSet>(*this, template_, units_);
}

Dialog::~Dialog() {
  // The controls go first, while the records their notifications use still exist.
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
}

// --- Running ---

void Dialog::Initialise() {
  // This keeps OnInitDialog from running twice in one run; BeginRun clears the flag only when a
  // previous run has ended.
  if (initialised_) return;
  initialised_ = true;
  if (OnInitDialog()) {
    if (QWidget* first = controls_->FirstTabStop()) first->setFocus(Qt::TabFocusReason);
  }
}

void Dialog::BeginRun() {
  if (ended_) {
    // Run again: initialised and destroyed once more, as a new run of the window.
    initialised_ = false;
    destroyed_ = false;
  }
  // The reset comes before Initialise, so an EndDialog called inside OnInitDialog leaves ended_
  // set for this run.
  ended_.reset();
  Initialise();
}

int Dialog::DoModal() {
  BeginRun();
  // If OnInitDialog already ended the dialog, exec is skipped and the result is returned right
  // after OnDestroy.
  if (!ended_) {
    runningModal_ = true;
    exec();
    // While runningModal_ is true, done() queues no destroy call, because the RunDestroyOnce below
    // handles it.
    runningModal_ = false;
  }
  RunDestroyOnce();
  // Without a recorded result, Cancel (2) is returned.
  return ended_.value_or(kIdCancel);
}

void Dialog::StartModeless() {
  BeginRun();
  if (!ended_) show();
}

void Dialog::EndDialog(int result) {
  done(result);
}

void Dialog::done(int result) {
  // Every way of ending reaches this override, EndDialog and Qt's own accept and reject included,
  // so this is the single place where the result is recorded.
  ended_ = result;
  QDialog::done(result);
  // Outside DoModal the dialog "goes away" once the handler that ended it has returned.
  if (!runningModal_)
    QMetaObject::invokeMethod(
        this, [this] { RunDestroyOnce(); }, Qt::QueuedConnection);
}

void Dialog::RunDestroyOnce() {
  // If EndDialog is called from OnInitDialog under DoModal, runningModal_ is still false, so both
  // the queued call and DoModal reach this point. The flag lets OnDestroy run only once.
  if (destroyed_) return;
  destroyed_ = true;
  OnDestroy();
}

void Dialog::reject() {
  // The close box: Cancel, unless the dialog's Cancel button is disabled.
  const QWidget* cancel = controls_->Widget(kIdCancel);
  // A template with no Cancel control still lets the close box send Cancel.
  if (cancel != nullptr && !cancel->isEnabled()) return;
  SendCommand(kIdCancel);
}

void Dialog::accept() {
  SendCommand(kIdOk);
}

// --- Commands ---

void Dialog::AddEntry(Notification kind, int firstId, int lastId, std::function<void(int)> handler) {
  // Entries are only appended. Dispatch scans them in order, so an earlier range shadows a later
  // one that overlaps it.
  messageMap_.push_back(Entry{kind, firstId, lastId, std::move(handler)});
}

bool Dialog::Dispatch(Notification kind, int id) {
  for (const Entry& entry : messageMap_) {
    if (entry.kind == kind && id >= entry.firstId && id <= entry.lastId) {
      // A copy: the handler may change the map or end the dialog.
      const std::function<void(int)> handler = entry.handler;
      handler(id);
      return true;
    }
  }
  return false;
}

void Dialog::SendCommand(int id) {
  // A mapped handler for 1 or 2 fully replaces OnOK or OnCancel. Other identifiers without a
  // handler do nothing.
  if (Dispatch(Notification::Click, id)) return;
  if (id == kIdOk) {
    OnOK();
  } else if (id == kIdCancel) {
    OnCancel();
  }
}

void Dialog::NotifyClicked(int id) {
  SendCommand(id);
}

void Dialog::NotifySelChange(int id) {
  Dispatch(Notification::SelChange, id);
}

void Dialog::SysCommand(unsigned id) {
  OnSysCommand(id);
}

void Dialog::AddSystemMenuItem(unsigned commandId, const std::string& text) {
  if (text.empty()) return;
  systemMenu_.emplace_back(commandId, text);
}

std::vector<std::pair<unsigned, std::string>> Dialog::SystemMenuItems() const {
  std::vector<std::pair<unsigned, std::string>> items;
  // Close always comes first. contextMenuEvent relies on this to put the separator before the
  // first added entry.
  items.emplace_back(kSysCommandClose, kCloseMenuText);
  items.insert(items.end(), systemMenu_.begin(), systemMenu_.end());
  return items;
}

bool Dialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void Dialog::DoDataExchange(DataExchange& /*dx*/) {}

void Dialog::OnOK() {
  if (!UpdateData(true)) return;
  EndDialog(kIdOk);
}

void Dialog::OnCancel() {
  EndDialog(kIdCancel);
}

void Dialog::OnSysCommand(unsigned id) {
  // Only the bits within kSysCommandMask are compared, so identifiers that differ outside the mask
  // also count as close.
  if ((id & kSysCommandMask) == kSysCommandClose) reject();
}

void Dialog::OnDestroy() {}

// --- Keyboard and menu ---

void Dialog::EnterPressed() {
  QWidget* focus = focusWidget();
  if (focus != nullptr && controls_->IsPushButton(focus)) {
    // Enter presses the push button that holds the focus.
    auto* button = qobject_cast<QPushButton*>(focus);
    if (button != nullptr && button->isEnabled()) button->click();
    return;
  }
  int id = controls_->DefaultButton();
  // For a template without a default button, Enter sends 1 and runs OnOK.
  if (id == 0) id = kIdOk;
  const QWidget* target = controls_->Widget(id);
  // Only a disabled target blocks the command. A missing control still sends it, so OnOK runs even
  // without an OK button.
  if (target != nullptr && !target->isEnabled()) return;
  SendCommand(id);
}

void Dialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    SendCommand(kIdCancel);
    return;
  }
  if (IsEnterKey(event->key())) {
    event->accept();
    EnterPressed();
    return;
  }
  // Not QDialog's handling: its own Enter and Escape rules differ.
  QWidget::keyPressEvent(event);
}

bool Dialog::eventFilter(QObject* watched, QEvent* event) {
  // Installed on multi-line edits that do not take Enter: there Enter is the
  // dialog's, and Ctrl+Enter starts a new line.
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl+Enter is not consumed, so it reaches the edit and starts a new line.
    if (IsEnterKey(key->key()) && (key->modifiers() & Qt::ControlModifier) == 0) {
      EnterPressed();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void Dialog::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  bool separatorDone = false;
  for (const auto& [commandId, text] : SystemMenuItems()) {
    // The separator goes before the first entry whose command is not Close, which is the first
    // added entry.
    if (commandId != kSysCommandClose && !separatorDone) {
      menu.addSeparator();
      separatorDone = true;
    }
    // Structured bindings cannot be captured by lambdas before C++20, so the identifier is copied
    // into a plain variable.
    const unsigned command = commandId;
    QAction* action = menu.addAction(FromText(text));
    connect(action, &QAction::triggered, this, [this, command] { SysCommand(command); });
  }
  menu.exec(event->globalPos());
  event->accept();
}

// --- Controls ---

QWidget* Dialog::Item(int id) const {
  QWidget* widget = controls_->Widget(id);
  // insert() reports a new element only the first time, so each missing identifier warns once.
  // warnedIds_ is mutable so that const getters can record it.
  if (widget == nullptr && warnedIds_.insert(id).second) {
    qWarning("dialog %d has no control %d", template_.id, id);
  }
  return widget;
}

std::string Dialog::GetItemText(int id) const {
  return Item(id) != nullptr ? controls_->Text(id) : std::string();
}

void Dialog::SetItemText(int id, std::string_view text) {
  if (Item(id) != nullptr) controls_->SetText(id, text);
}

void Dialog::EnableItem(int id, bool enable) {
  if (QWidget* widget = Item(id)) widget->setEnabled(enable);
}

bool Dialog::IsItemEnabled(int id) const {
  const QWidget* widget = Item(id);
  return widget != nullptr && widget->isEnabled();
}

void Dialog::ShowItem(int id, bool show) {
  if (QWidget* widget = Item(id)) widget->setVisible(show);
}

bool Dialog::IsItemShown(int id) const {
  const QWidget* widget = Item(id);
  return widget != nullptr && !widget->isHidden();
}

void Dialog::CheckItem(int id, bool checked) {
  if (Item(id) != nullptr) controls_->Check(id, checked);
}

bool Dialog::IsItemChecked(int id) const {
  return Item(id) != nullptr && controls_->IsChecked(id);
}

void Dialog::SetLimit(int id, int characters) {
  if (Item(id) != nullptr) controls_->SetLimit(id, characters);
}

void Dialog::FocusItem(int id) {
  if (QWidget* widget = Item(id)) widget->setFocus(Qt::OtherFocusReason);
}

int Dialog::FocusedItem() const {
  // IdOf returns 0 when the focus is outside the dialog's controls or nothing has it.
  return controls_->IdOf(focusWidget());
}

namespace {

QComboBox* AsList(QWidget* widget) {
  return qobject_cast<QComboBox*>(widget);
}

}  // namespace

void Dialog::AddListItem(int id, std::string_view text) {
  QComboBox* list = AsList(Item(id));
  if (list == nullptr) return;
  // Qt selects the first item added to an empty list; a drop-down list keeps
  // its selection (none, for a new one) until the program or the user picks.
  const int selection = list->currentIndex();
  list->addItem(FromText(text));
  list->setCurrentIndex(selection);
}

void Dialog::ClearList(int id) {
  if (QComboBox* list = AsList(Item(id))) list->clear();
}

int Dialog::ListCount(int id) const {
  const QComboBox* list = AsList(Item(id));
  return list != nullptr ? list->count() : 0;
}

std::string Dialog::ListText(int id, int index) const {
  const QComboBox* list = AsList(Item(id));
  if (list == nullptr || index < 0 || index >= list->count()) return {};
  return ToText(list->itemText(index));
}

int Dialog::Selection(int id) const {
  const QComboBox* list = AsList(Item(id));
  return list != nullptr ? list->currentIndex() : -1;
}

void Dialog::Select(int id, int index) {
  QComboBox* list = AsList(Item(id));
  if (list == nullptr) return;
  // An index out of range clears the selection; for example, Select(id, 5) on a three-item list
  // sets -1.
  list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

// --- Window ---

void Dialog::SetCaption(std::string_view caption) {
  setWindowTitle(FromText(caption));
}

std::string Dialog::Caption() const {
  return ToText(windowTitle());
}

void Dialog::SetIcon(const QIcon& icon) {
  setWindowIcon(icon);
}

// --- Data exchange ---

bool Dialog::UpdateData(bool saveAndValidate) {
  DataExchange exchange(*this, saveAndValidate);
  DoDataExchange(exchange);
  // Towards the controls nothing fails, so that direction always returns true here.
  if (!exchange.Failed()) return true;
  // The user corrects the field that failed: it gets the focus with its text selected.
  QWidget* failed = controls_->Widget(exchange.FailedControl());
  if (failed != nullptr) {
    failed->setFocus(Qt::OtherFocusReason);
    // Only the two edit kinds get their text selected; other controls just receive the focus.
    if (auto* line = qobject_cast<QLineEdit*>(failed)) line->selectAll();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(failed)) edit->selectAll();
  }
  return false;
}

// --- Message boxes ---

void Dialog::MessageBox(const std::string& text, const std::string& caption) {
  ui_.DialogMessage(this, caption, text);
}

void Dialog::AppMessageBox(const std::string& text) {
  ui_.AppMessage(this, text);
}

std::optional<std::string> Dialog::OpenFileDialog(const FileOpenOptions& options) {
  return ui_.OpenFile(this, options);
}

}  // namespace framework
