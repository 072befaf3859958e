#pragma once
// The few socket calls the network ports make, the same on POSIX and on Winsock: each
// returns what the POSIX call returns and leaves a failure's reason in errno as an errno
// value (EAGAIN for "would block", EINPROGRESS for a connection under way), so NetConnect
// and NetPort keep one text for both systems. Sockets are non-blocking from the start.
#include <cerrno>
#include <cstddef>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tq70::net {

#ifdef _WIN32
using SocketLength = int;
using PollFd = WSAPOLLFD;
#else
using SocketLength = socklen_t;
using PollFd = pollfd;
#endif

// A non-blocking stream socket, or -1.
int OpenSocket(int family, int type, int protocol);
int CloseSocket(int fd);
int ConnectSocket(int fd, const sockaddr* address, SocketLength length);
// The pending error of a connection under way (SO_ERROR) as an errno value, or -1.
int PendingError(int fd, int& err);
void SetNoDelay(int fd);
long ReceiveSome(int fd, void* buf, std::size_t len);
long SendSome(int fd, const void* buf, std::size_t len);
int PollSocket(PollFd& pfd, int timeoutMs);

}  // namespace tq70::net
