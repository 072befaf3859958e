/*
 * Answers --help and --version from the raw arguments before any window or application object
 * exists, giving the text to print and exit status 0. Any other set of arguments yields nothing,
 * so start-up goes on and Qt gets its own options untouched.
 */
#include "console/CommandLine.h"

#include <string_view>

#include "tq70_build_config.h"

namespace tq70 {
namespace {

// The text also lists Qt's own options, because AnswerWithoutDisplay lets them through to the
// application.
std::string Usage() {
  return std::string("Usage: tq70-console [Qt options]\n"
                     "The commissioning console of the TQ70 eight-channel thermocouple module, over\n"
                     "Modbus RTU on a serial port (the window is in simplified Chinese).\n"
                     "\n"
                     "  -h, --help          show this text and exit\n"
                     "  -v, --version       show the version and exit\n"
                     "\n"
                     "Qt's own options are taken too, among them:\n"
                     "  -platform NAME      the window system (xcb, wayland, offscreen)\n"
                     "  -display DISPLAY    the X display to use\n"
                     "  -style NAME         the widget style\n"
                     "\n"
                     "The settings file is $XDG_CONFIG_HOME/tq70-console/tq70-console.conf\n"
                     "(~/.config/... by default): the remembered port and rate in [Config], the\n"
                     "COM numbers' devices and network ports in [Ports]. tq70ctl(1) does the same\n"
                     "from a terminal; tq70-sim(1) simulates a module. See tq70-console(1).\n");
}

}  // namespace

// Scanning starts at argv[1], past the program name. The first help or version flag decides the
// answer, so "-v -h" prints the version. Qt-style "-help" counts as help. Unknown arguments are
// passed over rather than refused, since Qt may take them.
std::optional<CommandLineAnswer> AnswerWithoutDisplay(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h" || arg == "-help") return CommandLineAnswer{Usage(), 0};
    if (arg == "--version" || arg == "-v")
      return CommandLineAnswer{std::string("tq70-console ") + build::kVersion + "\n", 0};
  }
  // Reached when argc is 1 or less, or when no flag matched.
  return std::nullopt;
}

}  // namespace tq70
