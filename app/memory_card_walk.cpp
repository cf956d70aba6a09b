// The memory-card dialogs walked offscreen for their pictures: Quillon's real
// main dialog chooses each card type, opens the family's dialog with its
// button, runs one real operation in it and saves a picture of what the user
// then sees into the folder given as the first argument:
//
//   memory-card-sle4428.png    SLE4418/28: PSC verified, byte 0x10 written with PB, "Read 9 Bits" of 11 bytes
//   memory-card-at88sc.png     AT88SC: "Read Configuration Zone" with the presets
//   memory-card-at45d041.png   AT45D041: "Buffer 1 Write", "B1 to Mem. Page Prog. with Erase", "Main Memory Page Read"
//
// Run it like the demo's walk (scripts/memory-card-pictures does): in the
// folder that holds VORELINK.INI, bound to the bridge through LD_LIBRARY_PATH.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/dialog_watch.h"
#include "app/picture_walk.h"
#include "pcsc/pcsc_api.h"
#include "app/quillon_dlg.h"
#include "app/templates/main_template.h"
#include "dialogs/at45d041_dlg.h"
#include "dialogs/at88sc_dlg.h"
#include "dialogs/sle4428_dlg.h"
#include "framework/dialog_driver.h"
#include "framework/scripted_user_interface.h"

namespace {

namespace driver = framework::driver;
namespace main_ids = quillon::main_ids;

// Card-type list positions (card type minus one).
constexpr int kSle4428Index = 2;
constexpr int kAt88scIndex = 4;
constexpr int kAt45d041Index = 6;
using quillon::picture_walk::Settle;

struct Walk {
  const char* name;
  int cardTypeIndex;
  int button;
  int templateId;
  int responseId;
  const char* picture;
  std::function<void(framework::Dialog&)> operate;
};

void Sle4428Operation(framework::Dialog& d) {
  namespace s = dialogs::sle4428;
  driver::Click(d, s::kIdVerifyAndErase);
  driver::Type(d, s::kIdWriteWithPBAddr, "10");
  driver::Type(d, s::kIdWriteWithPBData, "A5");
  driver::Click(d, s::kIdWriteWithPB);
  driver::Type(d, s::kIdRead9Addr, "10");
  driver::Type(d, s::kIdRead9Len, "B");
  driver::Click(d, s::kIdRead9Bits);
}

void At88scOperation(framework::Dialog& d) {
  driver::Click(d, dialogs::at88sc::kIdReadConfigZone);
}

void At45d041Operation(framework::Dialog& d) {
  driver::Click(d, 1112);  // Buffer 1 Write
  driver::Click(d, 1114);  // B1 to Mem. Page Prog. with Erase
  driver::Click(d, 1105);  // Main Memory Page Read
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  const QString folder = quillon::picture_walk::StartWalk(argc, argv, "demo-out");

  const Walk walks[] = {
      {"SLE4418/28", kSle4428Index, main_ids::kSle4428Button, dialogs::sle4428::kTemplateId,
       dialogs::sle4428::kIdResponse, "memory-card-sle4428.png", &Sle4428Operation},
      {"AT88SC", kAt88scIndex, main_ids::kAt88scButton, dialogs::at88sc::kTemplateId, dialogs::at88sc::kIdResponse,
       "memory-card-at88sc.png", &At88scOperation},
      {"AT45D041", kAt45d041Index, main_ids::kAt45d041Button, dialogs::at45d041::kTemplateId,
       dialogs::at45d041::kIdResponse, "memory-card-at45d041.png", &At45d041Operation},
  };

  framework::ScriptedUserInterface ui;
  ui.OnMessage([](const framework::ShownMessage& message) { std::printf("message box: %s\n", message.text.c_str()); });
  pcsc::SystemPcsc pcsc;
  bool ok = true;
  {
    quillon::CQuillonDlg main(pcsc, nullptr, ui);
    main.StartModeless();
    Settle();
    for (const Walk& walk : walks) {
      driver::Choose(main, main_ids::kCardTypeList, walk.cardTypeIndex);
      Settle();
      std::printf("%-10s ATR %s\n", walk.name, main.GetItemText(main_ids::kAtrText).c_str());
      bool opened = false;
      quillon::WhenDialogOpens(
          walk.templateId,
          [&](framework::Dialog& dialog) {
            opened = true;
            walk.operate(dialog);
            const std::string response = dialog.GetItemText(walk.responseId);
            std::printf("%s\n", response.c_str());
            ok &= !response.empty() && response.find("FAIL") == std::string::npos;
            ok &= quillon::picture_walk::SavePicture(dialog, folder, walk.picture, "picture: ");
            driver::Click(dialog, framework::kIdCancel);
          },
          [&] {
            std::fprintf(stderr, "the %s dialog did not open\n", walk.name);
            std::_Exit(2);
          });
      driver::Click(main, walk.button);
      ok &= opened;
    }
    main.EndDialog(framework::kIdCancel);
    QCoreApplication::processEvents();
  }
  std::fflush(stdout);
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
