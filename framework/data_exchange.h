// Data exchange between a dialog's members and its controls. A dialog lists its
// bindings in DoDataExchange(); UpdateData(true) runs them towards the members
// (reading and validating the controls), UpdateData(false) towards the controls.
//
//   void DoDataExchange(framework::DataExchange& dx) override {
//     dx.Int(1208, m_bitsReadCount);
//     dx.Text(1207, m_response);
//     dx.Int(1224, m_bitGotoAddress);
//     dx.MinMaxInt(m_bitGotoAddress, 0, 1567);
//   }
//
// Towards the members, the first field that fails shows its message in the
// application's message box ("Enter an integer." or "Enter an integer between
// %1 and %2."), and every binding after it does nothing: the member of the
// failing field and all members after it keep their values. UpdateData then
// puts the focus on the failing control, selects its text, and returns false.
// A range check runs after its conversion, so the member holds the value that
// was out of range.
#pragma once

#include <string>

namespace framework {

class Dialog;

class DataExchange {
 public:
  DataExchange(Dialog& dialog, bool saveAndValidate) : dialog_(dialog), saving_(saveAndValidate) {}

  // True: controls to members, with validation. False: members to controls.
  bool Saving() const { return saving_; }
  // True once a binding has failed; later bindings are skipped.
  bool Failed() const { return failedControl_ != 0; }
  // The control whose binding failed, or 0.
  int FailedControl() const { return failedControl_; }

  // The control's whole text.
  void Text(int controlId, std::string& value);
  // The control's text as a decimal integer ("%d" towards the control).
  void Int(int controlId, int& value);
  // Validates the value of the binding just before: min <= value <= max.
  // Only towards the members.
  void MinMaxInt(int value, int min, int max);
  // A check box's or radio button's checked state.
  void Check(int controlId, bool& checked);
  // A drop-down list's selection, -1 for none.
  void Selection(int controlId, int& index);

 private:
  bool Prepare(int controlId);
  void Fail(const std::string& message);

  Dialog& dialog_;
  const bool saving_;
  int lastControl_ = 0;
  int failedControl_ = 0;
};

}  // namespace framework
