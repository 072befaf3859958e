#include "console/splash/Main.h"

#include <QApplication>
#include <memory>
#include <utility>

#include "console/QtWindowTimer.h"
#include "console/splash/frmSplash.h"

namespace tq70 {

frmSplash* Main(std::function<void()> showMain) {
  // The program ends when its last window closes: the splash before the main window was
  // shown, or whichever of the two goes last.
  QApplication::setQuitOnLastWindowClosed(true);
  SplashTimerOn = true;
  auto* splash = new frmSplash(std::make_unique<QtWindowTimer>(), std::move(showMain));
  splash->show();
  return splash;
}

}  // namespace tq70
