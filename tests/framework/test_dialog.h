// A small dialog that uses every control kind, with a message map, data
// exchange and a record of the handlers that ran, for the framework tests.
#pragma once

#include <string>
#include <vector>

#include "framework/dialog.h"
#include "framework/scripted_user_interface.h"

namespace framework::test {

enum TestControl : int {
  kSend = 1101,
  kRangeFirst = 1110,  // 1110..1113: four buttons sharing one handler
  kRangeLast = 1113,
  kOption = 1120,  // check box
  kRadioA = 1121,  // first radio group
  kRadioB = 1122,
  kRadioC = 1123,  // second radio group
  kRadioD = 1124,
  kList = 1130,      // drop-down list, three items
  kName = 1140,      // edit, text binding
  kCount = 1141,     // edit, digits only, centred: integer binding
  kAddress = 1142,   // edit, digits only: integer binding, 0..1567
  kLast = 1143,      // edit: text binding after the address
  kResponse = 1150,  // multi-line edit, read-only, vertical scroll bar
  kNotes = 1151,     // multi-line edit that takes Enter
  kStatus = 1160,    // sunken text
  kHiddenButton = 1170,
  kDisabledButton = 1171,
  kLimited = 1180,  // edit, limit 2
};

inline constexpr int kTemplateId = 900;
inline constexpr int kAddressMin = 0;
inline constexpr int kAddressMax = 1567;

const DialogTemplate& TestTemplate();
// The same controls with a Cancel button (2) and a default OK button (1).
const DialogTemplate& TestTemplateWithButtons();

class TestDialog : public Dialog {
 public:
  explicit TestDialog(ScriptedUserInterface& ui, const DialogTemplate& dialogTemplate = TestTemplate());

  // Handlers that ran, in order ("send", "range 1112", "list", ...).
  std::vector<std::string> calls;
  // Members bound by data exchange.
  std::string name = "initial name";
  int count = 10;
  int address = 1408;
  std::string last = "last";
  int initCalls = 0;
  int destroyCalls = 0;
  bool validateOnSend = false;  // Send runs UpdateData(true) first and stops on failure
  std::vector<unsigned> sysCommands;

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(DataExchange& dx) override;
  void OnSysCommand(unsigned id) override;
  void OnDestroy() override;

 private:
  void OnSend();
  void OnRange(int id);
  void OnList();
  void OnOption();
};

}  // namespace framework::test
