// CInPhoneDlg: the InPhone card's operations laid out; only "Reset" acts, with
// one reader control request. The response box is never written.
#pragma once

#include <winscard.h>

#include "framework/dialog.h"
#include "framework/dialog_template.h"
#include "pcsc/pcsc_api.h"

namespace dialogs {

namespace inphone {
inline constexpr int kTemplateId = 136;
inline constexpr int kIdReset = 1155;
inline constexpr int kIdRead = 1156;
inline constexpr int kIdWrite = 1157;
inline constexpr int kIdMoveAddress = 1158;
inline constexpr int kIdAuthenKey1 = 1159;
inline constexpr int kIdAuthenKey2 = 1160;
inline constexpr int kIdReadAddr = 1161;
inline constexpr int kIdWriteAddr = 1162;
inline constexpr int kIdReadLength = 1163;
inline constexpr int kIdWriteLength = 1164;
inline constexpr int kIdMoveLength = 1165;
inline constexpr int kIdKey1Plain = 1166;
inline constexpr int kIdKey2Plain = 1167;
inline constexpr int kIdKey1Cipher = 1168;
inline constexpr int kIdKey2Cipher = 1169;
inline constexpr int kIdResponse = 1170;

inline constexpr const char* kInitialReadLength = "10";
inline constexpr const char* kInitialWriteLength = "4";
inline constexpr const char* kInitialMoveLength = "5";
inline constexpr const char* kInitialPlainText = "65 13 56 98 84 55";
}  // namespace inphone

// Template 136.
framework::DialogTemplate InPhoneTemplate();

class CInPhoneDlg : public framework::Dialog {
 public:
  CInPhoneDlg(SCARDHANDLE card, QWidget* parent = nullptr,
              framework::UserInterface& ui = framework::DefaultUserInterface(),
              pcsc::PcscApi& pcsc = pcsc::SystemPcscApi());
  ~CInPhoneDlg() override;

 protected:
  bool OnInitDialog() override;

 private:
  void OnReset();
  // Read, Write, Move Address and the two key authentications have no
  // operation behind them.
  void OnNothing(int id);

  SCARDHANDLE m_hCard;
  pcsc::PcscApi& m_pcsc;
};

}  // namespace dialogs
