#pragma once
// A fresh folder under the system's temporary folder, removed with its contents, and the
// whole of a file as a test compares it.
#include <filesystem>
#include <string>

namespace tq70::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A file's bytes as they are; empty when it cannot be read.
std::string Slurp(const std::string& path);

}  // namespace tq70::test
