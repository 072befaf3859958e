#pragma once
// A TCP connection made within a time budget that covers name resolution too, so that
// opening a network port never holds the window for long. Numeric addresses are used
// as they are; a name is looked up by getaddrinfo on a helper thread that is left to
// finish on its own if the budget runs out (getaddrinfo cannot be interrupted).
#include <chrono>
#include <cstdint>
#include <string>

namespace tq70::net {

struct Connected {
  int fd = -1;     // a connected, non-blocking, close-on-exec socket, or -1
  int error = 0;   // why there is none: see below
};

// Errors: ECONNREFUSED nobody listens there; EHOSTUNREACH or ENETUNREACH no route;
// ETIMEDOUT the budget ran out (lookup or connection); EADDRNOTAVAIL the name was not
// found (or could not be looked up); others as connect(2) gives them.
Connected ConnectWithin(const std::string& host, std::uint16_t port, std::chrono::milliseconds budget);

}  // namespace tq70::net
