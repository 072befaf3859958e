#pragma once
// Where a path's last name begins: after its last separator, '/' and, on Windows, also
// '\' and a drive's ':' (C:\records\a.pdf, C:a.pdf). The one rule for every file the
// module library names beside another.
#include <cstddef>
#include <string_view>

namespace tq70::module {

inline std::size_t NameStart(std::string_view path) {
#ifdef _WIN32
  const std::size_t last = path.find_last_of("/\\:");
#else
  const std::size_t last = path.find_last_of('/');
#endif
  return last == std::string_view::npos ? 0 : last + 1;
}

}  // namespace tq70::module
