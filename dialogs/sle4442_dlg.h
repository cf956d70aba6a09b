// CSLE4442Dlg: exercises an SLE4432 or SLE4442 memory card: power cycle, PIN
// presentation and change, the chip's seven memory commands one row each,
// and runs of main-memory bytes typed as a character string.
#pragma once

#include <winscard.h>

#include <string>

#include "cardlib/entry_point_table.h"
#include "dialogs/sle4442_operations.h"
#include "framework/dialog.h"
#include "framework/dialog_template.h"
#include "pcsc/pcsc_api.h"

namespace dialogs {

namespace sle4442 {
inline constexpr int kTemplateId = 132;
inline constexpr int kIdInitialize = 1234;
inline constexpr int kIdPin = 1082;
inline constexpr int kIdVerify = 1074;
inline constexpr int kIdChange = 1230;
inline constexpr int kIdReadMainMemory = 1075;
inline constexpr int kIdUpdateMainMemory = 1076;
inline constexpr int kIdReadProtectionMemory = 1077;
inline constexpr int kIdWriteProtectionMemory = 1078;
inline constexpr int kIdReadSecurityMemory = 1079;
inline constexpr int kIdUpdateSecurityMemory = 1080;
inline constexpr int kIdCompareVerificationData = 1081;
inline constexpr int kIdResponse = 1083;
// Addr, Data and ReplyLen of each command row.
struct RowFields {
  int button;
  int addr;
  int data;
  int replyLen;
};
inline constexpr RowFields kRows[] = {
    {kIdReadMainMemory, 1084, 1085, 1086},          {kIdUpdateMainMemory, 1087, 1093, 1099},
    {kIdReadProtectionMemory, 1088, 1094, 1100},    {kIdWriteProtectionMemory, 1089, 1095, 1101},
    {kIdReadSecurityMemory, 1090, 1096, 1102},      {kIdUpdateSecurityMemory, 1091, 1097, 1103},
    {kIdCompareVerificationData, 1092, 1098, 1104},
};
inline constexpr int kIdMmAddress = 1224;
inline constexpr int kIdMmLength = 1231;
inline constexpr int kIdMmData = 1219;
inline constexpr int kIdWriteMm = 1228;
inline constexpr int kIdWriteProtect = 1235;
inline constexpr int kIdReadMm = 1229;
inline constexpr int kIdClear = 1233;

inline constexpr const char* kDefaultPin = "A7 3C 5E";
inline constexpr int kRowFieldLimit = 2;
inline constexpr int kMmDataLimit = 256;
// Characters a field read takes: 259 of a 260-character buffer; Read MM 4 of 5.
inline constexpr std::size_t kFieldBuffer = 260;
inline constexpr std::size_t kReadMmFieldBuffer = 5;
}  // namespace sle4442

// Template 132.
framework::DialogTemplate Sle4442Template();

class CSLE4442Dlg : public framework::Dialog {
 public:
  // `card` is the main dialog's connection, used as it is; `commands` the
  // main dialog's card command table.
  CSLE4442Dlg(SCARDHANDLE card, const cardlib::EntryPointTable& commands, QWidget* parent = nullptr,
              framework::UserInterface& ui = framework::DefaultUserInterface(),
              pcsc::PcscApi& pcsc = pcsc::SystemPcscApi());
  ~CSLE4442Dlg() override;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(framework::DataExchange& dx) override;
  // The dialog ends only through its close box or Escape, never through Enter
  // in a field.
  void OnOK() override;

 private:
  void OnInitialize();
  void OnVerify();
  void OnChange();
  void OnReadMainMemory();
  void OnUpdateMainMemory();
  void OnReadProtectionMemory();
  void OnWriteProtectionMemory();
  void OnReadSecurityMemory();
  void OnUpdateSecurityMemory();
  void OnCompareVerificationData();
  void OnWriteMm();
  void OnReadMm();
  void OnWriteProtect();
  void OnClear();

  std::uint8_t FieldByte(int id, std::size_t bufferSize = sle4442::kFieldBuffer) const;
  sle4442::CardAccess Access() const { return {m_hCard, m_commands, m_pcsc}; }

  SCARDHANDLE m_hCard;
  const cardlib::EntryPointTable& m_commands;
  pcsc::PcscApi& m_pcsc;
  std::string m_response;
};

}  // namespace dialogs
