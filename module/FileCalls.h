#pragma once
// The POSIX file calls the module library makes, on Windows through WindowsFileCalls.h.
// Every open of a file adds kByteForByte: Windows' C run-time opens in text mode unless
// told otherwise, writing \r\n for each \n and reading \r\n back as \n, so a recording
// written there could not be appended to (its header no longer matches byte for byte).
#ifdef _WIN32
#include "module/WindowsFileCalls.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tq70::module {

#ifdef _WIN32
inline constexpr int kByteForByte = O_BINARY;
#else
inline constexpr int kByteForByte = 0;
#endif

}  // namespace tq70::module
