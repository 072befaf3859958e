/*
 * Connects the trend poller's readings to the temperature CSV file. Open turns the file's own
 * outcome into one of three results. Both Write forms turn a reading's epoch milliseconds into a
 * system-clock time and its optional registers into an optional row, so an unanswered poll still
 * writes a row, with no values.
 */
#include "console/trend/TrendRecorder.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/SystemErrors.h"
#include "module/TemperatureCsv.h"

namespace tq70::trend {

// The file is created when missing, so a missing name can only be its folder.
std::string TrendRecorder::Reason(int err) {
  // ENOENT gets its own text because Open creates a missing file, so the missing name can only be
  // the folder. Every other errno gets the shared system-error text, in Chinese.
  return err == ENOENT ? "文件夹不存在" : SystemErrorText(err, Language::Chinese);
}

TrendRecorder::OpenResult TrendRecorder::Open(const std::string& path, bool replace) {
  using Existing = module::TemperatureCsvFile::Existing;
  // Refuse leaves an existing file untouched and reports Exists, so the caller can ask first and
  // call again with replace set.
  switch (file_.Open(path, replace ? Existing::Overwrite : Existing::Refuse, columns_)) {
    case module::TemperatureCsvFile::Opened::Ok: return OpenResult::Opened;
    case module::TemperatureCsvFile::Opened::Exists: return OpenResult::Exists;
    default: return OpenResult::Failed;
  }
}

namespace {
std::chrono::system_clock::time_point When(const Reading& reading) {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(reading.ms));
}
std::optional<module::TemperatureRow> Row(const Reading& reading) {
  std::optional<module::TemperatureRow> row;
  if (reading.temps) row = *reading.temps;
  return row;
}
}  // namespace

bool TrendRecorder::Write(const Reading& reading) { return file_.Write(When(reading), Row(reading)); }

bool TrendRecorder::WriteStation(int station, const Reading& reading) {
  return file_.Write(When(reading), station, Row(reading));
}

}  // namespace tq70::trend
