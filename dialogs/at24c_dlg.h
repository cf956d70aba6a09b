// CAT24CDlg: writes bytes to and reads bytes from an AT24C-family EEPROM card;
// a write is always read back.
#pragma once

#include <winscard.h>

#include <string>

#include "cardlib/entry_point_table.h"
#include "framework/dialog.h"
#include "framework/dialog_template.h"
#include "pcsc/pcsc_api.h"

namespace dialogs {

namespace at24c {
inline constexpr int kTemplateId = 131;
inline constexpr int kIdWriteAddress = 1068;
inline constexpr int kIdPageSize = 1069;
inline constexpr int kIdWrite = 1065;
inline constexpr int kIdReadAddress = 1070;
inline constexpr int kIdReadLength = 1071;
inline constexpr int kIdRead = 1066;
inline constexpr int kIdSignal = 1221;
inline constexpr int kIdDouble = 1222;
inline constexpr int kIdData = 1072;
inline constexpr int kIdEeprom = 1073;
inline constexpr int kIdStressTest = 1067;

inline constexpr int kNumberFieldLimit = 8;
// A number field read takes at most 259 characters.
inline constexpr std::size_t kFieldBuffer = 260;
}  // namespace at24c

// Template 131.
framework::DialogTemplate At24cTemplate();

class CAT24CDlg : public framework::Dialog {
 public:
  CAT24CDlg(SCARDHANDLE card, const cardlib::EntryPointTable& commands, QWidget* parent = nullptr,
            framework::UserInterface& ui = framework::DefaultUserInterface(),
            pcsc::PcscApi& pcsc = pcsc::SystemPcscApi());
  ~CAT24CDlg() override;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(framework::DataExchange& dx) override;
  // The dialog ends only through Cancel, its close box or Escape, never
  // through Enter in a field.
  void OnOK() override;

 private:
  void OnWrite();
  void OnRead();
  std::uint32_t FieldNumber(int id) const;

  SCARDHANDLE m_hCard;
  const cardlib::EntryPointTable& m_commands;
  pcsc::PcscApi& m_pcsc;
  std::string m_eeprom;
};

}  // namespace dialogs
