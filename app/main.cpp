// Quillon: the bench tool's dialog application.
#include <QApplication>

#include "app/app_texts.h"
#include "app/quillon_app.h"
#include "framework/qt_user_interface.h"
#include "pcsc/pcsc_api.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(quillon::texts::kApplicationName);
  pcsc::SystemPcsc pcsc;
  framework::QtUserInterface ui;
  quillon::CQuillonApp app(pcsc, ui);
  // Runs the main dialog modally until it closes; the false result is ignored and the process
  // exits with 0.
  app.InitInstance();
  return 0;
}
