// The console suites run the real widgets offscreen.
#include <gtest/gtest.h>

#include <QApplication>

#include "console/QtPlatform.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  tq70::InstallSongFace();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
