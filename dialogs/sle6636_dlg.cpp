/*
 * Hosts the SLE6636 dialog. Every command button click goes to one handler, which reads all field
 * texts and hands them, with the card handle and command table, to the widget-free Run. It then
 * shows either the refusal or the new response. Setup limits the short hex fields to two
 * characters and fills their defaults, and the response box is tied to one string member.
 */
#include "dialogs/sle6636_dlg.h"

namespace dialogs {

namespace {

using sle6636::Operation;

struct InitialText {
  int id;
  const char* text;
};
constexpr InitialText kInitialTexts[] = {
    {sle6636::kIdAddress, "0"},     {sle6636::kIdLength, "1"},        {sle6636::kIdCounterAddress, "0"},
    {sle6636::kIdCounterData, "0"}, {sle6636::kIdReloadAddress, "0"}, {sle6636::kIdKeyNumber, "1"},
    {sle6636::kIdClock, "0"},
};

// Any id not listed here, kIdVerification included, maps to kVerification; only ids from the click
// range mapped in the constructor reach this function.
Operation OperationOf(int id) {
  switch (id) {
    case sle6636::kIdWriteMemory:
      return Operation::kWriteMemory;
    case sle6636::kIdReadMemory:
      return Operation::kReadMemory;
    case sle6636::kIdWriteCounter:
      return Operation::kWriteCounter;
    case sle6636::kIdReadCounter:
      return Operation::kReadCounters;
    case sle6636::kIdReload:
      return Operation::kReload;
    case sle6636::kIdAuthentication:
      return Operation::kAuthentication;
    default:
      return Operation::kVerification;
  }
}

}  // namespace

CSLE6636Dlg::CSLE6636Dlg(SCARDHANDLE card, const cardlib::EntryPointTable& commands, QWidget* parent,
                         framework::UserInterface& ui)
    : Dialog(Sle6636Template(), parent, ui), m_hCard(card), m_commands(commands) {
  // Ids 1183 through 1189, the seven command buttons, all go to OnButton, which tells them apart
  // by id.
  MapClickRange(sle6636::kIdWriteMemory, sle6636::kIdVerification, &CSLE6636Dlg::OnButton);
}

CSLE6636Dlg::~CSLE6636Dlg() = default;

bool CSLE6636Dlg::OnInitDialog() {
  // Base setup runs first, so the controls exist before their limits and default texts are set.
  Dialog::OnInitDialog();
  for (const int id : sle6636::kTwoCharacterFields) SetLimit(id, sle6636::kTwoCharacters);
  for (const InitialText& initial : kInitialTexts) SetItemText(initial.id, initial.text);
  return true;
}

void CSLE6636Dlg::DoDataExchange(framework::DataExchange& dx) {
  dx.Text(sle6636::kIdResponse, m_response);
}

sle6636::Fields CSLE6636Dlg::ReadFields() const {
  sle6636::Fields fields;
  fields.address = GetItemText(sle6636::kIdAddress);
  fields.length = GetItemText(sle6636::kIdLength);
  fields.writeData = GetItemText(sle6636::kIdWriteData);
  fields.counterAddress = GetItemText(sle6636::kIdCounterAddress);
  fields.counterData = GetItemText(sle6636::kIdCounterData);
  fields.reloadAddress = GetItemText(sle6636::kIdReloadAddress);
  fields.keyNumber = GetItemText(sle6636::kIdKeyNumber);
  fields.clock = GetItemText(sle6636::kIdClock);
  fields.challenge = GetItemText(sle6636::kIdChallenge);
  fields.tc1 = GetItemText(sle6636::kIdTc1);
  fields.tc2 = GetItemText(sle6636::kIdTc2);
  fields.tc3 = GetItemText(sle6636::kIdTc3);
  return fields;
}

void CSLE6636Dlg::OnButton(int id) {
  const sle6636::Outcome outcome = sle6636::Run(OperationOf(id), ReadFields(), m_commands, m_hCard);
  // A refusal shows only the message box and leaves the response box as it was. Otherwise the
  // member is replaced, and UpdateData(false) copies it into the box.
  if (!outcome.refusal.empty()) {
    AppMessageBox(outcome.refusal);
    return;
  }
  m_response = outcome.response;
  UpdateData(false);
}

}  // namespace dialogs
