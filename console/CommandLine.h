#pragma once
// What tq70-console answers on a terminal before any window exists: --help and --version
// need no display, so they are handled before the application object is made.
#include <optional>
#include <string>

namespace tq70 {

// The text to print and the exit status for --help / -h and --version / -v; nothing for
// any other arguments (Qt's own options, such as -platform, go on to the application).
struct CommandLineAnswer {
  std::string text;
  int status = 0;
};
std::optional<CommandLineAnswer> AnswerWithoutDisplay(int argc, const char* const* argv);

}  // namespace tq70
