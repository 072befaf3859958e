#pragma once
// Whole small files, as profiles are: read with a size bound, written through a
// temporary file beside the target and renamed over it, so that a failed write leaves an
// earlier file as it was.
#include <cstddef>
#include <optional>
#include <string>

#include "core/Language.h"

namespace tq70::module {

inline constexpr std::size_t kProfileSizeLimit = 1 << 20;  // far beyond any profile

// The file's bytes, or nothing with `why` in `language` ("No such file or directory",
// "larger than 1048576 bytes" / "文件或文件夹不存在", "大于 1048576 字节").
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit, std::string& why,
                                         Language language = Language::English);
// False with `why` in `language` when the text could not be written in full.
bool ReplaceFile(const std::string& path, const std::string& text, std::string& why,
                 Language language = Language::English);

}  // namespace tq70::module
