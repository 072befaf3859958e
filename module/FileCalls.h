#pragma once
// The POSIX file calls the module library makes, on Windows through WindowsFileCalls.h.
// Every open of a file adds kByteForByte: Windows' C run-time opens in text mode unless
// told otherwise, writing \r\n for each \n and reading \r\n back as \n, so a recording
// written there could not be appended to (its header no longer matches byte for byte).
//
// Files are named by UTF-8 paths (the command line's and the settings' text): OpenPath,
// StatPath, RemovePath, RenamePath (over an existing file, as POSIX rename does) and
// MakeTempFile (mkstemp: the pattern ends in XXXXXX, made a fresh name) return what their
// POSIX calls return, errno set. On Windows they go through the wide-character calls.
#include <string>

#ifdef _WIN32
#include "module/WindowsFileCalls.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>
#endif

namespace tq70::module {

#ifdef _WIN32
inline constexpr int kByteForByte = O_BINARY;
#else
inline constexpr int kByteForByte = 0;

inline int OpenPath(const std::string& path, int flags, int mode = 0) { return ::open(path.c_str(), flags, mode); }
inline int StatPath(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st); }
inline int RemovePath(const std::string& path) { return ::unlink(path.c_str()); }
inline int RenamePath(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()); }
inline int MakeTempFile(std::string& pattern) {
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd >= 0) pattern = name.data();
  return fd;
}
#endif

}  // namespace tq70::module
