// Pictures of the AT88SC102 and SLE6636 dialogs after a real operation, for
// the README: Quillon's real dialogs, offscreen, against the reader emulator
// with the family's card, through the serial bridge and the card command
// library. The emulator runs in this process on a pseudo-terminal; the
// program writes VORELINK.INI into a fresh working folder and works there.
//
//   LD_LIBRARY_PATH=build/vorelink build/bin/quillon-pictures-at88sc102-sle6636 docs
//
// Saves docs/at88sc102-dialog.png and docs/sle6636-dialog.png and prints the
// responses shown.
#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/dialog_watch.h"
#include "app/picture_walk.h"
#include "pcsc/pcsc_api.h"
#include "app/quillon_dlg.h"
#include "app/templates/main_template.h"
#include "dialogs/at88sc102_dlg.h"
#include "dialogs/sle6636_dlg.h"
#include "emulator/reader_emulator.h"
#include "framework/dialog_driver.h"
#include "framework/scripted_user_interface.h"

namespace {

namespace driver = framework::driver;
namespace main_ids = quillon::main_ids;

// Positions in the card-type list.
constexpr int kSle6636Index = 7;
constexpr int kAt88sc102Index = 8;
using quillon::picture_walk::Fail;
using quillon::picture_walk::Settle;

bool Save(QWidget& widget, const QString& folder, const char* name) {
  return quillon::picture_walk::SavePicture(widget, folder, name, "picture: ");
}

// AT88SC102: to the memory test zone, write the preset bytes, read them back.
void WalkAt88sc102(framework::Dialog& d, const QString& folder, bool& saved) {
  namespace ids = dialogs::at88sc102;
  driver::Click(d, ids::kIdBitsGotoAddr);
  driver::Click(d, ids::kIdBytesWrite);
  driver::Type(d, ids::kIdBytesReadCount, "4");
  driver::Click(d, ids::kIdBytesRead);
  std::printf("AT88SC102 response:\n%s\n", d.GetItemText(ids::kIdResponse).c_str());
  saved &= Save(d, folder, "at88sc102-dialog.png");
  driver::Click(d, framework::kIdCancel);
}

// SLE6636: authentication with a challenge.
void WalkSle6636(framework::Dialog& d, const QString& folder, bool& saved) {
  namespace ids = dialogs::sle6636;
  driver::Type(d, ids::kIdChallenge, "01 23 45 67 89 AB");
  driver::Type(d, ids::kIdClock, "5");
  driver::Click(d, ids::kIdAuthentication);
  std::printf("SLE6636 response:\n%s\n", d.GetItemText(ids::kIdResponse).c_str());
  saved &= Save(d, folder, "sle6636-dialog.png");
  driver::Click(d, framework::kIdCancel);
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // Absolute: the walk works in a folder of its own.
  const QString folder = QDir(quillon::picture_walk::StartWalk(argc, argv, "docs")).absolutePath();

  emulator::Options options;
  options.card = emulator::CardKind::kAt88sc102;
  auto reader = emulator::ReaderEmulator::Start(options);
  if (!reader) Fail("the reader emulator did not start");
  std::string pattern = (std::filesystem::temp_directory_path() / "quillon-pictures-XXXXXX").string();
  std::vector<char> work(pattern.begin(), pattern.end());
  work.push_back('\0');
  if (mkdtemp(work.data()) == nullptr) Fail("no working folder");
  {
    std::ofstream ini(std::filesystem::path(work.data()) / "VORELINK.INI", std::ios::binary);
    ini << "[SETTING]\r\nComNumber=1\r\nBaudRate=38400\r\nbBaudSel=3\r\nMonitorCard=0\r\nTimeOut=2000\r\n"
        << "[PORTS]\r\nCOM1=" << reader->DevicePath() << "\r\n";
  }
  std::filesystem::current_path(work.data());

  framework::ScriptedUserInterface ui;
  ui.OnMessage([](const framework::ShownMessage& message) { std::printf("message box: %s\n", message.text.c_str()); });
  pcsc::SystemPcsc pcsc;
  bool saved = true;
  {
    quillon::CQuillonDlg main(pcsc, nullptr, ui);
    main.StartModeless();
    Settle();

    driver::Choose(main, main_ids::kCardTypeList, kAt88sc102Index);
    Settle();
    std::printf("AT88SC102 ATR: %s\n", main.GetItemText(main_ids::kAtrText).c_str());
    quillon::WhenDialogOpens(
        dialogs::at88sc102::kTemplateId, [&](framework::Dialog& d) { WalkAt88sc102(d, folder, saved); },
        [] { Fail("the AT88SC102 dialog did not open"); });
    driver::Click(main, main_ids::kAt88sc102Button);

    driver::Choose(main, main_ids::kCardTypeList, kSle6636Index);
    Settle();
    std::printf("SLE6636 ATR: %s\n", main.GetItemText(main_ids::kAtrText).c_str());
    quillon::WhenDialogOpens(
        dialogs::sle6636::kTemplateId, [&](framework::Dialog& d) { WalkSle6636(d, folder, saved); },
        [] { Fail("the SLE6636 dialog did not open"); });
    driver::Click(main, main_ids::kSle6636Button);

    main.EndDialog(framework::kIdCancel);
    QCoreApplication::processEvents();
  }
  std::error_code ignored;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
  std::filesystem::remove_all(work.data(), ignored);
  std::fflush(stdout);
  return saved ? EXIT_SUCCESS : EXIT_FAILURE;
}
