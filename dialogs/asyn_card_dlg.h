// CAsynCardDlg: sends one command APDU, typed as hexadecimal text, to a
// processor card (T=0 or T=1) and shows the card's response.
#pragma once

#include <winscard.h>

#include "framework/dialog.h"
#include "framework/dialog_template.h"
#include "pcsc/pcsc_api.h"

namespace dialogs {

namespace asyn_card {
inline constexpr int kTemplateId = 137;
inline constexpr int kIdApduText = 1171;
inline constexpr int kIdResponse = 1172;
inline constexpr int kIdSendApdu = 1173;
inline constexpr int kIdStressTest = 1174;
inline constexpr int kIdStop = 1175;
inline constexpr const char* kDefaultApdu = "A0 A4 00 00 02 3F 00";  // SELECT of file 3F00
}  // namespace asyn_card

// Template 137.
framework::DialogTemplate AsynCardTemplate();

class CAsynCardDlg : public framework::Dialog {
 public:
  // `card` and `protocol` are the main dialog's connection; the dialog never
  // connects or disconnects, and copies `protocol` into every transmission.
  CAsynCardDlg(SCARDHANDLE card, DWORD protocol, QWidget* parent = nullptr,
               framework::UserInterface& ui = framework::DefaultUserInterface(),
               pcsc::PcscApi& pcsc = pcsc::SystemPcscApi());
  ~CAsynCardDlg() override;

 protected:
  bool OnInitDialog() override;

 private:
  void OnSendApdu();
  // "Stress Test" and "Stop" stay hidden and disabled; their clicks do nothing.
  void OnStressTest();

  SCARDHANDLE m_hCard;
  DWORD m_protocol;
  pcsc::PcscApi& m_pcsc;
};

}  // namespace dialogs
