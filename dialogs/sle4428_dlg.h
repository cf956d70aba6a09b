// CSLE4428Dlg: the SLE4418/28 card's commands, one row each: writes with and
// without protection bit, protection by comparison, reads of 9 and 8 bits,
// and the SLE4428's error counter and PSC verification. Every button calls one
// entry point of the card command library.
#pragma once

#include <winscard.h>

#include <string>

#include "cardlib/entry_point_table.h"
#include "framework/dialog.h"
#include "framework/dialog_template.h"

namespace dialogs {

namespace sle4428 {
inline constexpr int kTemplateId = 130;
inline constexpr int kIdWriteWithPB = 1025;
inline constexpr int kIdWriteWithoutPB = 1026;
inline constexpr int kIdWritePBWithComparison = 1027;
inline constexpr int kIdRead9Bits = 1028;
inline constexpr int kIdRead8Bits = 1029;
inline constexpr int kIdVerifyAndErase = 1030;
inline constexpr int kIdWriteErrorCounter = 1031;
inline constexpr int kIdVerify1stPsc = 1032;
inline constexpr int kIdVerify2ndPsc = 1033;
inline constexpr int kIdResponse = 1035;
// Addr, Data and ReplyLen of each row.
inline constexpr int kIdWriteWithPBAddr = 1036, kIdWriteWithPBData = 1049, kIdWriteWithPBLen = 1058;
inline constexpr int kIdWriteWithoutPBAddr = 1040, kIdWriteWithoutPBData = 1048, kIdWriteWithoutPBLen = 1054;
inline constexpr int kIdComparisonAddr = 1041, kIdComparisonData = 1045, kIdComparisonLen = 1055;
inline constexpr int kIdRead9Addr = 1042, kIdRead9Data = 1046, kIdRead9Len = 1056;
inline constexpr int kIdRead8Addr = 1043, kIdRead8Data = 1047, kIdRead8Len = 1057;
inline constexpr int kIdCounterAddr = 1037, kIdCounterData = 1050, kIdCounterLen = 1059;
inline constexpr int kIdPsc1Addr = 1038, kIdPsc1Data = 1051, kIdPsc1Len = 1061;
inline constexpr int kIdPsc2Addr = 1039, kIdPsc2Data = 1052, kIdPsc2Len = 1062;
inline constexpr int kIdVerifyPsc1 = 1063, kIdVerifyPsc2 = 1064;
}  // namespace sle4428

// Template 130.
framework::DialogTemplate Sle4428Template();

class CSLE4428Dlg : public framework::Dialog {
 public:
  CSLE4428Dlg(SCARDHANDLE card, const cardlib::EntryPointTable& commands, QWidget* parent = nullptr,
              framework::UserInterface& ui = framework::DefaultUserInterface());
  ~CSLE4428Dlg() override;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(framework::DataExchange& dx) override;
  // The dialog ends through Cancel and the close box only; Enter does nothing.
  void OnOK() override {}

 private:
  void OnWriteWithPB();
  void OnWriteWithoutPB();
  void OnWritePBWithComparison();
  void OnRead9Bits();
  void OnRead8Bits();
  void OnVerifyAndErase();
  void OnWriteErrorCounter();
  void OnVerify1stPsc();
  void OnVerify2ndPsc();

  // The field's text read as one hexadecimal number.
  std::uint32_t Number(int id) const;
  std::uint8_t Byte(int id) const { return static_cast<std::uint8_t>(Number(id)); }
  void Show(std::string text);

  SCARDHANDLE m_hCard;
  const cardlib::EntryPointTable& m_commands;
  std::string m_response;
};

}  // namespace dialogs
