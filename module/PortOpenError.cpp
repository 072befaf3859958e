/*
 * Maps an errno from opening a serial port to a short reason for the operator, each beginning with
 * its category and, where one applies, a likely remedy.
 */
#include "module/PortOpenError.h"

#include <cerrno>
#include <cstring>

namespace tq70::module {

std::string ExplainOpenError(int err) {
  switch (err) {
    case ENOENT:
      return "missing: there is no such device (is the adapter plugged in?)";
    case ENODEV:
      return "missing: this COM number has no device path (map it in [Ports] or give a path)";
    case ENXIO:
      return "missing: the device does not answer (adapter unplugged?)";
    case EBUSY:
      return "busy: another program (or another tq70ctl, or the console) holds it";
    case EACCES:
    case EPERM:
      return "not permitted: add yourself to the dialout group (sudo usermod -aG dialout $USER), then log in again";
    case ENOTTY:
      return "not a serial port: the path is no terminal device";
    case EINVAL:
      return "the port refuses these line settings";
    default:
      // Any other errno falls back to the C library's own message for it.
      return std::strerror(err);
  }
}

}  // namespace tq70::module
