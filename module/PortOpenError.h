#pragma once
// Why a serial port could not be opened, in words for the person at the terminal. The one
// place that turns the serial library's open errno into text for tq70ctl.
#include <string>

namespace tq70::module {

// "busy: another program holds it" and the like; the dialout hint for EACCES/EPERM.
std::string ExplainOpenError(int err);

}  // namespace tq70::module
