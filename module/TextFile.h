#pragma once
// Whole small files, as profiles are: read with a size bound, written through a
// temporary file beside the target and renamed over it, so that a failed write leaves an
// earlier file as it was.
#include <cstddef>
#include <optional>
#include <string>

namespace tq70::module {

inline constexpr std::size_t kProfileSizeLimit = 1 << 20;  // far beyond any profile

// The file's bytes, or nothing with `why` ("No such file or directory", "larger than
// 1048576 bytes").
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit, std::string& why);
// False with `why` when the text could not be written in full.
bool ReplaceFile(const std::string& path, const std::string& text, std::string& why);

}  // namespace tq70::module
