/*
 * Turns an errno value into a phrase in English or Chinese. It looks the value up in a fixed table
 * of file, folder and device errors first, and falls back to generic text for anything else.
 */
#include "core/SystemErrors.h"

#include <cerrno>
#include <cstring>

namespace tq70 {
namespace {

// One row of the table: an errno value with its wording in each language.
struct Reason {
  int err;
  const char* english;
  const char* chinese;
};

// The errors files, folders and devices give, in the words of both faces.
constexpr Reason kReasons[] = {
    {ENOENT, "no such file or folder", "文件或文件夹不存在"},
    {EACCES, "permission denied", "没有权限"},
    {EPERM, "permission denied", "没有权限"},
    {EROFS, "the file system is read-only", "只读文件系统"},
    {ENOSPC, "no space left on the device", "磁盘已满"},
#ifdef EDQUOT  // not on Windows
    {EDQUOT, "the disk quota is used up", "超出磁盘配额"},
#endif
    {EFBIG, "the file would be too large", "文件太大"},
    {EISDIR, "it is a folder", "是一个文件夹"},
    {ENOTDIR, "a part of the path is not a folder", "路径中有一段不是文件夹"},
    {EEXIST, "the file exists", "文件已存在"},
    {ELOOP, "too many symbolic links", "符号链接过多"},
    {ENAMETOOLONG, "the name is too long", "路径名过长"},
    {EIO, "input/output error", "输入输出错误"},
    {EMFILE, "too many open files", "打开的文件过多"},
    {ENFILE, "too many open files", "打开的文件过多"},
    {EBUSY, "the file is busy", "正被占用"},
    {ETXTBSY, "the file is busy", "文件正被使用"},
    {EXDEV, "the temporary file is on another file system", "不能跨文件系统移动"},
    {ENXIO, "no such device", "设备不存在"},
    {ENODEV, "no such device", "设备不存在"},
    {EAGAIN, "temporarily unavailable, try again", "暂时不可用, 请重试"},
    {EINTR, "interrupted", "操作被中断"},
    {ENOMEM, "out of memory", "内存不足"},
    {EINVAL, "invalid argument", "参数无效"},
};

}  // namespace

// The table is searched in order, and several codes share one wording, such as EACCES and EPERM.
// An unlisted code shows its number in Chinese, while English first tries glibc's untranslated
// description.
std::string SystemErrorText(int err, Language language) {
  for (const Reason& r : kReasons)
    if (r.err == err) return language == Language::Chinese ? r.chinese : r.english;
  if (language == Language::Chinese) return "系统错误 (错误码 " + std::to_string(err) + ")";
#ifdef __GLIBC__
  // strerrordesc_np returns null for a code glibc does not know, which falls through to the
  // numbered text.
  if (const char* text = strerrordesc_np(err)) return text;  // the same in every locale
#endif
  return "error " + std::to_string(err);
}

}  // namespace tq70
