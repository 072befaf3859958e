#include "module/TextFile.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/SystemErrors.h"

namespace tq70::module {

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit, std::string& why,
                                         Language language) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = SystemErrorText(errno, language);
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > limit) {
      why = language == Language::Chinese ? "大于 " + std::to_string(limit) + " 字节"
                                          : "larger than " + std::to_string(limit) + " bytes";
      return std::nullopt;
    }
  }
  if (in.bad()) {
    why = SystemErrorText(errno, language);
    return std::nullopt;
  }
  return text;
}

bool ReplaceFile(const std::string& path, const std::string& text, std::string& why, Language language) {
  const std::string temp = path + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      why = SystemErrorText(errno, language);
      return false;
    }
    out << text;
    if (!out.flush()) {
      why = SystemErrorText(errno, language);
      out.close();
      std::remove(temp.c_str());
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    why = SystemErrorText(ec.value(), language);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace tq70::module
