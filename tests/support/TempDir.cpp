/*
 * Creates a unique temporary folder for each object and deletes it recursively on destruction;
 * Slurp reads a whole file.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tq70::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tq70-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the buffer must be writable.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tq70::test
