// CAT88SCDlg: the AT88SC1608 card's zone writes and reads, user zone
// selection and password verification; every button calls one entry point
// of the card command library.
#pragma once

#include <winscard.h>

#include <string>

#include "cardlib/entry_point_table.h"
#include "framework/dialog.h"
#include "framework/dialog_template.h"

namespace dialogs {

namespace at88sc {
inline constexpr int kTemplateId = 134;
inline constexpr int kIdWriteUserZone = 1128;
inline constexpr int kIdReadUserZone = 1129;
inline constexpr int kIdWriteConfigZone = 1130;
inline constexpr int kIdReadConfigZone = 1131;
inline constexpr int kIdSetUserZoneAddress = 1132;
inline constexpr int kIdVerifyPassword = 1133;
inline constexpr int kIdWriteUserAddr = 1134;
inline constexpr int kIdReadUserAddr = 1135;
inline constexpr int kIdWriteConfigAddr = 1136;
inline constexpr int kIdReadConfigAddr = 1137;
inline constexpr int kIdSetZoneAddr = 1138;
inline constexpr int kIdWriteUserData = 1139;
inline constexpr int kIdReadUserData = 1140;
inline constexpr int kIdWriteConfigData = 1141;
inline constexpr int kIdReadConfigData = 1142;
inline constexpr int kIdSetZoneData = 1143;
inline constexpr int kIdWriteUserLen = 1144;
inline constexpr int kIdReadUserLen = 1145;
inline constexpr int kIdWriteConfigLen = 1146;
inline constexpr int kIdReadConfigLen = 1147;
inline constexpr int kIdSetZoneLen = 1148;
inline constexpr int kIdReadWrite = 1149;
inline constexpr int kIdZone = 1150;
inline constexpr int kIdPassword1 = 1151;
inline constexpr int kIdPassword2 = 1152;
inline constexpr int kIdPassword3 = 1153;
inline constexpr int kIdResponse = 1154;
}  // namespace at88sc

// Template 134.
framework::DialogTemplate At88scTemplate();

class CAT88SCDlg : public framework::Dialog {
 public:
  CAT88SCDlg(SCARDHANDLE card, const cardlib::EntryPointTable& commands, QWidget* parent = nullptr,
             framework::UserInterface& ui = framework::DefaultUserInterface());
  ~CAT88SCDlg() override;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(framework::DataExchange& dx) override;
  // The dialog ends through Cancel and the close box only; Enter does nothing.
  void OnOK() override {}

 private:
  void OnWriteUserZone();
  void OnReadUserZone();
  void OnWriteConfigurationZone();
  void OnReadConfigurationZone();
  void OnSetUserZoneAddress();
  void OnVerifyPassword();

  // The field's text as a hexadecimal number, its low 8 bits.
  std::uint8_t Byte(int id) const;
  void Show(std::string text);

  SCARDHANDLE m_hCard;
  const cardlib::EntryPointTable& m_commands;
  std::string m_response;
};

}  // namespace dialogs
