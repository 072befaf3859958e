// tq70-console: the splash, then the main window on the technician's serial ports.
#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <memory>

#include "console/CommandLine.h"
#include "console/QtPlatform.h"
#include "console/Texts.h"
#include "console/frmMain.h"
#include "console/splash/Main.h"
#include "serial/DeviceWatcher.h"
#include "serial/PosixSio.h"

// When the command line can be answered before any Qt object exists, its text goes to stdout and
// its status becomes the exit code, with no display needed.
int main(int argc, char* argv[]) {
  using namespace tq70;
  if (const auto answer = AnswerWithoutDisplay(argc, argv)) {
    std::fputs(answer->text.c_str(), stdout);
    return answer->status;
  }
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("tq70-console"));
  QCoreApplication::setApplicationName(QStringLiteral("tq70-console"));
  Q_INIT_RESOURCE(console);
  InstallQtChinese(app);
  InstallSongFace();

  QtSettingsStore settings;
  QStringList rejectedPorts;
  // Port entries that the stored map rejects are collected here and written to the main window's
  // monitor once that window exists.
  PosixSio sio(LoadPortMap(settings.Raw(), &rejectedPorts));
  SteadyTickCounter ticks;
  QtMessageBox messages;
  const ConsolePlatform platform = QtConsolePlatform(sio, ticks, settings, messages);
  DeviceWatcher devices(sio.Map());

  std::unique_ptr<frmMain> window;
  // The main window is built only when the splash calls showMain. It lives in main's scope, so it
  // outlives the lambda.
  auto showMain = [&] {
    window = std::make_unique<frmMain>(platform);
    window->WatchDevices(devices);
    window->show();
    for (const QString& entry : rejectedPorts) {
      window->AppendMonitor(texts::BadPortsEntry(entry));
    }
  };
  Main(showMain);
  return app.exec();
}
