/*
 * Finds and checks loopback TCP ports and runs small listeners on them. Ports come from binding
 * port 0 and asking the kernel which port it gave; Listening scans /proc/net/tcp instead, so
 * checking never connects. A Listener owns its listening socket and, once FillQueue ran, one
 * connected socket that nobody accepts; the destructor closes both.
 */
#include "tests/support/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace tq70::test {
namespace {

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

std::uint16_t BoundPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

}  // namespace

// The kernel picks the port on a bind to port 0; the socket is closed again, so the port is free
// only as of this call. 0 on any failure.
std::uint16_t FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a = Loopback(0);
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) port = BoundPort(fd);
  ::close(fd);
  return port;
}

bool Listening(std::uint16_t port) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  char wanted[32];
  // The local column as the file writes it, with the port in four upper-case hex digits: port 5020
  // gives 0100007F:139C.
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == wanted && state == "0A") return true;  // 0A: LISTEN
  }
  return false;
}

Listener::Listener(int backlog) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // On any failure fd_ ends as -1, so Ok() is false and Port() stays 0.
  if (fd_ < 0) return;
  sockaddr_in a = Loopback(0);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, backlog) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  port_ = BoundPort(fd_);
}

Listener::~Listener() {
  if (filler_ >= 0) ::close(filler_);
  if (fd_ >= 0) ::close(fd_);
}

int Listener::Accept() {
  pollfd pfd{fd_, POLLIN, 0};
  if (::poll(&pfd, 1, 5000) <= 0) return -1;
  return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

bool Listener::FillQueue() {
  filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(port_);
  return filler_ >= 0 && ::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

}  // namespace tq70::test
