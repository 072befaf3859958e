#include "module/TextFile.h"

#include "module/FileCalls.h"
#include "module/PathName.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "core/SystemErrors.h"

namespace tq70::module {
namespace {

// Writes all of `text`; errno set when it could not.
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// ".NAME.tq70-XXXXXX" in the folder of `path`.
std::string TempPattern(const std::string& path) {
  const std::size_t name = NameStart(path);
  return path.substr(0, name) + "." + path.substr(name) + ".tq70-XXXXXX";
}

}  // namespace

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit, std::string& why,
                                         Language language) {
  const bool zh = language == Language::Chinese;
  // Without O_NONBLOCK the open of a FIFO waits for a writer that may never come.
  const int fd = OpenPath(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | kByteForByte);
  if (fd < 0) {
    why = SystemErrorText(errno, language);
    return std::nullopt;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    why = SystemErrorText(errno, language);
    return std::nullopt;
  }
  if (S_ISDIR(st.st_mode)) {
    why = SystemErrorText(EISDIR, language);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    why = zh ? "不是普通文件" : "not a regular file";
    return std::nullopt;
  }
  std::string text;
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = SystemErrorText(errno, language);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(n));
    if (text.size() > limit) {
      const std::string bytes = std::to_string(limit);
      why = zh ? "大于 " + bytes + " 字节" : "larger than " + bytes + " bytes";
      return std::nullopt;
    }
  }
  return text;
}

FileReplacement::FileReplacement(std::string path, Language language) : path_(std::move(path)), language_(language) {}

FileReplacement::~FileReplacement() { Discard(); }

void FileReplacement::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) RemovePath(temp_);
  temp_.clear();
}

bool FileReplacement::Begin(std::string& why) {
  Discard();
  struct stat st {};
  mode_t mode = 0;
  if (StatPath(path_, st) == 0) {
    // Renaming over a device or a FIFO would replace it; a folder cannot be replaced.
    if (S_ISDIR(st.st_mode)) {
      why = SystemErrorText(EISDIR, language_);
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      why = language_ == Language::Chinese ? "不是普通文件" : "not a regular file";
      return false;
    }
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    why = SystemErrorText(errno, language_);
    return false;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  // The name is made exclusively: no file that is already there is ever opened.
  std::string name = TempPattern(path_);
  const int fd = MakeTempFile(name);
  if (fd < 0) {
    why = SystemErrorText(errno, language_);
    return false;
  }
  fd_ = fd;
  temp_ = name;
  ::fchmod(fd_, mode);  // the file the user gets keeps the target's mode, or the umask's
  return true;
}

bool FileReplacement::Commit(const std::string& text, std::string& why) {
  if (fd_ < 0 && !Begin(why)) return false;
  bool good = WriteAll(fd_, text) && ::fsync(fd_) == 0;
  int err = errno;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && good) {
    good = false;
    err = errno;
  }
  if (good && RenamePath(temp_, path_) != 0) {
    good = false;
    err = errno;
  }
  if (!good) {
    why = SystemErrorText(err, language_);
    Discard();
    return false;
  }
  temp_.clear();  // renamed: it is the user's file now
  return true;
}

bool ReplaceFile(const std::string& path, const std::string& text, std::string& why, Language language) {
  FileReplacement file(path, language);
  return file.Begin(why) && file.Commit(text, why);
}

}  // namespace tq70::module
