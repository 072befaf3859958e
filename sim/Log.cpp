/*
 * Log writes "HH:MM:SS.mmm tq70-sim: text" lines to standard error through Note, flushing after
 * each line; Detail and Frame pass through Note only when verbose.
 */
#include "Log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace tq70::sim {

// Two upper-case digits per byte separated by single spaces; no bytes give an empty string.
std::string Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

void Log::Note(const std::string& text) const {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Milliseconds of the same instant as `seconds`, taken from the epoch count modulo 1000.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  // localtime_r fills a local std::tm rather than a shared static one.
  localtime_r(&seconds, &local);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  std::fprintf(stderr, "%s.%03d tq70-sim: %s\n", stamp, static_cast<int>(millis), text.c_str());
  std::fflush(stderr);
}

void Log::Detail(const std::string& text) const {
  if (verbose_) Note(text);
}

void Log::Frame(const char* direction, std::span<const std::uint8_t> bytes) const {
  if (verbose_) Note(std::string(direction) + " " + Hex(bytes));
}

}  // namespace tq70::sim
