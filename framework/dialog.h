// A modal dialog built from a template, with a message map, control access by
// identifier, data exchange and the platform's keyboard rules:
//
// - Escape and the close box send the Cancel command (2); the close box does
//   nothing while the dialog's Cancel button (2) is disabled.
// - Enter sends the default button's command, or OK (1) when there is no
//   default button, unless the focus is on a push button (Enter presses that
//   button) or on a multi-line edit with Style::WantReturn (Enter starts a line).
// - A command goes to its handler in the message map; without one, OK runs
//   OnOK() (UpdateData(true), then ends the dialog with 1) and Cancel runs
//   OnCancel() (ends the dialog with 2). Clicking the control with identifier 1
//   or 2 sends that command.
//
// A dialog class registers its handlers in its constructor:
//
//   CInPhoneDlg::CInPhoneDlg(SCARDHANDLE card, QWidget* parent, framework::UserInterface& ui)
//       : Dialog(InPhoneTemplate(), parent, ui), m_hCard(card) {
//     MapClick(1155, &CInPhoneDlg::OnReset);
//     MapClickRange(1156, 1160, &CInPhoneDlg::OnNothing);  // receives the identifier
//   }
//
// Programmatic changes (SetItemText, Select, CheckItem) send no notification;
// only the user's clicks and choices do.
//
// Every member is for the user-interface thread; worker threads hand their work
// over through Poster().
//
// Texts are 8-bit strings, one byte per character (Latin-1), so that bytes
// shown as characters come back as the same bytes. Multi-line edits keep line
// breaks as "\r\n": a text set is read back exactly as set; text the user typed
// reads back with "\r\n" at every line break.
#pragma once

#include <QDialog>
#include <QIcon>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "framework/command_ids.h"
#include "framework/data_exchange.h"
#include "framework/dialog_template.h"
#include "framework/dialog_units.h"
#include "framework/ui_poster.h"
#include "framework/user_interface.h"

namespace framework {

class ControlSet;

class Dialog : public QDialog {
 public:
  // Creates the dialog window and every control of the template (hidden until
  // run). `ui` serves the message boxes and the file dialog of this dialog.
  explicit Dialog(const DialogTemplate& dialogTemplate, QWidget* parent = nullptr,
                  UserInterface& ui = DefaultUserInterface());
  ~Dialog() override;
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // --- Running ---

  // Initialises the dialog (OnInitDialog), shows it and runs it modally until a
  // command ends it. Returns the value given to EndDialog (1 for OK, 2 for
  // Cancel by default). OnDestroy() runs after the dialog has ended.
  int DoModal();
  // Initialises and shows the dialog without waiting for it to end: for tests
  // and pictures. Once it ends, Ended() holds the result and OnDestroy() runs
  // from the event loop.
  void StartModeless();
  // The value the dialog ended with, or nothing while it runs or before.
  std::optional<int> Ended() const { return ended_; }
  // Ends the dialog with `result`; DoModal returns it.
  void EndDialog(int result);

  // --- Commands ---

  // Sends a command, as a click on control `id` would: the message map's
  // handler, or for 1 and 2 without one OnOK() and OnCancel().
  void SendCommand(int id);
  // Sends a system command (OnSysCommand).
  void SysCommand(unsigned id);
  // Adds an entry to the window's system menu, which opens as the dialog's
  // context menu; choosing it sends the system command. An empty text adds
  // nothing. The first entry added is preceded by a separator.
  void AddSystemMenuItem(unsigned commandId, const std::string& text);
  // The entries of the system menu: "Close" and those added, in order.
  std::vector<std::pair<unsigned, std::string>> SystemMenuItems() const;

  // --- Controls by identifier ---
  // An identifier without a control is reported once with qWarning; setters
  // then do nothing and getters return empty values.

  QWidget* Item(int id) const;
  bool HasItem(int id) const { return Item(id) != nullptr; }

  std::string GetItemText(int id) const;
  void SetItemText(int id, std::string_view text);
  void EnableItem(int id, bool enable = true);
  bool IsItemEnabled(int id) const;
  // Shows or hides the control; IsItemShown says whether it is marked visible
  // (also while the dialog itself is not on screen).
  void ShowItem(int id, bool show = true);
  bool IsItemShown(int id) const;
  // Check boxes and radio buttons; checking a radio button unchecks its group.
  void CheckItem(int id, bool checked = true);
  bool IsItemChecked(int id) const;
  // Edits: the number of characters the user can type; 0 = no limit. Text set
  // by the program is not cut.
  void SetLimit(int id, int characters);
  void FocusItem(int id);
  // The identifier of the control holding the focus in this dialog, or 0.
  int FocusedItem() const;

  // Drop-down lists. Selection -1 means none.
  void AddListItem(int id, std::string_view text);
  void ClearList(int id);
  int ListCount(int id) const;
  std::string ListText(int id, int index) const;
  int Selection(int id) const;
  // Selects an item (-1: none). Sends no selection change.
  void Select(int id, int index);

  // --- Window ---

  void SetCaption(std::string_view caption);
  std::string Caption() const;
  void SetIcon(const QIcon& icon);

  // --- Data exchange ---

  // true: controls to members, validating (false on the first failure, after
  // its message, with the focus on the failing control). false: members to
  // controls (always true).
  bool UpdateData(bool saveAndValidate = true);

  // --- Message boxes and the file dialog (through the UserInterface) ---

  // The dialog's message box: the caption given, OK, no icon.
  void MessageBox(const std::string& text, const std::string& caption);
  // The application's message box: application name, exclamation icon, OK.
  void AppMessageBox(const std::string& text);
  // The file-open dialog; the chosen path or nothing on cancel.
  std::optional<std::string> OpenFileDialog(const FileOpenOptions& options);
  UserInterface& Ui() const { return ui_; }

  // --- Other ---

  // A poster that worker threads use to run work on this dialog's thread; it
  // closes when the dialog is destroyed.
  UiPoster Poster() const { return poster_; }
  const DialogTemplate& Template() const { return template_; }
  const BaseUnits& Units() const { return units_; }

 protected:
  // Runs before the dialog shows. The base moves the members into the controls
  // (UpdateData(false)) and returns true. Return true to let the framework put
  // the focus on the first control that takes it, false when the handler placed
  // the focus itself.
  virtual bool OnInitDialog();
  // Lists the bindings of members to controls; the base binds nothing.
  virtual void DoDataExchange(DataExchange& dx);
  // OK without a handler of its own: UpdateData(true), then EndDialog(1).
  virtual void OnOK();
  // Cancel without a handler of its own: EndDialog(2).
  virtual void OnCancel();
  // System commands; the base treats the close command as the close box and
  // ignores the others.
  virtual void OnSysCommand(unsigned id);
  // Runs once after the dialog has ended.
  virtual void OnDestroy();

  // Message map entries; searched in the order registered, the first match wins.
  template <class D>
  void MapClick(int id, void (D::*handler)()) {
    D* self = Self<D>();
    AddEntry(Notification::Click, id, id, [self, handler](int) { (self->*handler)(); });
  }
  template <class D>
  void MapClickRange(int firstId, int lastId, void (D::*handler)(int id)) {
    D* self = Self<D>();
    AddEntry(Notification::Click, firstId, lastId, [self, handler](int id) { (self->*handler)(id); });
  }
  template <class D>
  void MapSelChange(int id, void (D::*handler)()) {
    D* self = Self<D>();
    AddEntry(Notification::SelChange, id, id, [self, handler](int) { (self->*handler)(); });
  }
  template <class D>
  void MapSelChangeRange(int firstId, int lastId, void (D::*handler)(int id)) {
    D* self = Self<D>();
    AddEntry(Notification::SelChange, firstId, lastId, [self, handler](int id) { (self->*handler)(id); });
  }

  // Qt's event handlers, mapped to the rules above.
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:
  // Qt's own ways of ending a dialog go through the commands: reject() (close
  // box) sends Cancel, accept() sends OK, done() is EndDialog().
  void reject() override;
  void accept() override;
  void done(int result) override;

  // Delivers a user notification from a control (used by the controls and by
  // framework/dialog_driver.h). Not for dialog code.
  void NotifyClicked(int id);
  void NotifySelChange(int id);

 private:
  enum class Notification { Click, SelChange };
  struct Entry {
    Notification kind;
    int firstId;
    int lastId;
    std::function<void(int)> handler;
  };

  template <class D>
  D* Self() {
    static_assert(std::is_base_of_v<Dialog, D>, "handlers must belong to a dialog class");
    return static_cast<D*>(this);
  }
  void AddEntry(Notification kind, int firstId, int lastId, std::function<void(int)> handler);
  bool Dispatch(Notification kind, int id);
  void BeginRun();
  void Initialise();
  void EnterPressed();
  void RunDestroyOnce();

  const DialogTemplate template_;
  UserInterface& ui_;
  BaseUnits units_;
  std::unique_ptr<ControlSet> controls_;
  std::vector<Entry> messageMap_;
  std::vector<std::pair<unsigned, std::string>> systemMenu_;
  UiPoster poster_;
  std::optional<int> ended_;
  bool initialised_ = false;
  bool destroyed_ = false;
  bool runningModal_ = false;
  mutable std::set<int> warnedIds_;
};

}  // namespace framework
