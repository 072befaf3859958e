/*
 * Opens the serial line the simulator serves and sets it raw to the module's line parameters. The
 * line is either a new pseudo-terminal published through a symbolic link or an existing device.
 * The object owns the descriptors and the link and releases them when destroyed. For a
 * pseudo-terminal, PeerParams reads back the settings the other end chose, while Follow changes
 * the settings of a real device only.
 */
#include "SerialLine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "TerminalLine.h"

namespace tq70::sim {
namespace {

std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string LinkTarget(const std::string& path) {
  char target[PATH_MAX];
  // One byte of the buffer is held back, and the result uses n because readlink adds no
  // terminator. A failed read, such as no link at that path, gives an empty target.
  const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  return n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n));
}

// Points `linkPath` at `target`; replaces an existing symbolic link in one step.
std::string MakeLink(const std::string& linkPath, const std::string& target) {
  struct stat info {};
  // An existing file or device at linkPath is never overwritten; a missing path or an old symbolic
  // link passes this check.
  if (lstat(linkPath.c_str(), &info) == 0 && !S_ISLNK(info.st_mode))
    return "refusing to replace " + linkPath + ": it exists and is not a symbolic link";
  // The link is first made under a per-process name beside linkPath and then renamed over it,
  // since rename replaces the old link in one step. A leftover temporary with the same name is
  // removed first.
  const std::string temporary = linkPath + ".tq70-sim-" + std::to_string(getpid());
  unlink(temporary.c_str());
  if (symlink(target.c_str(), temporary.c_str()) != 0) return Reason("cannot create link " + temporary);
  if (rename(temporary.c_str(), linkPath.c_str()) != 0) {
    const std::string error = Reason("cannot create link " + linkPath);
    unlink(temporary.c_str());
    return error;
  }
  return {};
}

}  // namespace

std::unique_ptr<SerialLine> SerialLine::CreatePty(const std::string& linkPath, const LineParams& line,
                                                  std::string& error) {
  std::unique_ptr<SerialLine> pty(new SerialLine);
  // fd_ is the master side. The slave opened below stays open in slaveFd_ for the object's
  // lifetime, and its terminal settings carry the line parameters.
  pty->fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty->fd_ < 0 || grantpt(pty->fd_) != 0 || unlockpt(pty->fd_) != 0) {
    error = Reason("cannot create a pseudo-terminal");
    return nullptr;
  }
  char slave[PATH_MAX];
  if (ptsname_r(pty->fd_, slave, sizeof slave) != 0) {
    error = Reason("cannot name the pseudo-terminal");
    return nullptr;
  }
  pty->path_ = slave;
  pty->slaveFd_ = open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty->slaveFd_ < 0) {
    error = Reason("cannot open " + pty->path_);
    return nullptr;
  }
  // Raw from the start: a program that opens the link without setting it up must not
  // get echo or newline translation.
  if (error = ApplyRawLine(pty->slaveFd_, line); !error.empty()) return nullptr;
  // Only the master is made non-blocking; the server's read loops stop on EAGAIN instead of
  // waiting.
  if (fcntl(pty->fd_, F_SETFL, fcntl(pty->fd_, F_GETFL) | O_NONBLOCK) != 0) {
    error = Reason("cannot make the pseudo-terminal non-blocking");
    return nullptr;
  }
  if (error = MakeLink(linkPath, pty->path_); !error.empty()) return nullptr;
  pty->linkPath_ = linkPath;
  return pty;
}

std::unique_ptr<SerialLine> SerialLine::OpenDevice(const std::string& path, const LineParams& line,
                                                   std::string& error) {
  std::unique_ptr<SerialLine> device(new SerialLine);
  device->path_ = path;
  device->fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (device->fd_ < 0) {
    error = Reason("cannot open " + path);
    return nullptr;
  }
  if (error = ApplyRawLine(device->fd_, line); !error.empty()) return nullptr;
  return device;
}

SerialLine::~SerialLine() {
  // Another instance may have taken the link over since; leave it alone then.
  if (!linkPath_.empty() && LinkTarget(linkPath_) == path_) unlink(linkPath_.c_str());
  // The link is removed before the descriptors are closed.
  if (slaveFd_ >= 0) close(slaveFd_);
  if (fd_ >= 0) close(fd_);
}

std::optional<LineParams> SerialLine::PeerParams() const {
  if (!IsPty()) return std::nullopt;
  // On a pseudo-terminal, the program at the other end sets the terminal settings, and reading
  // them through fd_ shows the settings a request was sent at.
  return ReadLineParams(fd_);
}

std::string SerialLine::Follow(const LineParams& line) {
  // A pseudo-terminal is left as its peer set it, and only a real device is switched to the new
  // parameters; an empty string means success.
  return IsPty() ? std::string() : ApplyRawLine(fd_, line);
}

std::string SerialLine::Name() const { return linkPath_.empty() ? path_ : linkPath_ + " -> " + path_; }

}  // namespace tq70::sim
