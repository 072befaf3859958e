#pragma once
// The eight temperatures as CSV rows, the format of every temperature recording: UTF-8
// with a byte-order mark (spreadsheets then read the non-ASCII text), a header row, then
// one row per poll:
//   time,CH1 (°C),...,CH8 (°C),status
//   2026-12-13T23:41:07+01:00,25.3,,24.9,...,fault CH2
// The time is local with its UTC offset; degrees have one decimal and a '.' whatever the
// locale; a sensor fault or a missed poll leaves the cell empty; the status is "ok",
// "fault CH2 CH6" or "no reply". Each row is flushed as it is written.
//
// A recording of several modules on one line (CsvColumns::WithStation) has the station
// after the time, and a row per module per poll, all of a poll with the same time:
//   time,station,CH1 (°C),...,CH8 (°C),status
//   2026-12-13T23:41:07+01:00,1,25.3,...,ok
//   2026-12-13T23:41:07+01:00,2,,,,,,,,,no reply
//
// A recording to a file goes through TemperatureCsvFile: straight to the file, each row
// on the disk before the next poll, never a row without its line end.
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "protocol/RegisterMap.h"

namespace tq70::module {

using TemperatureRow = std::array<std::int16_t, Module1::kChannelCount>;  // register values: tenths, FaultValue for a fault

// The columns of a recording: one module's, or several modules' with a station column.
enum class CsvColumns { OneModule, WithStation };

class TemperatureCsv {
 public:
  // Writes the byte-order mark and the header row at once.
  explicit TemperatureCsv(std::ostream& out, CsvColumns columns = CsvColumns::OneModule);

  // One poll: its time and the eight registers, or nothing when the module did not
  // answer. False when the stream failed. The first form for OneModule, the second,
  // once per module of a poll, for WithStation (either on the other layout: false).
  bool Write(std::chrono::system_clock::time_point when, const std::optional<TemperatureRow>& temps);
  bool Write(std::chrono::system_clock::time_point when, int station, const std::optional<TemperatureRow>& temps);

  static constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";
  static std::string HeaderLine(CsvColumns columns = CsvColumns::OneModule);  // without the line end
  static std::string RowLine(std::chrono::system_clock::time_point when, const std::optional<TemperatureRow>& temps);
  static std::string RowLine(std::chrono::system_clock::time_point when, int station,
                             const std::optional<TemperatureRow>& temps);
  // "2026-12-13T23:41:07+01:00": local time in whole seconds and the offset in force then.
  static std::string LocalTime(std::chrono::system_clock::time_point when);

 private:
  bool Put(const std::string& row);

  std::ostream& out_;
  CsvColumns columns_;
};

// A recording file of these rows. Each row is written straight to the file (no buffer
// of ours) and put on the disk (fdatasync) before Write returns: a power cut loses at most
// the row being written. A row the disk took only in part is cut off again, so the file
// always ends with a whole row. Before each row the file is checked to be still where it
// was opened: a file deleted or moved (its folder removed) ends the recording.
class TemperatureCsvFile {
 public:
  // What to do with a file that exists already.
  enum class Existing { Refuse, Overwrite, Append };
  enum class Opened { Ok, Exists, OtherHeader, Failed };

  // The system calls that touch the file's contents, replaceable to stage a failing disk.
  struct Calls {
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*datasync)(int fd);
  };
  static Calls SystemCalls();

  explicit TemperatureCsvFile(Calls calls = SystemCalls()) : calls_(calls) {}
  ~TemperatureCsvFile() { Close(); }
  TemperatureCsvFile(const TemperatureCsvFile&) = delete;
  TemperatureCsvFile& operator=(const TemperatureCsvFile&) = delete;

  // Creates the file with the byte-order mark and the header of `columns`. An existing
  // file is left as it is (Exists) unless Overwrite; Append adds rows under its header
  // when that is this format's with these columns (else OtherHeader, file untouched). An
  // empty file is given the header; a last row without its line end (cut off by an
  // earlier failure) is removed. Failed: Errno() says why.
  Opened Open(const std::string& path, Existing existing, CsvColumns columns = CsvColumns::OneModule);
  // One poll, on the disk when this returns true. False when it could not be written:
  // the recording has ended (the file ends with the row before), Errno() or Gone() says why.
  // The first form for a OneModule recording; the second, once per module of a poll, for
  // WithStation (either on the other layout: false, EINVAL, nothing written, still open).
  bool Write(std::chrono::system_clock::time_point when, const std::optional<TemperatureRow>& temps);
  bool Write(std::chrono::system_clock::time_point when, int station, const std::optional<TemperatureRow>& temps);
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  CsvColumns Columns() const { return columns_; }
  long long Rows() const { return rows_; }
  // Why the last Open or Write failed: an errno value (0 when Gone).
  int Errno() const { return errno_; }
  // The file was deleted or moved away while recording.
  bool Gone() const { return gone_; }

  // True when `text` begins with the byte-order mark and this format's header line.
  static bool HasOurHeader(std::string_view text, CsvColumns columns = CsvColumns::OneModule);

 private:
  bool WriteRow(const std::string& row);
  bool Append(const std::string& text);
  bool StillThere();
  void Fail(int err);

  Calls calls_;
  int fd_ = -1;
  std::string path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  bool regular_ = false;
  off_t whole_ = 0;  // the file's length up to its last whole row
  long long rows_ = 0;
  CsvColumns columns_ = CsvColumns::OneModule;
  int errno_ = 0;
  bool gone_ = false;
};

}  // namespace tq70::module
