// Renders the About box (template 100) and the main dialog's template (102)
// offscreen to PNG files: about-dialog.png and main-dialog-template.png in the
// folder given (docs/ for the pictures kept with the sources).
//
//   render_templates <folder>
#include <QApplication>
#include <QDir>
#include <cstdio>

#include "app/templates/about_template.h"
#include "app/templates/main_template.h"
#include "app/templates/quillon_icon.h"
#include "framework/dialog.h"
#include "framework/render.h"
#include "framework/scripted_user_interface.h"

namespace {

bool Render(const framework::DialogTemplate& dialogTemplate, const QDir& folder, const char* fileName) {
  framework::ScriptedUserInterface ui;
  framework::Dialog dialog(dialogTemplate, nullptr, ui);
  dialog.SetIcon(quillon::QuillonIcon());
  const QString path = folder.filePath(fileName);
  if (!framework::RenderToPng(dialog, path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.exists() && !QDir().mkpath(folder.path())) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  const bool about = Render(quillon::AboutTemplate(), folder, "about-dialog.png");
  const bool main = Render(quillon::MainTemplate(), folder, "main-dialog-template.png");
  return about && main ? 0 : 1;
}
