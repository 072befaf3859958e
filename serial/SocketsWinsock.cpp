// The socket calls on Winsock: its error codes become errno values.
#include "serial/Sockets.h"

#include <mutex>

namespace tq70::net {

namespace {

// Translates Winsock codes to errno values. Several fold together: WSAEHOSTDOWN becomes
// EHOSTUNREACH, WSAENOTCONN becomes ECONNRESET, and any code not listed becomes EIO.
int ErrnoOf(int wsa) {
  switch (wsa) {
    case WSAEWOULDBLOCK: return EAGAIN;
    case WSAEINPROGRESS: return EINPROGRESS;
    case WSAEINTR: return EINTR;
    case WSAECONNREFUSED: return ECONNREFUSED;
    case WSAECONNRESET: return ECONNRESET;
    case WSAECONNABORTED: return ECONNABORTED;
    case WSAETIMEDOUT: return ETIMEDOUT;
    case WSAEHOSTUNREACH: return EHOSTUNREACH;
    case WSAENETUNREACH: return ENETUNREACH;
    case WSAEHOSTDOWN: return EHOSTUNREACH;
    case WSAEADDRNOTAVAIL: return EADDRNOTAVAIL;
    case WSAEACCES: return EACCES;
    case WSAENOTCONN: return ECONNRESET;
    case WSAESHUTDOWN: return EPIPE;
    default: return EIO;
  }
}

// Sets errno from the last Winsock error and passes value through unchanged, so callers can write
// return Failed(-1).
template <typename T>
T Failed(T value) {
  errno = ErrnoOf(::WSAGetLastError());
  return value;
}

void StartWinsock() {
  static std::once_flag once;
  // WSAStartup must come before the first socket call; call_once runs it once per process, even
  // with several threads.
  std::call_once(once, [] {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
}

}  // namespace

int OpenSocket(int family, int type, int protocol) {
  StartWinsock();
  const SOCKET s = ::socket(family, type, protocol);
  if (s == INVALID_SOCKET) return Failed(-1);
  u_long on = 1;
  ::ioctlsocket(s, FIONBIO, &on);
  return static_cast<int>(s);  // socket handles fit in an int
}

int CloseSocket(int fd) { return ::closesocket(static_cast<SOCKET>(fd)); }

int ConnectSocket(int fd, const sockaddr* address, SocketLength length) {
  if (::connect(static_cast<SOCKET>(fd), address, length) == 0) return 0;
  const int err = ::WSAGetLastError();
  // A non-blocking connect still under way reports WSAEWOULDBLOCK on Winsock. It is rewritten to
  // EINPROGRESS, which is what POSIX callers expect.
  errno = err == WSAEWOULDBLOCK ? EINPROGRESS : ErrnoOf(err);
  return -1;
}

int PendingError(int fd, int& err) {
  int wsa = 0;
  int len = sizeof wsa;
  if (::getsockopt(static_cast<SOCKET>(fd), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&wsa), &len) != 0)
    return Failed(-1);
  // SO_ERROR holds a Winsock code; zero means no error and stays 0, anything else is translated.
  err = wsa == 0 ? 0 : ErrnoOf(wsa);
  return 0;
}

void SetNoDelay(int fd) {
  const BOOL on = TRUE;
  ::setsockopt(static_cast<SOCKET>(fd), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

long ReceiveSome(int fd, void* buf, std::size_t len) {
  // Winsock takes an int length, so len is narrowed.
  const int n = ::recv(static_cast<SOCKET>(fd), static_cast<char*>(buf), static_cast<int>(len), 0);
  return n == SOCKET_ERROR ? Failed(-1L) : n;
}

long SendSome(int fd, const void* buf, std::size_t len) {
  const int n = ::send(static_cast<SOCKET>(fd), static_cast<const char*>(buf), static_cast<int>(len), 0);
  return n == SOCKET_ERROR ? Failed(-1L) : n;
}

int PollSocket(PollFd& pfd, int timeoutMs) {
  const int r = ::WSAPoll(&pfd, 1, timeoutMs);
  return r == SOCKET_ERROR ? Failed(-1) : r;
}

}  // namespace tq70::net
