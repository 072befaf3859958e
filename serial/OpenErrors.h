#pragma once
// Why a port, or a [Ports] entry, cannot be opened or listed, in words a technician can
// act on, in the console's Chinese or tq70ctl's English (UTF-8). Shared by both.
#include <string>

#include "core/Language.h"

namespace tq70 {

// The port is a controlling terminal (/dev/tty, /dev/console, a virtual console, or the
// terminal of some running process): never opened, never listed. Just above the
// kernel's largest errno value (4095), so no system call can give it.
inline constexpr int kErrControllingTerminal = 4096;

// Codes the serial library gives besides those of open(2):
//   EADDRNOTAVAIL  the host name of a network port was not found
//   ECONNRESET     a network connection was lost
//   EPROTONOSUPPORT the server refused RFC 2217 port control
//   ENOTSUP        the server put other line settings in force than those asked
//   EPROTO         the server sent a Telnet subnegotiation too long or without end
//   EINVAL         a network port that is not tcp://HOST:PORT or rfc2217://HOST:PORT
// Every errno value gets a sentence; one without its own gets a general one with the number.
std::string ExplainOpenError(int err, Language language = Language::Chinese);

}  // namespace tq70
