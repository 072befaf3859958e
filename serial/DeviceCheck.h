#pragma once
// What can be known about a device path without opening it. Used before every open, so
// that neither listing nor opening ever touches a terminal that belongs to a session
// (opening one could change its mode and stop the program that uses it) or a device
// that is no terminal at all (opening /dev/watchdog, for one, has effects of its own).
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace tq70::device {

// 0 when the path may be opened as a serial port; otherwise why not: the stat(2) errno
// (ENOENT, ELOOP, ENAMETOOLONG, ENOTDIR, EACCES), EISDIR for a folder, ENOTTY for
// anything but a terminal device, kErrControllingTerminal (serial/OpenErrors.h) for a
// controlling terminal. A terminal device the kernel does not list (a pseudo-terminal)
// passes; the open then tells.
int CheckBeforeOpen(const std::string& path);

// /dev/tty, /dev/console, a virtual console, or the controlling terminal of any process
// this program can see (this program's own included).
bool IsControllingTerminal(dev_t rdev);

// The tty_nr field of a /proc/PID/stat line, or nothing when the line is malformed. The
// command name in parentheses may hold blanks and parentheses itself.
std::optional<unsigned long> TtyNrOfStatLine(std::string_view line);
// The device number tty_nr stands for (0 when the process has no terminal).
dev_t TtyNrToDevice(unsigned long ttyNr);

}  // namespace tq70::device
