// CSLE6636Dlg: exercises an SLE6636 counter card: memory, counter stages,
// reload, authentication and transport-code verification. Each button checks
// its fields' ranges, then makes one call of the card command library and
// shows the card's reply as a dump.
#pragma once

#include <winscard.h>

#include <string>

#include "cardlib/entry_point_table.h"
#include "dialogs/sle6636_operations.h"
#include "framework/dialog.h"
#include "framework/dialog_template.h"

namespace dialogs {

namespace sle6636 {
inline constexpr int kTemplateId = 138;
inline constexpr int kIdWriteMemory = 1183;
inline constexpr int kIdReadMemory = 1184;
inline constexpr int kIdWriteCounter = 1185;
inline constexpr int kIdReadCounter = 1186;
inline constexpr int kIdReload = 1187;
inline constexpr int kIdAuthentication = 1188;
inline constexpr int kIdVerification = 1189;
inline constexpr int kIdAddress = 1190;
inline constexpr int kIdLength = 1191;
inline constexpr int kIdWriteData = 1192;
inline constexpr int kIdResponse = 1200;
inline constexpr int kIdCounterAddress = 1201;
inline constexpr int kIdCounterData = 1202;
inline constexpr int kIdReloadAddress = 1203;
inline constexpr int kIdKeyNumber = 1204;
inline constexpr int kIdClock = 1205;
inline constexpr int kIdChallenge = 1206;
inline constexpr int kIdTc1 = 1207;
inline constexpr int kIdTc2 = 1208;
inline constexpr int kIdTc3 = 1209;
// The fields limited to two characters.
inline constexpr int kTwoCharacterFields[] = {kIdAddress,       kIdLength,    kIdCounterAddress, kIdCounterData,
                                              kIdReloadAddress, kIdKeyNumber, kIdClock,          kIdTc1,
                                              kIdTc2,           kIdTc3};
inline constexpr int kTwoCharacters = 2;
}  // namespace sle6636

// Template 138.
framework::DialogTemplate Sle6636Template();

class CSLE6636Dlg : public framework::Dialog {
 public:
  CSLE6636Dlg(SCARDHANDLE card, const cardlib::EntryPointTable& commands, QWidget* parent = nullptr,
              framework::UserInterface& ui = framework::DefaultUserInterface());
  ~CSLE6636Dlg() override;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(framework::DataExchange& dx) override;

 private:
  void OnButton(int id);
  sle6636::Fields ReadFields() const;

  SCARDHANDLE m_hCard;
  const cardlib::EntryPointTable& m_commands;
  std::string m_response;
};

}  // namespace dialogs
