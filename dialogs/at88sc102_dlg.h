// AT88SC102: drives an AT88SC102 secure memory card at the level of its lines
// and its bit address counter. Its numeric fields are decimal and bound to
// members by data exchange; each button makes one call of the card command
// library and shows the outcome in the response box.
#pragma once

#include <winscard.h>

#include "cardlib/entry_point_table.h"
#include "dialogs/at88sc102_operations.h"
#include "framework/dialog.h"
#include "framework/dialog_template.h"

namespace dialogs {

namespace at88sc102 {
inline constexpr int kTemplateId = 139;
inline constexpr int kIdReset = 1205;
inline constexpr int kIdBitsRead = 1206;
inline constexpr int kIdResponse = 1207;
inline constexpr int kIdBitsReadCount = 1208;
inline constexpr int kIdSetFusPinHigh = 1209;
inline constexpr int kIdBitsIncAddr = 1210;
inline constexpr int kIdSingleBitWrite = 1211;
inline constexpr int kIdSingleBitErase = 1212;
inline constexpr int kIdByteIncAddr = 1213;
inline constexpr int kIdBytesWrite = 1214;
inline constexpr int kIdBytesCompare = 1215;
inline constexpr int kIdBitIncCount = 1216;
inline constexpr int kIdByteIncCount = 1217;
inline constexpr int kIdWriteData = 1218;
inline constexpr int kIdCompareData = 1219;
inline constexpr int kIdBytesRead = 1220;
inline constexpr int kIdBytesReadCount = 1221;
inline constexpr int kIdBitsGotoAddr = 1222;
inline constexpr int kIdBitsGetCurAddr = 1223;
inline constexpr int kIdBitGotoAddress = 1224;
inline constexpr int kIdSetFusPinLow = 1225;
inline constexpr int kIdSetRstPinLow = 1226;
inline constexpr int kIdSetRstPinHigh = 1227;
}  // namespace at88sc102

// Template 139.
framework::DialogTemplate At88sc102Template();

// The one dialog class whose name has no C prefix and no Dlg suffix.
class AT88SC102 : public framework::Dialog {
 public:
  AT88SC102(SCARDHANDLE card, const cardlib::EntryPointTable& commands, QWidget* parent = nullptr,
            framework::UserInterface& ui = framework::DefaultUserInterface());
  ~AT88SC102() override;

 protected:
  void DoDataExchange(framework::DataExchange& dx) override;
  // The dialog ends only through Cancel or the close box: Enter does nothing.
  void OnOK() override;

 private:
  void OnButton(int id);

  SCARDHANDLE m_hCard;
  const cardlib::EntryPointTable& m_commands;
  at88sc102::Members m_members;
};

}  // namespace dialogs
