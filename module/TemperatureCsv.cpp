#include "module/TemperatureCsv.h"

#include <ctime>

#include "protocol/Codings.h"

namespace tq70::module {

TemperatureCsv::TemperatureCsv(std::ostream& out) : out_(out) {
  out_ << kByteOrderMark << HeaderLine() << '\n';
  out_.flush();
}

bool TemperatureCsv::Write(std::chrono::system_clock::time_point when, const std::optional<TemperatureRow>& temps) {
  out_ << RowLine(when, temps) << '\n';
  out_.flush();
  return out_.good();
}

std::string TemperatureCsv::HeaderLine() {
  std::string line = "time";
  for (int ch = 1; ch <= 8; ++ch) line += ",CH" + std::to_string(ch) + " (°C)";
  return line + ",status";
}

std::string TemperatureCsv::RowLine(std::chrono::system_clock::time_point when, const std::optional<TemperatureRow>& temps) {
  std::string line = LocalTime(when);
  std::string faults;
  for (std::size_t i = 0; i < 8; ++i) {
    line += ',';
    if (!temps) continue;
    if ((*temps)[i] == Module1::FaultValue) {
      faults += " CH" + std::to_string(i + 1);
      continue;
    }
    line += Module1::TenthsOneDecimal(static_cast<float>((*temps)[i]));
  }
  line += ',';
  line += !temps ? "no reply" : faults.empty() ? "ok" : "fault" + faults;
  return line;
}

std::string TemperatureCsv::LocalTime(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char text[64];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) return {};
  std::string s(text);  // offset as +0100: give it its colon
  if (s.size() >= 5) s.insert(s.size() - 2, ":");
  return s;
}

}  // namespace tq70::module
