#pragma once
// On Windows: UTF-8, the text every path and argument is kept in here, to and from the
// UTF-16 of the system's wide-character calls. The narrow calls take the ANSI code page,
// in which a name in Chinese (or a user folder of another script) cannot be said.
#ifdef _WIN32
#include <string>
#include <string_view>

namespace tq70 {

// Text that is not UTF-8 gives nothing (no file has that name).
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

}  // namespace tq70
#endif
