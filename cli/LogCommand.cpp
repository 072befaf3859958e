// log: the eight temperatures as CSV rows, in the trend window's format.
#include "cli/Program.h"

#include <chrono>
#include <fstream>
#include <iostream>

#include "cli/Cli.h"
#include "module/TemperatureCsv.h"

namespace tq70::cli {

using module::ModuleClient;
using module::ModuleError;

int Program::Log(double intervalS, long long count, const std::string& file) {
  if (!(intervalS >= 0.05 && intervalS <= 86400))
    throw UsageError("--interval: give seconds between polls, 0.05 to 86400");
  if (count < 0) throw UsageError("--count: give a number of rows, or 0 to log until Ctrl+C");
  const module::LineSettings line = Line();
  std::ofstream fileOut;
  if (!file.empty()) {
    fileOut.open(file, std::ios::binary | std::ios::trunc);
    if (!fileOut) throw UsageError("-o " + file + ": cannot write there");
  }
  ModuleClient& c = NewSession().Client(line);
  CatchStopSignals();
  std::ostream& out = file.empty() ? std::cout : fileOut;
  module::TemperatureCsv csv(out);
  long long rows = 0;
  long long missed = 0;
  const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(intervalS));
  auto next = std::chrono::steady_clock::now();
  while (!StopRequested() && (count == 0 || rows < count)) {
    std::optional<module::TemperatureRow> temps;
    try {
      temps = c.ReadTemps();
    } catch (const ModuleError& e) {
      if (e.kind() != ModuleError::Kind::NoReply) throw;
      ++missed;
      if (o_.verbose) std::cerr << "tq70ctl: " << e.what() << std::endl;
    }
    if (!csv.Write(std::chrono::system_clock::now(), temps))
      throw UsageError("-o " + file + ": the row could not be written");
    ++rows;
    if (count != 0 && rows >= count) break;
    next += interval;
    while (!StopRequested() && std::chrono::steady_clock::now() < next) module::SleepMs(5);
  }
  if (!file.empty()) {
    fileOut.close();
    if (o_.json)
      std::cout << json{{"station", c.AnsweredBy()}, {"file", file}, {"rows", rows}, {"no_reply", missed}}.dump()
                << std::endl;
  }
  return rows > 0 && missed == rows ? kNoReply : kDone;
}

}  // namespace tq70::cli
