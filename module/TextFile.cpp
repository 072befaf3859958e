#include "module/TextFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tq70::module {

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > limit) {
      why = "larger than " + std::to_string(limit) + " bytes";
      return std::nullopt;
    }
  }
  if (in.bad()) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  return text;
}

bool ReplaceFile(const std::string& path, const std::string& text, std::string& why) {
  const std::string temp = path + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      why = std::strerror(errno);
      return false;
    }
    out << text;
    if (!out.flush()) {
      why = std::strerror(errno);
      out.close();
      std::remove(temp.c_str());
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    why = ec.message();
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace tq70::module
