// tq70ctl: the TQ70 module from the command line. Argument parsing and printing only;
// the work is done by the module library (module/), shared with the console.
#include "cli/Cli.h"

int main(int argc, char** argv) { return tq70::cli::Run(argc, argv); }
