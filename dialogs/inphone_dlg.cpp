/*
 * Runs the InPhone dialog: Reset sends one reader control request through the PcscApi given at
 * construction, the other operation buttons go to a handler that does nothing, and OnInitDialog
 * fills the length and plain-text fields.
 */
#include "dialogs/inphone_dlg.h"

#include "dialogs/inphone_reset.h"

namespace dialogs {

CInPhoneDlg::CInPhoneDlg(SCARDHANDLE card, QWidget* parent, framework::UserInterface& ui, pcsc::PcscApi& pcsc)
    : Dialog(InPhoneTemplate(), parent, ui), m_hCard(card), m_pcsc(pcsc) {
  MapClick(inphone::kIdReset, &CInPhoneDlg::OnReset);
  // The range covers ids 1156 to 1160, Read through Authen. Key2, so Write and Move Address fall
  // within it as well.
  MapClickRange(inphone::kIdRead, inphone::kIdAuthenKey2, &CInPhoneDlg::OnNothing);
}

CInPhoneDlg::~CInPhoneDlg() = default;

bool CInPhoneDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  SetItemText(inphone::kIdReadLength, inphone::kInitialReadLength);
  SetItemText(inphone::kIdWriteLength, inphone::kInitialWriteLength);
  SetItemText(inphone::kIdMoveLength, inphone::kInitialMoveLength);
  SetItemText(inphone::kIdKey1Plain, inphone::kInitialPlainText);
  // Both keys start with the same plain text.
  SetItemText(inphone::kIdKey2Plain, inphone::kInitialPlainText);
  return true;
}

void CInPhoneDlg::OnReset() {
  // Neither the result nor the answer is shown: the dialog stays as it is.
  inphone::SendReset(m_hCard, m_pcsc);
}

void CInPhoneDlg::OnNothing(int /*id*/) {}

}  // namespace dialogs
