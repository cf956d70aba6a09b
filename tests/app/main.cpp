// The app tests run real widgets offscreen under one QApplication.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "app/app_texts.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  QApplication::setApplicationName(quillon::texts::kApplicationName);
  return RUN_ALL_TESTS();
}
