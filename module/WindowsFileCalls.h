#pragma once
// The few POSIX file calls the module library makes that MinGW lacks, on Windows terms,
// and the calls that name a file, through the wide-character API (module/FileCalls.h).
// Files are binary (cmake/Windows.cmake); descriptors are not inherited by default there.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <windows.h>
#undef ReplaceFile  // windows.h's macro for ReplaceFileA would rename module::ReplaceFile

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include "core/WideText.h"

#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif

inline int fchmod(int /*fd*/, mode_t /*mode*/) { return 0; }  // Windows files have no such modes
inline int fsync(int fd) { return ::_commit(fd); }
inline int fdatasync(int fd) { return ::_commit(fd); }

inline ssize_t pread(int fd, void* buf, size_t n, off_t at) {
  if (::lseek(fd, at, SEEK_SET) < 0) return -1;
  return ::read(fd, buf, static_cast<unsigned>(n));
}

namespace tq70::module {

// A name that is no UTF-8 names no file.
inline bool WidePath(const std::string& path, std::wstring& wide) {
  wide = Widen(path);
  if (wide.empty()) errno = ENOENT;
  return !wide.empty();
}

inline int OpenPath(const std::string& path, int flags, int mode = 0) {
  std::wstring wide;
  if (!WidePath(path, wide)) return -1;
  return ::_wopen(wide.c_str(), flags, (mode & 0222) != 0 ? _S_IREAD | _S_IWRITE : _S_IREAD);
}

inline int StatPath(const std::string& path, struct stat& st) {
  std::wstring wide;
  struct _stat64 found {};
  if (!WidePath(path, wide) || ::_wstat64(wide.c_str(), &found) != 0) return -1;
  st = {};
  st.st_dev = found.st_dev;
  st.st_ino = found.st_ino;
  st.st_mode = found.st_mode;
  st.st_nlink = found.st_nlink;
  st.st_size = static_cast<off_t>(found.st_size);
  return 0;
}

inline int RemovePath(const std::string& path) {
  std::wstring wide;
  return WidePath(path, wide) ? ::_wunlink(wide.c_str()) : -1;
}

// Replaces an existing target, as POSIX rename does.
inline int RenamePath(const std::string& from, const std::string& to) {
  std::wstring wideFrom, wideTo;
  if (!WidePath(from, wideFrom) || !WidePath(to, wideTo)) return -1;
  if (::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  errno = ::GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return -1;
}

// mkstemp: the six X at the end become a name no file has yet, made exclusively.
inline int MakeTempFile(std::string& pattern) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  if (pattern.size() < 6 || pattern.compare(pattern.size() - 6, 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = pattern;
    for (std::size_t i = name.size() - 6; i < name.size(); ++i) name[i] = kLetters[random() % (sizeof kLetters - 1)];
    const int fd = OpenPath(name, O_RDWR | O_CREAT | O_EXCL | O_BINARY, 0600);
    if (fd >= 0) {
      pattern = name;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace tq70::module
