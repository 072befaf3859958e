#include "cli/ConsoleText.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace tq70::cli {
namespace {

// How many bytes of `text` are whole UTF-8 characters: a character cut at the end waits
// for its rest.
std::size_t WholeCharacters(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? text.size() - back : text.size();
  }
  return text.size();
}

// A stream buffer that writes to a console in UTF-16; bytes that are no UTF-8 show as U+FFFD.
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) { setp(buffer_, buffer_ + sizeof buffer_); }

 protected:
  int_type overflow(int_type c) override {
    if (!Write()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Write() ? 0 : -1; }

 private:
  bool Write() {
    const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    const std::size_t whole = WholeCharacters(pending);
    bool good = true;
    if (whole > 0) {
      const int n = ::MultiByteToWideChar(CP_UTF8, 0, pending.data(), static_cast<int>(whole), nullptr, 0);
      std::wstring wide(static_cast<std::size_t>(std::max(n, 0)), L'\0');
      ::MultiByteToWideChar(CP_UTF8, 0, pending.data(), static_cast<int>(whole), wide.data(), n);
      DWORD written = 0;
      good = ::WriteConsoleW(console_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
    }
    const std::size_t rest = pending.size() - whole;
    std::memmove(buffer_, pending.data() + whole, rest);
    setp(buffer_, buffer_ + sizeof buffer_);
    pbump(static_cast<int>(rest));
    return good;
  }

  HANDLE console_;
  char buffer_[1024];
};

// The buffer for `stream` when `handle` is a console; nothing otherwise.
void UseConsole(std::ostream& stream, DWORD handle) {
  HANDLE console = ::GetStdHandle(handle);
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || console == nullptr || !::GetConsoleMode(console, &mode)) return;
  stream.flush();
  static ConsoleBuffer* buffers[2] = {};
  ConsoleBuffer*& buffer = buffers[handle == STD_OUTPUT_HANDLE ? 0 : 1];
  if (buffer == nullptr) buffer = new ConsoleBuffer(console);  // lives as long as the streams
  stream.rdbuf(buffer);
}

}  // namespace

void ShowConsoleTextAsUnicode() {
  UseConsole(std::cout, STD_OUTPUT_HANDLE);
  UseConsole(std::cerr, STD_ERROR_HANDLE);
}

}  // namespace tq70::cli
#else
namespace tq70::cli {
void ShowConsoleTextAsUnicode() {}
}  // namespace tq70::cli
#endif
