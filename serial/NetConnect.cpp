/*
 * Resolves a host and connects to each of its addresses in turn, all against one steady-clock
 * deadline fixed at entry. Resolve first tries the host as a numeric address, which needs no
 * lookup. Only when that fails does ResolveName start a detached getaddrinfo thread and wait on a
 * condition variable until the deadline. ConnectOne opens a socket, starts the connection and
 * polls for writability within the time left. ConnectWithin returns the first address that
 * connects, or the error of the last one tried.
 */
#include "serial/NetConnect.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "serial/Sockets.h"

namespace tq70::net {
namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  // The remaining time is rounded up, so 0.2 ms left still gives 1, and 0 means the deadline has
  // truly passed. The 2^30 cap keeps a huge budget within int.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

struct AddrInfoFree {
  void operator()(addrinfo* a) const {
    if (a != nullptr) ::freeaddrinfo(a);
  }
};
using AddrList = std::unique_ptr<addrinfo, AddrInfoFree>;

addrinfo Hints(int extraFlags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV fits because the service is always the port number written in decimal.
  hints.ai_flags = AI_NUMERICSERV | extraFlags;
  return hints;
}

// The lookup shared between the caller and the helper thread; whoever is last frees it.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int rc = 0;
  AddrList result;
};

int ResolveName(const std::string& host, const std::string& service, Clock::time_point deadline,
                AddrList& out) {
  // Shared ownership lets the thread store its result after the caller has timed out and returned.
  // Whichever owner finishes last frees the Lookup and the address list it holds.
  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, host, service] {
      const addrinfo hints = Hints(AI_ADDRCONFIG);
      addrinfo* found = nullptr;
      const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
      std::lock_guard lock(lookup->mutex);
      lookup->rc = rc;
      lookup->result.reset(found);
      lookup->finished = true;
      lookup->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return EAGAIN;  // no thread to be had: say so rather than block
  }
  std::unique_lock lock(lookup->mutex);
  // With a predicate, wait_until ignores spurious wake-ups and returns false only when the
  // deadline passes before finished is set.
  if (!lookup->done.wait_until(lock, deadline, [&] { return lookup->finished; })) return ETIMEDOUT;
  if (lookup->rc != 0) return EADDRNOTAVAIL;  // not found, or no resolver to ask
  out = std::move(lookup->result);
  return 0;
}

int Resolve(const std::string& host, std::uint16_t port, Clock::time_point deadline, AddrList& out) {
  const std::string service = std::to_string(port);
  const addrinfo hints = Hints(AI_NUMERICHOST);
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) == 0) {
    out.reset(found);
    return 0;
  }
  return ResolveName(host, service, deadline, out);
}

int PollOnce(PollFd& pfd, int timeoutMs) {
  for (;;) {
    const int r = PollSocket(pfd, timeoutMs);
    if (r >= 0 || errno != EINTR) return r;
  }
}

// One address: the socket once connected, or the reason it did not connect.
Connected ConnectOne(const addrinfo& a, Clock::time_point deadline) {
  const int fd = OpenSocket(a.ai_family, a.ai_socktype, a.ai_protocol);
  if (fd < 0) return {-1, errno};
  auto fail = [fd](int err) {
    CloseSocket(fd);
    return Connected{-1, err};
  };
  if (ConnectSocket(fd, a.ai_addr, static_cast<SocketLength>(a.ai_addrlen)) != 0) {
    // EINPROGRESS is the usual answer of a non-blocking connect, and after EINTR the attempt also
    // goes on, so both are waited for.
    if (errno != EINPROGRESS && errno != EINTR) return fail(errno);
    PollFd pfd{};
    pfd.fd = static_cast<decltype(pfd.fd)>(fd);
    pfd.events = POLLOUT;
    const int r = PollOnce(pfd, RemainingMs(deadline));
    if (r < 0) return fail(errno);
    if (r == 0) return fail(ETIMEDOUT);
    int err = 0;
    // A writable socket only says that the attempt ended; the pending error tells whether it
    // failed.
    if (PendingError(fd, err) != 0) return fail(errno);
    if (err != 0) return fail(err);
  }
  // Modbus frames are small and waited for: no batching of small writes.
  SetNoDelay(fd);
  return {fd, 0};
}

}  // namespace

Connected ConnectWithin(const std::string& host, std::uint16_t port, std::chrono::milliseconds budget) {
  const auto deadline = Clock::now() + budget;
  AddrList addresses;
  if (const int err = Resolve(host, port, deadline, addresses)) return {-1, err};
  // This stays EADDRNOTAVAIL only when the resolver gave an empty list.
  Connected last{-1, EADDRNOTAVAIL};
  // Each address in the order the resolver gives, while the budget lasts.
  for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
    // An address that times out uses up the rest of the budget, so the later addresses are never
    // tried.
    if (RemainingMs(deadline) == 0) return {-1, ETIMEDOUT};
    last = ConnectOne(*a, deadline);
    if (last.fd >= 0) return last;
  }
  return last;
}

}  // namespace tq70::net
