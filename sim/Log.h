#pragma once
// Time-stamped lines on standard error: notes always, frames and details with --verbose.
#include <cstdint>
#include <span>
#include <string>

namespace tq70::sim {

// "01 03 00 28 00 08 C4 04"
std::string Hex(std::span<const std::uint8_t> bytes);

class Log {
 public:
  explicit Log(bool verbose) : verbose_(verbose) {}
  bool Verbose() const { return verbose_; }
  void Note(const std::string& text) const;                                      // always
  void Detail(const std::string& text) const;                                    // --verbose only
  void Frame(const char* direction, std::span<const std::uint8_t> bytes) const;  // --verbose only

 private:
  bool verbose_;
};

}  // namespace tq70::sim
