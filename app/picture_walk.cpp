/*
 * Shared helpers for the offscreen picture walks. StartWalk names the application, arms a
 * process-wide time limit that ends in Fail and creates the output folder. Settle spins a short
 * local event loop, SavePicture renders a widget to PNG and prints its path, and Fail ends the
 * process at once.
 */
#include "app/picture_walk.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/app_texts.h"
#include "framework/render.h"

namespace quillon::picture_walk {

namespace {

constexpr int kSettleMs = 400;
constexpr int kWalkLimitMs = 60000;
constexpr int kExitGivenUp = 2;

}  // namespace

QString StartWalk(int argc, char* argv[], const char* fallback) {
  QApplication::setApplicationName(texts::kApplicationName);
  // The timer only fires while some event loop runs, as in Settle or a modal dialog.
  QTimer::singleShot(kWalkLimitMs, [] { Fail("the walk did not finish in time"); });
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString::fromUtf8(fallback);
  QDir().mkpath(folder);
  return folder;
}

void Settle() {
  QEventLoop loop;
  // The local loop dispatches queued events for 400 ms, then returns.
  QTimer::singleShot(kSettleMs, &loop, &QEventLoop::quit);
  loop.exec();
}

bool SavePicture(QWidget& widget, const QString& folder, const char* name, const char* label) {
  const QString path = QDir(folder).filePath(name);
  if (!framework::RenderToPng(widget, path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s%s\n", label, qPrintable(path));
  return true;
}

void Fail(const char* what) {
  // _Exit skips flushing stdio buffers, so pending output is written first.
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", what);
  std::_Exit(kExitGivenUp);
}

}  // namespace quillon::picture_walk
