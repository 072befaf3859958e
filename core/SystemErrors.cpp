#include "core/SystemErrors.h"

#include <cerrno>
#include <cstring>

namespace tq70 {
namespace {

const char* ChineseText(int err) {
  switch (err) {
    case ENOENT: return "文件或文件夹不存在";
    case EACCES:
    case EPERM: return "没有权限";
    case ENOTDIR: return "路径中有一段不是文件夹";
    case EISDIR: return "这是一个文件夹";
    case EEXIST: return "文件已存在";
    case ENOSPC: return "磁盘已满";
    case EDQUOT: return "超出磁盘配额";
    case EROFS: return "只读文件系统";
    case EFBIG: return "文件太大";
    case EIO: return "输入输出错误";
    case ENAMETOOLONG: return "路径名过长";
    case ELOOP: return "符号链接循环";
    case EMFILE:
    case ENFILE: return "打开的文件过多";
    case EBUSY: return "正被占用";
    case ETXTBSY: return "文件正被使用";
    case EXDEV: return "不能跨文件系统移动";
    case ENXIO:
    case ENODEV: return "设备不存在";
    case EAGAIN: return "暂时不可用, 请重试";
    case EINTR: return "操作被中断";
    case ENOMEM: return "内存不足";
    case EINVAL: return "参数无效";
    default: return nullptr;
  }
}

}  // namespace

std::string SystemErrorText(int err, Language language) {
  if (language == Language::Chinese) {
    if (const char* text = ChineseText(err)) return text;
    return "系统错误 (错误码 " + std::to_string(err) + ")";
  }
  if (const char* text = strerrordesc_np(err)) return text;  // the same in every locale
  return "error " + std::to_string(err);
}

}  // namespace tq70
