#pragma once
// Recording the trend's polls to a CSV file in the format of every temperature
// recording (module/TemperatureCsv): a row per poll, each on the disk before the next
// poll. An existing file is opened only when the caller says it may be replaced; a write
// error, or the file deleted or moved away, ends the recording with the reason, and the
// file ends with the last whole row.
#include <string>

#include "console/trend/TrendPoller.h"
#include "module/TemperatureCsv.h"

namespace tq70::trend {

class TrendRecorder {
 public:
  enum class OpenResult { Opened, Exists, Failed };

  explicit TrendRecorder(module::TemperatureCsvFile::Calls calls = module::TemperatureCsvFile::SystemCalls())
      : file_(calls) {}

  // Creates the file and writes the header; an existing file is left as it is unless
  // replace is true. Failed: Error() names the reason.
  OpenResult Open(const std::string& path, bool replace);
  // A recording of every module on the bus: the station column, set before Open.
  void SetStationColumn(bool on) { columns_ = on ? module::CsvColumns::WithStation : module::CsvColumns::OneModule; }
  bool StationColumn() const { return file_.IsOpen() ? file_.Columns() == module::CsvColumns::WithStation
                                                     : columns_ == module::CsvColumns::WithStation; }
  // One row; false when it could not be written: the recording has then stopped.
  bool Write(const Reading& reading);
  bool WriteStation(int station, const Reading& reading);
  void Close() { file_.Close(); }

  bool Recording() const { return file_.IsOpen(); }
  const std::string& Path() const { return file_.Path(); }
  int Rows() const { return static_cast<int>(file_.Rows()); }
  // Why the last Open or Write failed (empty when the file was deleted or moved: Gone()).
  std::string Error() const { return file_.Errno() != 0 ? Reason(file_.Errno()) : std::string(); }
  // The file was deleted or moved away (its folder removed) while recording.
  bool Gone() const { return file_.Gone(); }

  // The reason of an errno value as the technician can act on it.
  static std::string Reason(int err);

 private:
  module::TemperatureCsvFile file_;
  module::CsvColumns columns_ = module::CsvColumns::OneModule;
};

}  // namespace tq70::trend
