/*
 * Dialog for an AT24C-style EEPROM card. Write and Read each take their address, page size or
 * length fields as numbers, pass them to at24c::Write or at24c::Read together with the card
 * handle, command table and PC/SC interface, and store the returned text in m_eeprom.
 * UpdateData(false) then shows that text in the EEPROM box through DoDataExchange.
 */
#include "dialogs/at24c_dlg.h"

#include <algorithm>

#include "dialogs/at24c_operations.h"
#include "dialogs/text_conversions.h"
#include "framework/data_exchange.h"

namespace dialogs {

using namespace at24c;

CAT24CDlg::CAT24CDlg(SCARDHANDLE card, const cardlib::EntryPointTable& commands, QWidget* parent,
                     framework::UserInterface& ui, pcsc::PcscApi& pcsc)
    : Dialog(At24cTemplate(), parent, ui), m_hCard(card), m_commands(commands), m_pcsc(pcsc) {
  MapClick(kIdWrite, &CAT24CDlg::OnWrite);
  MapClick(kIdRead, &CAT24CDlg::OnRead);
}

CAT24CDlg::~CAT24CDlg() = default;

bool CAT24CDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  for (const int id : {kIdWriteAddress, kIdPageSize, kIdReadAddress, kIdReadLength}) SetLimit(id, kNumberFieldLimit);
  CheckItem(kIdSignal, true);
  CheckItem(kIdDouble, false);
  SetItemText(kIdWriteAddress, "0");
  SetItemText(kIdPageSize, "8");
  SetItemText(kIdReadAddress, "0");
  SetItemText(kIdReadLength, "8");
  return true;
}

void CAT24CDlg::DoDataExchange(framework::DataExchange& dx) {
  dx.Text(kIdEeprom, m_eeprom);
}

void CAT24CDlg::OnOK() {}

std::uint32_t CAT24CDlg::FieldNumber(int id) const {
  const std::string text = GetItemText(id);
  // At most kFieldBuffer - 1 = 259 characters are converted, and any longer tail is ignored.
  return HexTextToNumber(std::string_view(text).substr(0, std::min(text.size(), kFieldBuffer - 1)));
}

void CAT24CDlg::OnWrite() {
  // StartAddress sets bit 0x8000 when Double is checked, so a field value of 0x10 becomes 0x8010;
  // with Signal checked it stays 0x10.
  const std::uint32_t start = StartAddress(FieldNumber(kIdWriteAddress), IsItemChecked(kIdDouble));
  m_eeprom = at24c::Write({m_hCard, m_commands, m_pcsc}, start, FieldNumber(kIdPageSize), GetItemText(kIdData));
  UpdateData(false);
}

void CAT24CDlg::OnRead() {
  const std::uint32_t start = StartAddress(FieldNumber(kIdReadAddress), IsItemChecked(kIdDouble));
  m_eeprom = at24c::Read({m_hCard, m_commands, m_pcsc}, start, FieldNumber(kIdReadLength));
  UpdateData(false);
}

}  // namespace dialogs
