#pragma once
// Start-up: switch the splash timer on and show the splash without waiting for it. The
// splash shows the main window (through showMain) at its 15th tick.
#include <functional>

namespace tq70 {

class frmSplash;

// Returns the splash shown; it deletes itself when it closes. Needs a QApplication.
frmSplash* Main(std::function<void()> showMain);

}  // namespace tq70
