// tq70ctl: the TQ70 module from the command line. Argument parsing and printing only;
// the work is done by the module library (module/), shared with the console.
#include "cli/Cli.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "core/WideText.h"

namespace {

// The arguments as typed, in UTF-8: main's own are in the ANSI code page, where a path in
// Chinese has no characters.
std::vector<std::string> WideArguments() {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; i < count && wide != nullptr; ++i) args.push_back(tq70::Narrow(wide[i]));
  if (wide != nullptr) ::LocalFree(wide);
  return args;
}

// While tq70ctl runs, the console shows its UTF-8 as text (错误, 发送, 接收), not as the
// bytes of its own code page; the code page it had is given back at the end.
class Utf8Console {
 public:
  Utf8Console() : previous_(::GetConsoleOutputCP()) { ::SetConsoleOutputCP(CP_UTF8); }
  ~Utf8Console() {
    if (previous_ != 0) ::SetConsoleOutputCP(previous_);
  }
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  UINT previous_;
};

}  // namespace

int main() {
  const Utf8Console console;
  std::vector<std::string> args = WideArguments();
  if (args.empty()) args.emplace_back("tq70ctl");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return tq70::cli::Run(static_cast<int>(args.size()), argv.data());
}
#else
int main(int argc, char** argv) { return tq70::cli::Run(argc, argv); }
#endif
