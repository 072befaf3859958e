// tq70ctl: the TQ70 module from the command line. Argument parsing and printing only;
// the work is done by the module library (module/), shared with the console.
#include "cli/Cli.h"
#include "cli/ConsoleText.h"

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

}  // namespace

int main() {
  tq70::cli::ShowConsoleTextAsUnicode();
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
