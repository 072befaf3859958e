#pragma once
// Loopback TCP helpers for the network port tests: free ports, and listeners that
// accept, never accept, or are full. Everything binds to 127.0.0.1 only.
#include <cstdint>

namespace tq70::test {

// A port on 127.0.0.1 that nothing listens on at the moment of the call.
std::uint16_t FreeLoopbackPort();

// True once something listens on 127.0.0.1:port (read from /proc/net/tcp, so that
// looking does not open a connection the server would serve).
bool Listening(std::uint16_t port);

class Listener {
 public:
  explicit Listener(int backlog = 8);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  bool Ok() const { return fd_ >= 0; }
  std::uint16_t Port() const { return port_; }
  // The next connection the kernel completed (waits up to 5 s); -1 when none.
  int Accept();
  // Connects once from here without anyone accepting: with backlog 0 the queue is then
  // full and further connection attempts get no answer at all.
  bool FillQueue();

 private:
  int fd_ = -1;
  int filler_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace tq70::test
