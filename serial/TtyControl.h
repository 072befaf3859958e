#pragma once
// The terminal controls the serial library needs on one open descriptor. They live in
// their own file because the kernel's termios2 (any rate, 7200 included) cannot be
// declared next to <termios.h>. Every call returns 0 or an errno value and retries
// when interrupted by a signal.
#include <cstdint>

#include "serial/SerialLine.h"

namespace tq70::tty {

// A freshly opened port: raw, 8-bit clean (no echo, no translation), reads that return
// at once, receiver on, modem status ignored, no flow control; rate and framing kept.
int OpenRaw(int fd);
// Raw as above with the given rate and framing; flow control is kept as it is.
int SetLine(int fd, const SerialLine& line);
// The output rate in force, in bits per second.
int ReadRate(int fd, std::uint32_t& rate);
// Hardware (RTS/CTS) flow control, XON/XOFF on output, XON/XOFF on input.
int SetFlowControl(int fd, bool rtsCts, bool xonOutput, bool xoffInput);

enum class ModemLine { Dtr, Rts };
int SetModemLine(int fd, ModemLine line, bool raised);

// Other openers are refused (TIOCEXCL) or let in again (TIOCNXCL).
int SetExclusive(int fd, bool exclusive);
// Whether some opener has set TIOCEXCL (TIOCGEXCL; root may open such a device anyway).
int IsExclusive(int fd, bool& exclusive);
// Bytes written but not yet sent.
int PendingOutput(int fd, int& count);
int DiscardInputAndOutput(int fd);
int DiscardOutput(int fd);

}  // namespace tq70::tty
