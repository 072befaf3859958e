#pragma once
// The process runs as under LANG=LC_ALL=de_DE.UTF-8 (installed by install-deps.sh), where
// strerror() speaks German, for as long as the object lives.
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tq70::test {

class GermanSystem {
 public:
  GermanSystem() : saved_(std::setlocale(LC_ALL, nullptr)) {
    ::setenv("LANG", "de_DE.UTF-8", 1);
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    std::setlocale(LC_ALL, "");
  }
  ~GermanSystem() {
    ::unsetenv("LC_ALL");
    ::unsetenv("LANG");
    std::setlocale(LC_ALL, saved_.c_str());
  }
  GermanSystem(const GermanSystem&) = delete;
  GermanSystem& operator=(const GermanSystem&) = delete;

  // True when the C library's texts are German indeed.
  static bool Speaks() { return std::strcmp(std::strerror(ENOTDIR), "Ist kein Verzeichnis") == 0; }

 private:
  std::string saved_;
};

}  // namespace tq70::test
