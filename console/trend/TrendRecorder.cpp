#include "console/trend/TrendRecorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/SystemErrors.h"
#include "module/TemperatureCsv.h"

namespace tq70::trend {

// The file is created when missing, so a missing name can only be its folder.
std::string TrendRecorder::Reason(int err) {
  return err == ENOENT ? "文件夹不存在" : SystemErrorText(err, Language::Chinese);
}

TrendRecorder::OpenResult TrendRecorder::Open(const std::string& path, bool replace) {
  Close();
  error_.clear();
  rows_ = 0;
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    const int err = errno;
    if (err == EEXIST) return OpenResult::Exists;
    error_ = Reason(err);
    return OpenResult::Failed;
  }
  fd_ = fd;
  path_ = path;
  if (!WriteAll(std::string(module::TemperatureCsv::kByteOrderMark) + module::TemperatureCsv::HeaderLine() + "\n")) {
    return OpenResult::Failed;
  }
  return OpenResult::Opened;
}

bool TrendRecorder::Write(const Reading& reading) {
  if (fd_ < 0) return false;
  std::optional<module::TemperatureRow> row;
  if (reading.temps) row = *reading.temps;
  const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(reading.ms));
  if (!WriteAll(module::TemperatureCsv::RowLine(when, row) + "\n")) return false;
  ++rows_;
  return true;
}

// Straight to the file, no buffer of ours: a row written is the kernel's.
bool TrendRecorder::WriteAll(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = Reason(n < 0 ? errno : EIO);
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void TrendRecorder::Close() {
  if (fd_ < 0) return;
  if (::close(fd_) != 0) error_ = Reason(errno);
  fd_ = -1;
}

}  // namespace tq70::trend
