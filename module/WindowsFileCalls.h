#pragma once
// The few POSIX file calls the module library makes that MinGW lacks, on Windows terms.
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

// rename() that replaces an existing target, as POSIX rename does.
inline int RenameOver(const char* from, const char* to) {
  if (::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  errno = ::GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return -1;
}
