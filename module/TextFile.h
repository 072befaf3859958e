#pragma once
// Whole small files, as profiles are: read with a size bound (regular files only: a FIFO
// or a device would block the reader or never end), written through a temporary file of
// our own beside the target and renamed over it, so that a failed write leaves an earlier
// file as it was. Reasons come in the language of the program asking.
#include <cstddef>
#include <optional>
#include <string>

#include "module/Wording.h"

namespace tq70::module {

inline constexpr std::size_t kProfileSizeLimit = 1 << 20;  // far beyond any profile

// The file's bytes, or nothing with `why` ("no such file or folder", "larger than 1048576
// bytes", "not a regular file").
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit, std::string& why,
                                         Language language = Language::English);

// A file written whole or not at all. Begin makes the temporary file beside the target
// (a fresh name that no file of the user's can have), so whether the folder takes the
// file is known before anything is asked of the module; Commit writes the text, syncs it
// and renames it over the target. A temporary file this object made and did not rename is
// removed; nothing else ever is.
class FileReplacement {
 public:
  explicit FileReplacement(std::string path, Language language = Language::English);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // False with `why` when the target is no regular file or its folder takes no file.
  bool Begin(std::string& why);
  // False with `why` when the text could not be written in full; the target is then as it was.
  bool Commit(const std::string& text, std::string& why);

 private:
  void Discard();

  std::string path_;
  Language language_;
  std::string temp_;
  int fd_ = -1;
};

// Begin and Commit in one.
bool ReplaceFile(const std::string& path, const std::string& text, std::string& why,
                 Language language = Language::English);

}  // namespace tq70::module
