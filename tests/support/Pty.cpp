/*
 * Opens a pseudo-terminal pair, keeps the master side non-blocking and exposes the slave through a
 * symlink in a fresh temporary folder. Write and Read loop on the master with short polls until
 * all bytes went, the count arrived or the deadline passed. The destructor removes the link before
 * the folder, since rmdir needs it empty.
 */
#include "tests/support/Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace tq70::test {

Pty::Pty() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return;
  char name[PATH_MAX] = {};
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
      ::ptsname_r(master_, name, sizeof name) != 0) {
    CloseMaster();
    return;
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  slave_ = name;
  char dirTemplate[] = "/tmp/tq70-pty-XXXXXX";
  // Without the folder no link is made: Ok() is false although the master stays open.
  if (::mkdtemp(dirTemplate) == nullptr) return;
  dir_ = dirTemplate;
  const std::string link = dir_ + "/ttyTQ70";
  if (::symlink(slave_.c_str(), link.c_str()) == 0) link_ = link;
}

Pty::~Pty() {
  CloseMaster();
  if (!link_.empty()) ::unlink(link_.c_str());
  if (!dir_.empty()) ::rmdir(dir_.c_str());
}

void Pty::CloseMaster() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

bool Pty::Write(const ByteArray& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return false;
    } else {
      // A zero-length write or a retryable error waits up to 100 ms for room, then tries again.
      pollfd pfd{master_, POLLOUT, 0};
      ::poll(&pfd, 1, 100);
    }
  }
  return true;
}

ByteArray Pty::Read(std::size_t count, std::chrono::milliseconds deadline) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + deadline;
  ByteArray got;
  std::uint8_t buf[4096];
  while (got.size() < count && Clock::now() < end) {
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      got.insert(got.end(), buf, buf + n);
      continue;
    }
    // Nothing yet (EAGAIN), or no slave open at the moment (EIO): look again shortly.
    pollfd pfd{master_, POLLIN, 0};
    // A hung-up master polls ready at once, so this extra 5 ms pause keeps the loop from spinning.
    if (::poll(&pfd, 1, 10) > 0 && (pfd.revents & POLLHUP) != 0) ::poll(nullptr, 0, 5);
  }
  return got;
}

}  // namespace tq70::test
