#include "module/TemperatureCsv.h"

#include "module/FileCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "protocol/Codings.h"

namespace tq70::module {

namespace {

// The local time's offset from UTC in minutes, from the two broken-down times of one
// instant. (strftime's %z gives a zone's name, not its offset, on Windows.)
int UtcOffsetMinutes(const std::tm& local, const std::tm& utc) {
  int days = local.tm_yday - utc.tm_yday;
  if (local.tm_year != utc.tm_year) days = local.tm_year > utc.tm_year ? 1 : -1;
  return days * 24 * 60 + (local.tm_hour - utc.tm_hour) * 60 + (local.tm_min - utc.tm_min);
}

// The eight cells and the status after the time (and station) cells.
std::string Cells(const std::optional<TemperatureRow>& temps) {
  std::string line;
  std::string faults;
  for (std::size_t i = 0; i < Module1::kChannelCount; ++i) {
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

}  // namespace

TemperatureCsv::TemperatureCsv(std::ostream& out, CsvColumns columns) : out_(out), columns_(columns) {
  out_ << kByteOrderMark << HeaderLine(columns_) << '\n';
  out_.flush();
}

bool TemperatureCsv::Write(std::chrono::system_clock::time_point when, const std::optional<TemperatureRow>& temps) {
  return columns_ == CsvColumns::OneModule && Put(RowLine(when, temps));
}

bool TemperatureCsv::Write(std::chrono::system_clock::time_point when, int station,
                           const std::optional<TemperatureRow>& temps) {
  return columns_ == CsvColumns::WithStation && Put(RowLine(when, station, temps));
}

bool TemperatureCsv::Put(const std::string& row) {
  out_ << row << '\n';
  out_.flush();
  return out_.good();
}

std::string TemperatureCsv::HeaderLine(CsvColumns columns) {
  std::string line = columns == CsvColumns::WithStation ? "time,station" : "time";
  for (int ch = 1; ch <= Module1::kChannelCount; ++ch) line += ",CH" + std::to_string(ch) + " (°C)";
  return line + ",status";
}

std::string TemperatureCsv::RowLine(std::chrono::system_clock::time_point when, const std::optional<TemperatureRow>& temps) {
  return LocalTime(when) + Cells(temps);
}

std::string TemperatureCsv::RowLine(std::chrono::system_clock::time_point when, int station,
                                    const std::optional<TemperatureRow>& temps) {
  return LocalTime(when) + ',' + std::to_string(station) + Cells(temps);
}

std::string TemperatureCsv::LocalTime(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  std::tm utc{};
  if (localtime_r(&t, &local) == nullptr || gmtime_r(&t, &utc) == nullptr) return {};
  char text[64];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0) return {};
  const int offset = UtcOffsetMinutes(local, utc);
  const int size = std::abs(offset);
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', size / 60, size % 60);
  return std::string(text) + zone;
}

// ---------------------------------------------------------------- the recording file

TemperatureCsvFile::Calls TemperatureCsvFile::SystemCalls() {
  return Calls{[](int fd, const void* data, size_t size) -> ssize_t { return ::write(fd, data, size); },
               [](int fd) { return ::fdatasync(fd); }};
}

bool TemperatureCsvFile::HasOurHeader(std::string_view text, CsvColumns columns) {
  const std::string header = std::string(TemperatureCsv::kByteOrderMark) + TemperatureCsv::HeaderLine(columns) + '\n';
  return text.substr(0, header.size()) == header;
}

TemperatureCsvFile::Opened TemperatureCsvFile::Open(const std::string& path, Existing existing, CsvColumns columns) {
  Close();
  columns_ = columns;
  errno_ = 0;
  gone_ = false;
  rows_ = 0;
  whole_ = 0;
  // A file made here is made exclusively, so that it is known to be ours: one whose header
  // the disk does not take is removed again rather than left empty in the way of the next
  // recording.
  const int fresh = O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | kByteForByte;
  int fd = OpenPath(path, fresh, 0644);
  const bool created = fd >= 0;
  if (fd < 0 && errno == EEXIST && existing != Existing::Refuse) {
    const int flags = O_CLOEXEC | kByteForByte | (existing == Existing::Overwrite ? O_WRONLY | O_TRUNC : O_RDWR);
    fd = OpenPath(path, flags, 0644);
  }
  if (fd < 0) {
    if (errno == EEXIST) return Opened::Exists;
    errno_ = errno;
    return Opened::Failed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    errno_ = errno;
    ::close(fd);
    return Opened::Failed;
  }
  fd_ = fd;
  path_ = path;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  regular_ = S_ISREG(st.st_mode);
  if (existing == Existing::Append && regular_ && st.st_size > 0) {
    // Rows go under a header of ours only, after the last whole row.
    std::string head(TemperatureCsv::HeaderLine(columns_).size() + 8, '\0');
    const ssize_t n = ::pread(fd_, head.data(), head.size(), 0);
    std::string tail(static_cast<std::size_t>(std::min<off_t>(st.st_size, 4096)), '\0');
    const ssize_t m = ::pread(fd_, tail.data(), tail.size(), st.st_size - static_cast<off_t>(tail.size()));
    const auto lineEnd = tail.rfind('\n');
    if (n < 0 || m != static_cast<ssize_t>(tail.size()) || !HasOurHeader(head.substr(0, static_cast<std::size_t>(n)), columns_) ||
        lineEnd == std::string::npos) {
      ::close(fd_);
      fd_ = -1;
      return Opened::OtherHeader;
    }
    whole_ = st.st_size - static_cast<off_t>(tail.size() - lineEnd - 1);
    if ((whole_ < st.st_size && ::ftruncate(fd_, whole_) != 0) || ::lseek(fd_, whole_, SEEK_SET) < 0) {
      Fail(errno);
      return Opened::Failed;
    }
    return Opened::Ok;
  }
  if (!Append(std::string(TemperatureCsv::kByteOrderMark) + TemperatureCsv::HeaderLine(columns_) + '\n')) {
    if (created) RemovePath(path);
    return Opened::Failed;
  }
  return Opened::Ok;
}

bool TemperatureCsvFile::Write(std::chrono::system_clock::time_point when, const std::optional<TemperatureRow>& temps) {
  if (columns_ != CsvColumns::OneModule) {
    errno_ = EINVAL;
    return false;
  }
  return WriteRow(TemperatureCsv::RowLine(when, temps));
}

bool TemperatureCsvFile::Write(std::chrono::system_clock::time_point when, int station,
                               const std::optional<TemperatureRow>& temps) {
  if (columns_ != CsvColumns::WithStation) {
    errno_ = EINVAL;
    return false;
  }
  return WriteRow(TemperatureCsv::RowLine(when, station, temps));
}

bool TemperatureCsvFile::WriteRow(const std::string& row) {
  if (fd_ < 0) return false;
  if (!StillThere()) {
    gone_ = true;
    errno_ = 0;
    Close();
    return false;
  }
  if (!Append(row + '\n')) return false;
  ++rows_;
  return true;
}

void TemperatureCsvFile::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

bool TemperatureCsvFile::Append(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = calls_.write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail(n < 0 ? errno : EIO);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // A pipe or a device has nothing to put on a disk.
  if (regular_) {
    int r = 0;
    while ((r = calls_.datasync(fd_)) != 0 && errno == EINTR) {
    }
    if (r != 0) {
      Fail(errno);
      return false;
    }
  }
  whole_ += static_cast<off_t>(text.size());
  return true;
}

// The file is still the one opened, under its name: not deleted, not moved away.
bool TemperatureCsvFile::StillThere() {
#ifdef _WIN32
  // Windows gives a file no number (st_ino is 0, and fstat's st_dev is the descriptor),
  // but a file open here cannot be deleted or renamed, nor its folder removed: that its
  // name still names a file is the check.
  struct stat named {};
  return StatPath(path_, named) == 0;
#else
  struct stat open {}, named {};
  if (::fstat(fd_, &open) != 0 || open.st_nlink == 0) return false;
  if (StatPath(path_, named) != 0) return false;
  return named.st_dev == dev_ && named.st_ino == ino_;
#endif
}

// The recording ends; a row the disk took in part is cut off again (or, where the file
// cannot be shortened, given its line end).
void TemperatureCsvFile::Fail(int err) {
  errno_ = err;
  if (regular_) {
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && st.st_size > whole_ && ::ftruncate(fd_, whole_) != 0) {
      const char end = '\n';
      (void)!::write(fd_, &end, 1);
    }
  }
  Close();
}

}  // namespace tq70::module
