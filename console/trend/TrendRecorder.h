#pragma once
// Recording the trend's polls to a CSV file in the format of every temperature
// recording (module/TemperatureCsv): a row per poll, each written straight to the file
// as it comes. An existing file is opened only when the caller says it may be replaced;
// a write error ends the recording with the reason, the rows before it stay.
#include <string>

#include "console/trend/TrendPoller.h"

namespace tq70::trend {

class TrendRecorder {
 public:
  enum class OpenResult { Opened, Exists, Failed };

  TrendRecorder() = default;
  ~TrendRecorder() { Close(); }
  TrendRecorder(const TrendRecorder&) = delete;
  TrendRecorder& operator=(const TrendRecorder&) = delete;

  // Creates the file and writes the header; an existing file is left as it is unless
  // replace is true. Failed: Error() names the reason.
  OpenResult Open(const std::string& path, bool replace);
  // One row; false when it could not be written: the recording has then stopped.
  bool Write(const Reading& reading);
  void Close();

  bool Recording() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  int Rows() const { return rows_; }
  const std::string& Error() const { return error_; }

  // The reason of an errno value as the technician can act on it.
  static std::string Reason(int err);

 private:
  bool WriteAll(const std::string& text);

  int fd_ = -1;
  std::string path_;
  int rows_ = 0;
  std::string error_;
};

}  // namespace tq70::trend
