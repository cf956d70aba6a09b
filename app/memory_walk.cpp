// A walk through the SLE4432/42 and AT24C dialogs without a display, as a
// user would take it from the main dialog: "SLE4432/42", Initialize, Verify,
// a main-memory write and read; then "AT24C card", a write read back. Saves a
// picture of each dialog after its last operation into the folder given as
// the first argument and prints the texts shown.
//
// Run it like quillon-demo-walk: in the folder that holds VORELINK.INI, bound
// to the bridge (LD_LIBRARY_PATH). The reader brings the family's default
// card (sle4442, at24c02) when the card type is chosen.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/dialog_watch.h"
#include "app/picture_walk.h"
#include "app/quillon_dlg.h"
#include "app/templates/main_template.h"
#include "dialogs/at24c_dlg.h"
#include "dialogs/sle4442_dlg.h"
#include "framework/dialog_driver.h"
#include "framework/scripted_user_interface.h"
#include "pcsc/pcsc_api.h"

namespace {

constexpr int kAt24cIndex = 1;    // "AT24C card"
constexpr int kSle4442Index = 3;  // "SLE4432/42"
constexpr const char* kText = "Quillon bench";
constexpr const char* kEepromBytes = "51 75 69 6C 6C 6F 6E 20 41 54 32 34 43 30 32 21";

bool Save(QWidget& widget, const QString& folder, const char* name) {
  return quillon::picture_walk::SavePicture(widget, folder, name, "picture:       ");
}

void Missing(const char* what) {
  std::fprintf(stderr, "the %s dialog did not open\n", what);
  std::_Exit(2);
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  const QString folder = quillon::picture_walk::StartWalk(argc, argv, "demo-out");

  framework::ScriptedUserInterface ui;
  ui.OnMessage([](const framework::ShownMessage& message) { std::printf("message box:   %s\n", message.text.c_str()); });
  pcsc::SystemPcsc pcsc;
  namespace main_ids = quillon::main_ids;
  namespace driver = framework::driver;
  bool saved = true;
  std::string sle4442Response;
  std::string eeprom;
  {
    quillon::CQuillonDlg main(pcsc, nullptr, ui);
    main.StartModeless();

    driver::Choose(main, main_ids::kCardTypeList, kSle4442Index);
    std::printf("ATR:           %s\n", main.GetItemText(main_ids::kAtrText).c_str());
    quillon::WhenDialogOpens(
        dialogs::sle4442::kTemplateId,
        [&](framework::Dialog& dialog) {
          namespace ids = dialogs::sle4442;
          driver::Click(dialog, ids::kIdInitialize);
          driver::Click(dialog, ids::kIdVerify);
          driver::Type(dialog, ids::kIdMmAddress, "40");
          driver::Type(dialog, ids::kIdMmLength, "D");
          driver::Type(dialog, ids::kIdMmData, kText);
          driver::Click(dialog, ids::kIdWriteMm);
          driver::Click(dialog, ids::kIdClear);
          driver::Click(dialog, ids::kIdReadMm);
          sle4442Response = dialog.GetItemText(ids::kIdResponse);
          std::printf("SLE4442:       %s\n", sle4442Response.c_str());
          saved &= Save(dialog, folder, "sle4442-dialog.png");
          driver::PressKey(dialog, Qt::Key_Escape);
        },
        [] { Missing("SLE4432/42"); });
    driver::Click(main, main_ids::kSle4442Button);

    driver::Choose(main, main_ids::kCardTypeList, kAt24cIndex);
    quillon::WhenDialogOpens(
        dialogs::at24c::kTemplateId,
        [&](framework::Dialog& dialog) {
          namespace ids = dialogs::at24c;
          driver::Type(dialog, ids::kIdWriteAddress, "20");
          driver::Type(dialog, ids::kIdData, kEepromBytes);
          driver::Click(dialog, ids::kIdWrite);
          eeprom = dialog.GetItemText(ids::kIdEeprom);
          std::printf("AT24C:         %s\n", eeprom.c_str());
          saved &= Save(dialog, folder, "at24c-dialog.png");
          driver::Click(dialog, framework::kIdCancel);
        },
        [] { Missing("AT24C"); });
    driver::Click(main, main_ids::kAt24cButton);
    main.EndDialog(framework::kIdCancel);
    QCoreApplication::processEvents();
  }
  std::fflush(stdout);
  const bool worked = sle4442Response.rfind("Read Main Memory Operation Successfully!", 0) == 0 &&
                      eeprom.rfind("AT24CxxCmd_Read Success!", 0) == 0;
  return saved && worked ? EXIT_SUCCESS : EXIT_FAILURE;
}
