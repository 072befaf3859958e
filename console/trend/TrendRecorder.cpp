#include "console/trend/TrendRecorder.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace tq70::trend {

std::string TrendRecorder::Reason(int err) {
  switch (err) {
    case ENOSPC: return "磁盘已满";
    case EDQUOT: return "超出磁盘配额";
    case EACCES:
    case EPERM: return "没有权限";
    case ENOENT: return "文件夹不存在";
    case EROFS: return "只读文件系统";
    case EFBIG: return "文件太大";
    case EIO: return "输入输出错误";
    case EISDIR: return "这是一个文件夹";
    default: return std::strerror(err);
  }
}

TrendRecorder::OpenResult TrendRecorder::Open(const std::string& path, bool replace) {
  using Existing = module::TemperatureCsvFile::Existing;
  switch (file_.Open(path, replace ? Existing::Overwrite : Existing::Refuse)) {
    case module::TemperatureCsvFile::Opened::Ok: return OpenResult::Opened;
    case module::TemperatureCsvFile::Opened::Exists: return OpenResult::Exists;
    default: return OpenResult::Failed;
  }
}

bool TrendRecorder::Write(const Reading& reading) {
  std::optional<module::TemperatureRow> row;
  if (reading.temps) row = *reading.temps;
  return file_.Write(std::chrono::system_clock::time_point(std::chrono::milliseconds(reading.ms)), row);
}

}  // namespace tq70::trend
