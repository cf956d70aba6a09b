// CAT45D041Dlg: the AT45D041 data-flash card's commands one by one. Eighteen
// buttons share one handler, which takes the opcode and the lengths from the
// command table (dialogs/at45d041_steps.h) and calls AT45D041Cmd.
#pragma once

#include <winscard.h>

#include <string>

#include "cardlib/entry_point_table.h"
#include "framework/dialog.h"
#include "framework/dialog_template.h"

namespace dialogs {

namespace at45d041 {
inline constexpr int kTemplateId = 133;
inline constexpr int kIdTestReadSpeed = 1123;
inline constexpr int kIdPage = 1124;
inline constexpr int kIdAddress = 1125;
inline constexpr int kIdReadLength = 1126;
inline constexpr int kIdData = 1127;
inline constexpr int kIdResponse = 1128;
inline constexpr const char* kInitialPage = "00";
inline constexpr const char* kInitialAddress = "00";
inline constexpr const char* kInitialReadLength = "15";
inline constexpr const char* kInitialData =
    "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0E 0F\r\n10 11 12 13 14 15 16 17 18";
}  // namespace at45d041

// Template 133.
framework::DialogTemplate At45d041Template();

class CAT45D041Dlg : public framework::Dialog {
 public:
  CAT45D041Dlg(SCARDHANDLE card, const cardlib::EntryPointTable& commands, QWidget* parent = nullptr,
               framework::UserInterface& ui = framework::DefaultUserInterface());
  ~CAT45D041Dlg() override;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(framework::DataExchange& dx) override;
  // The dialog ends through Cancel and the close box only; Enter does nothing.
  void OnOK() override {}

 private:
  void OnCommand(int id);
  std::uint32_t Number(int id) const;

  SCARDHANDLE m_hCard;
  const cardlib::EntryPointTable& m_commands;
  std::string m_response;
};

}  // namespace dialogs
