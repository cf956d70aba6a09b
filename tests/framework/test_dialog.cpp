/*
 * Supplies a shared control list, two templates built from it, and a TestDialog whose handlers
 * only append text to calls, so tests can read which handlers ran and in what order. Both
 * templates are function-local statics, built on first use and returned by reference, so every
 * dialog made from them shares one object. The constructor maps the click, range and selection
 * handlers. Data exchange binds four edit fields to members, and the address range is checked
 * right after the address's integer binding.
 */
#include "tests/framework/test_dialog.h"

namespace framework::test {

namespace {

// The order matters for the radio groups. A carries Group and B follows it, while the text between
// the pairs and C each carry Group again, so C and D start apart from A and B.
std::vector<ControlTemplate> CommonControls() {
  return {
      PushButton(kSend, "Send", {5, 5, 50, 14}),
      PushButton(kRangeFirst, "R0", {60, 5, 20, 14}),
      PushButton(kRangeFirst + 1, "R1", {82, 5, 20, 14}),
      PushButton(kRangeFirst + 2, "R2", {104, 5, 20, 14}),
      PushButton(kRangeLast, "R3", {126, 5, 20, 14}),
      CheckBox(kOption, "Option", {5, 24, 50, 10}),
      RadioButton(kRadioA, "A", {60, 24, 20, 10}, Style::Group),
      RadioButton(kRadioB, "B", {82, 24, 20, 10}),
      Text("between the groups", {104, 24, 40, 8}, Style::Group),
      RadioButton(kRadioC, "C", {150, 24, 20, 10}, Style::Group),
      RadioButton(kRadioD, "D", {172, 24, 20, 10}),
      DropDownList(kList, {5, 38, 80, 60}, Style::VScroll, {"first", "second", "third"}),
      Edit(kName, {5, 56, 80, 12}, Style::Border),
      Edit(kCount, {90, 56, 30, 12}, Style::Border | Style::DigitsOnly | Style::Center),
      Edit(kAddress, {125, 56, 30, 12}, Style::Border | Style::DigitsOnly),
      Edit(kLast, {160, 56, 30, 12}, Style::Border | Style::Right),
      Edit(kResponse, {5, 72, 120, 40}, Style::MultiLine | Style::ReadOnly | Style::VScroll | Style::Border),
      Edit(kNotes, {130, 72, 60, 40}, Style::MultiLine | Style::WantReturn | Style::Border),
      Text(kStatus, "ready", {5, 116, 100, 10}, Style::Sunken),
      GroupBox("Group", {110, 114, 80, 30}),
      PushButton(kHiddenButton, "Hidden", {115, 124, 30, 12}, Style::Hidden | Style::Disabled),
      PushButton(kDisabledButton, "Disabled", {150, 124, 35, 12}, Style::Disabled),
      HorizontalLine({5, 130, 100, 1}),
      Edit(kLimited, {5, 134, 30, 12}, Style::Border, 2),
  };
}

}  // namespace

const DialogTemplate& TestTemplate() {
  static const DialogTemplate tpl{.id = kTemplateId,
                                  .caption = "Test Dialog",
                                  .width = 200,
                                  .height = 150,
                                  .font = {},
                                  .controls = CommonControls()};
  return tpl;
}

const DialogTemplate& TestTemplateWithButtons() {
  // Runs once and copies TestTemplate. It sets the id to 901 so the two templates differ, then
  // appends a default OK and a Cancel at the bottom right.
  static const DialogTemplate tpl = [] {
    DialogTemplate t = TestTemplate();
    t.id = kTemplateId + 1;
    t.controls.push_back(DefPushButton(kIdOk, "OK", {140, 132, 25, 12}));
    t.controls.push_back(PushButton(kIdCancel, "Cancel", {168, 132, 28, 12}));
    return t;
  }();
  return tpl;
}

TestDialog::TestDialog(ScriptedUserInterface& ui, const DialogTemplate& dialogTemplate)
    : Dialog(dialogTemplate, nullptr, ui) {
  MapClick(kSend, &TestDialog::OnSend);
  // One handler serves ids 1110 to 1113 and receives the clicked id, so a click on the third
  // button records "range 1112".
  MapClickRange(kRangeFirst, kRangeLast, &TestDialog::OnRange);
  MapSelChange(kList, &TestDialog::OnList);
  MapClick(kOption, &TestDialog::OnOption);
}

// Counts the call, then returns the base class's result unchanged.
bool TestDialog::OnInitDialog() {
  ++initCalls;
  return Dialog::OnInitDialog();
}

void TestDialog::DoDataExchange(DataExchange& dx) {
  dx.Text(kName, name);
  dx.Int(kCount, count);
  dx.Int(kAddress, address);
  // Placed straight after the address's integer binding and naming the same member, so the 0 to
  // 1567 range applies to the value just exchanged. The kLast binding comes after the range check.
  dx.MinMaxInt(address, kAddressMin, kAddressMax);
  dx.Text(kLast, last);
}

void TestDialog::OnSysCommand(unsigned id) {
  sysCommands.push_back(id);
  Dialog::OnSysCommand(id);
}

// Only counts; the base OnDestroy is not called.
void TestDialog::OnDestroy() {
  ++destroyCalls;
}

void TestDialog::OnSend() {
  // With validateOnSend set, a failed UpdateData(true) records "send stopped" and returns early.
  // Tests can then tell whether validation held the handler back.
  if (validateOnSend && !UpdateData(true)) {
    calls.push_back("send stopped");
    return;
  }
  calls.push_back("send");
}

void TestDialog::OnRange(int id) {
  calls.push_back("range " + std::to_string(id));
}

void TestDialog::OnList() {
  // Records the list's selection index at the moment the handler runs, not the item's text.
  calls.push_back("list " + std::to_string(Selection(kList)));
}

void TestDialog::OnOption() {
  // Reads the check box's state after the click, so the record shows the new state, "on" or "off".
  calls.push_back(std::string("option ") + (IsItemChecked(kOption) ? "on" : "off"));
}

}  // namespace framework::test
