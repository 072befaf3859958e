// GoogleTest main for the suites that build windows: a QApplication (offscreen unless a
// platform is asked for, so that listing the tests needs no display) and the Song face
// mapped to an installed face, as the program does.
#include <gtest/gtest.h>

#include <QApplication>

#include "console/QtPlatform.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  tq70::InstallSongFace();
  return RUN_ALL_TESTS();
}
