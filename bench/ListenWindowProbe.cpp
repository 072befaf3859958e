// The 线路监听 window listening, for the documentation's screenshot (Xvfb and import):
//   tq70_bench_listen_window SIM_LINK SECONDS SETTINGS_INI
// Puts a tap on the simulated module's line, prints "master=PATH" (where a master such as
// mbpoll polls), opens the tap's listening side as COM1 in the main window, starts the
// 线路监听 window and keeps both shown for SECONDS.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QThread>
#include <cstdio>
#include <string>

#include "console/QtPlatform.h"
#include "console/frmMain.h"
#include "console/listen/ListenWindow.h"
#include "serial/PosixSio.h"
#include "tests/support/TapRelay.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tq70_bench_listen_window SIM_LINK SECONDS SETTINGS_INI\n");
    return 2;
  }
  QApplication app(argc, argv);
  tq70::InstallSongFace();
  tq70::test::TapRelay tap(argv[1], {});
  if (!tap.Ok()) return 1;
  std::printf("master=%s\n", tap.MasterPath().c_str());
  std::fflush(stdout);
  tq70::PosixSio sio;
  sio.Map().SetOverride(1, tap.ListenPath());
  sio.Map().SetUseDefaults(false);
  tq70::SteadyTickCounter ticks;
  tq70::QtSettingsStore settings(QString::fromLocal8Bit(argv[3]));
  tq70::QtMessageBox messages;
  tq70::frmMain w(tq70::QtConsolePlatform(sio, ticks, settings, messages));
  w.show();
  w.move(0, 0);
  w.List("ComboPort")->setCurrentIndex(w.List("ComboPort")->findText("COM1"));
  w.List("Combt")->setCurrentIndex(w.List("Combt")->findText("9600"));
  w.Click("cmdOpenPort");
  w.OpenListen();
  tq70::ListenWindow& l = *w.Listen();
  l.resize(975, 690);
  l.move(300, 330);
  l.Start();
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < std::stol(argv[2]) * 1000) {
    app.processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return l.Listening() ? 0 : 1;
}
