// The demo's walk without a display: Quillon's real dialogs, offscreen, driven
// the way a user would drive them. It starts the main dialog, which selects
// the first reader; presses "Get Reader Info"; when a firmware file is given
// as the second argument, chooses "Write Firmware to RAM..." and picks that
// file in the file dialog; chooses "Asynchronous card"; opens "APDU"; sends
// "00 84 00 00 08"; saves pictures of what the user would see into the folder
// given as the first argument and prints the texts shown. With
// `--reader NAME` first, it chooses the first reader whose name starts with
// NAME, as a user would on a machine that serves several readers.
//
// Run it in the folder that holds VORELINK.INI, bound to the PC/SC library
// that serves the reader (the bridge, through LD_LIBRARY_PATH). Message boxes
// do not block: they are recorded and printed.
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app_texts.h"
#include "app/dialog_watch.h"
#include "app/quillon_dlg.h"
#include "app/templates/main_template.h"
#include "dialogs/asyn_card_dlg.h"
#include "framework/dialog_driver.h"
#include "framework/render.h"
#include "framework/scripted_user_interface.h"
#include "pcsc/pcsc_api.h"

namespace {

constexpr const char* kDemoApdu = "00 84 00 00 08";
constexpr int kAsynchronousCardIndex = 0;  // "Asynchronous card"
// The card monitor's first passes and the reset run on the connection; a
// moment lets them settle before the pictures are taken.
constexpr int kSettleMs = 400;
constexpr int kWalkLimitMs = 60000;

void Print(const char* label, const std::string& text) {
  std::printf("%-14s %s\n", label, text.c_str());
}

void Settle() {
  QEventLoop loop;
  QTimer::singleShot(kSettleMs, &loop, &QEventLoop::quit);
  loop.exec();
}

bool Save(QWidget& widget, const QString& folder, const char* name) {
  const QString path = QDir(folder).filePath(name);
  if (!framework::RenderToPng(widget, path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%-14s %s\n", "picture:", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(quillon::texts::kApplicationName);
  std::string readerPrefix;
  int first = 1;
  if (argc > 2 && std::string(argv[1]) == "--reader") {
    readerPrefix = argv[2];
    first = 3;
  }
  const QString folder = argc > first ? QString::fromLocal8Bit(argv[first]) : QStringLiteral("demo-out");
  const std::string firmwareFile = argc > first + 1 ? argv[first + 1] : "";
  QDir().mkpath(folder);
  // A walk that hangs is a failure, never a wait without end.
  QTimer::singleShot(kWalkLimitMs, [] {
    std::fprintf(stderr, "the walk did not finish in time\n");
    std::_Exit(2);
  });

  framework::ScriptedUserInterface ui;
  ui.OnMessage([](const framework::ShownMessage& message) { Print("message box:", message.text); });
  pcsc::SystemPcsc pcsc;
  namespace main_ids = quillon::main_ids;
  bool saved = true;
  std::string response;
  {
    quillon::CQuillonDlg main(pcsc, nullptr, ui);
    main.StartModeless();
    Settle();
    if (!readerPrefix.empty()) {
      const int count = main.ListCount(main_ids::kReaderList);
      int index = 0;
      while (index < count && main.ListText(main_ids::kReaderList, index).rfind(readerPrefix, 0) != 0) ++index;
      if (index == count) {
        std::fprintf(stderr, "no reader's name starts with %s\n", readerPrefix.c_str());
        return EXIT_FAILURE;
      }
      if (index != main.Selection(main_ids::kReaderList)) {
        framework::driver::Choose(main, main_ids::kReaderList, index);
        Settle();
      }
    }
    const int reader = main.Selection(main_ids::kReaderList);
    Print("caption:", main.Caption());
    Print("reader:", reader >= 0 ? main.ListText(main_ids::kReaderList, reader) : std::string("(none)"));
    Print("status line:", main.GetItemText(main_ids::kStatusLine));
    saved &= Save(main, folder, "1-main-dialog.png");

    framework::driver::Click(main, main_ids::kGetReaderInfo);
    Print("VID:", main.GetItemText(main_ids::kVendorId));
    Print("PID:", main.GetItemText(main_ids::kProductId));
    Print("serial number:", main.GetItemText(main_ids::kSerialNumber));
    saved &= Save(main, folder, "1-reader-info.png");

    if (!firmwareFile.empty()) {
      // The context-menu entry; the file dialog answers with the file given.
      ui.QueueOpenFile(firmwareFile);
      Print("firmware file:", firmwareFile);
      main.SysCommand(quillon::kSysCommandWriteFirmware);
    }

    framework::driver::Choose(main, main_ids::kCardTypeList, kAsynchronousCardIndex);
    Settle();
    Print("card type:", main.ListText(main_ids::kCardTypeList, main.Selection(main_ids::kCardTypeList)));
    Print("ATR:", main.GetItemText(main_ids::kAtrText));
    Print("protocol:", main.GetItemText(main_ids::kProtocolText));
    saved &= Save(main, folder, "2-asynchronous-card.png");

    quillon::WhenDialogOpens(
        dialogs::asyn_card::kTemplateId,
        [&](framework::Dialog& apdu) {
          framework::driver::Type(apdu, dialogs::asyn_card::kIdApduText, kDemoApdu);
          saved &= Save(apdu, folder, "3-apdu-dialog.png");
          Print("APDU sent:", kDemoApdu);
          framework::driver::Click(apdu, dialogs::asyn_card::kIdSendApdu);
          response = apdu.GetItemText(dialogs::asyn_card::kIdResponse);
          Print("response:", response);
          saved &= Save(apdu, folder, "4-apdu-response.png");
          framework::driver::Click(apdu, framework::kIdCancel);
        },
        [] {
          std::fprintf(stderr, "the APDU dialog did not open\n");
          std::_Exit(2);
        });
    framework::driver::Click(main, main_ids::kApduButton);
    main.EndDialog(framework::kIdCancel);
    QCoreApplication::processEvents();
  }
  std::fflush(stdout);
  return saved && !response.empty() ? EXIT_SUCCESS : EXIT_FAILURE;
}
