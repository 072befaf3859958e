#include "serial/DeviceCheck.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <memory>

#include "serial/OpenErrors.h"

namespace tq70::device {
namespace {

constexpr unsigned kVirtualConsoleMajor = 4;
constexpr unsigned kFirstSerialMinor = 64;  // major 4 below this: tty0..tty63
constexpr unsigned kTtyAuxMajor = 5;        // 5:0 /dev/tty, 5:1 /dev/console

// Reads a small /proc or /sys file whole; empty when it cannot.
std::string ReadSmallFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[1024];
  std::string text;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0 && text.size() < 8192) {
      text.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(fd);
  return text;
}

bool StatLineNamesDevice(const std::string& line, dev_t rdev) {
  const auto nr = TtyNrOfStatLine(line);
  return nr && *nr != 0 && TtyNrToDevice(*nr) == rdev;
}

// Whether the kernel lists the character device under a class other than tty. Devices
// it does not list at all (pseudo-terminals) are not refused here.
bool ListedAsOtherThanTty(dev_t rdev) {
  char link[PATH_MAX];
  const std::string path = "/sys/dev/char/" + std::to_string(major(rdev)) + ":" +
                           std::to_string(minor(rdev)) + "/subsystem";
  const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
  if (n <= 0) return false;
  const std::string_view target(link, static_cast<std::size_t>(n));
  return !target.ends_with("/tty");
}

}  // namespace

std::optional<unsigned long> TtyNrOfStatLine(std::string_view line) {
  // pid (comm) state ppid pgrp session tty_nr ...
  const auto close = line.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(close + 1);
  for (int field = 3; field <= 7; ++field) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const auto end = std::min(rest.find(' '), rest.size());
    const std::string_view word = rest.substr(0, end);
    if (word.empty()) return std::nullopt;
    if (field == 7) {
      long value = 0;
      auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
      if (ec != std::errc{} || ptr != word.data() + word.size() || value < 0) return std::nullopt;
      return static_cast<unsigned long>(value);
    }
    rest.remove_prefix(end);
  }
  return std::nullopt;
}

dev_t TtyNrToDevice(unsigned long ttyNr) {
  // As the kernel packs it: minor in bits 0-7 and 20-31, major in bits 8-19.
  const unsigned maj = (ttyNr >> 8) & 0xfffu;
  const unsigned min = (ttyNr & 0xffu) | ((ttyNr >> 12) & 0xfff00u);
  return makedev(maj, min);
}

bool IsControllingTerminal(dev_t rdev) {
  const unsigned maj = major(rdev);
  const unsigned min = minor(rdev);
  if (maj == kTtyAuxMajor && (min == 0 || min == 1)) return true;
  if (maj == kVirtualConsoleMajor && min < kFirstSerialMinor) return true;
  if (StatLineNamesDevice(ReadSmallFile("/proc/self/stat"), rdev)) return true;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return false;
  while (const dirent* entry = ::readdir(proc.get())) {
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
    const std::string stat = "/proc/" + std::string(entry->d_name) + "/stat";
    if (StatLineNamesDevice(ReadSmallFile(stat), rdev)) return true;
  }
  return false;
}

// A container may bind another terminal at /dev/console: the name counts as well.
bool NamesConsole(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return false;
  const std::string_view name(resolved);
  return name == "/dev/tty" || name == "/dev/console";
}

int CheckBeforeOpen(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISCHR(st.st_mode) || ListedAsOtherThanTty(st.st_rdev)) return ENOTTY;
  if (NamesConsole(path) || IsControllingTerminal(st.st_rdev)) return kErrControllingTerminal;
  return 0;
}

}  // namespace tq70::device
