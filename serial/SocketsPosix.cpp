/*
 * Gives thin POSIX wrappers. Sockets are made non-blocking and close-on-exec when they are
 * created, and each call leaves errno as the system set it.
 */
#include "serial/Sockets.h"

namespace tq70::net {

int OpenSocket(int family, int type, int protocol) {
  return ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
}

int CloseSocket(int fd) { return ::close(fd); }

int ConnectSocket(int fd, const sockaddr* address, SocketLength length) { return ::connect(fd, address, length); }

int PendingError(int fd, int& err) {
  socklen_t len = sizeof err;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
}

void SetNoDelay(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

long ReceiveSome(int fd, void* buf, std::size_t len) { return ::recv(fd, buf, len, MSG_DONTWAIT); }

// MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
long SendSome(int fd, const void* buf, std::size_t len) { return ::send(fd, buf, len, MSG_NOSIGNAL | MSG_DONTWAIT); }

int PollSocket(PollFd& pfd, int timeoutMs) { return ::poll(&pfd, 1, timeoutMs); }

}  // namespace tq70::net
