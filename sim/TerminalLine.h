#pragma once
// Reads and sets the line settings of a terminal through termios2, so that rates outside
// the classic B-constants (43000, 56000) work as well as the standard ones.
#include <optional>
#include <string>

#include "LineSettings.h"

namespace tq70::sim {

// The settings of the terminal behind fd. On a pseudo-terminal master this is what the
// program on the slave side set. The pty driver forces CS8 and clears PARENB, so parity
// is taken from what survives: CMSPAR means mark or space, PARODD means odd; otherwise
// PARENB or INPCK (input parity checking, which serial libraries such as libmodbus set
// together with parity) means even.
std::optional<LineParams> ReadLineParams(int fd);

// Puts fd into raw 8-bit mode (no echo, no translation, no flow control, receiver on,
// modem lines ignored) at the given rate, parity and stop bits. Empty on success,
// otherwise the reason.
std::string ApplyRawLine(int fd, const LineParams& line);

}  // namespace tq70::sim
