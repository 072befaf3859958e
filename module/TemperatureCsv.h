#pragma once
// The eight temperatures as CSV rows, the format of every temperature recording: UTF-8
// with a byte-order mark (spreadsheets then read the non-ASCII text), a header row, then
// one row per poll:
//   time,CH1 (°C),...,CH8 (°C),status
//   2026-12-13T23:41:07+01:00,25.3,,24.9,...,fault CH2
// The time is local with its UTC offset; degrees have one decimal and a '.' whatever the
// locale; a sensor fault or a missed poll leaves the cell empty; the status is "ok",
// "fault CH2 CH6" or "no reply". Each row is flushed as it is written.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace tq70::module {

using TemperatureRow = std::array<std::int16_t, 8>;  // register values: tenths, FaultValue for a fault

class TemperatureCsv {
 public:
  // Writes the byte-order mark and the header row at once.
  explicit TemperatureCsv(std::ostream& out);

  // One poll: its time and the eight registers, or nothing when the module did not
  // answer. False when the stream failed.
  bool Write(std::chrono::system_clock::time_point when, const std::optional<TemperatureRow>& temps);

  static constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";
  static std::string HeaderLine();  // without the line end
  static std::string RowLine(std::chrono::system_clock::time_point when, const std::optional<TemperatureRow>& temps);
  // "2026-12-13T23:41:07+01:00": local time in whole seconds and the offset in force then.
  static std::string LocalTime(std::chrono::system_clock::time_point when);

 private:
  std::ostream& out_;
};

}  // namespace tq70::module
