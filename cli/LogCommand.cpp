// log: the eight temperatures as CSV rows, in the trend window's format.
#include "cli/Program.h"

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>

#include "cli/Cli.h"
#include "core/SystemErrors.h"
#include "module/TemperatureCsv.h"

namespace tq70::cli {

using module::ModuleClient;
using module::ModuleError;
using module::TemperatureCsvFile;

namespace {

std::string ExistsText(const std::string& file) {
  return "-o " + file + ": the file exists; give --append to add rows under its header, or --overwrite to replace it";
}
std::string OtherHeaderText(const std::string& file) {
  return "-o " + file + " --append: the file does not begin with this log's header (time,CH1 (°C),...,status)";
}

// What can be refused about the file is refused before the port is opened: this only
// looks at it.
void RefuseExisting(const std::string& file, TemperatureCsvFile::Existing existing) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return;
  if (existing == TemperatureCsvFile::Existing::Refuse) throw UsageError(ExistsText(file));
  if (existing == TemperatureCsvFile::Existing::Append && S_ISREG(st.st_mode) && st.st_size > 0) {
    std::ifstream in(file, std::ios::binary);
    std::string head(module::TemperatureCsv::HeaderLine().size() + 8, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    if (!TemperatureCsvFile::HasOurHeader(head)) throw UsageError(OtherHeaderText(file));
  }
}

}  // namespace

int Program::Log(double intervalS, long long count, const std::string& file, bool append, bool overwrite) {
  if (!(intervalS >= 0.05 && intervalS <= 86400))
    throw UsageError("--interval: give seconds between polls, 0.05 to 86400");
  if (count < 0) throw UsageError("--count: give a number of rows, or 0 to log until Ctrl+C");
  if (append && overwrite) throw UsageError("--append, --overwrite: give one of them");
  if ((append || overwrite) && file.empty()) throw UsageError("--append, --overwrite: only with -o FILE");
  const auto existing = append      ? TemperatureCsvFile::Existing::Append
                        : overwrite ? TemperatureCsvFile::Existing::Overwrite
                                    : TemperatureCsvFile::Existing::Refuse;
  if (!file.empty()) RefuseExisting(file, existing);
  const module::LineSettings line = Line();
  // The port first: a port that does not open leaves every file as it was.
  ModuleClient& c = NewSession().Client(line);
  TemperatureCsvFile recording;
  std::optional<module::TemperatureCsv> printed;
  if (file.empty()) {
    printed.emplace(std::cout);
  } else {
    switch (recording.Open(file, existing)) {
      case TemperatureCsvFile::Opened::Ok: break;
      case TemperatureCsvFile::Opened::Exists: throw UsageError(ExistsText(file));
      case TemperatureCsvFile::Opened::OtherHeader: throw UsageError(OtherHeaderText(file));
      case TemperatureCsvFile::Opened::Failed:
        throw UsageError("-o " + file + ": cannot write there (" + SystemErrorText(recording.Errno(), Language::English) + ")");
    }
  }
  CatchStopSignals();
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
    const auto now = std::chrono::system_clock::now();
    if (printed && !printed->Write(now, temps)) throw WriteError("standard output: row " + std::to_string(rows + 1) + " could not be written");
    if (!printed && !recording.Write(now, temps)) {
      const std::string why = recording.Gone() ? "the file was deleted or moved away" : SystemErrorText(recording.Errno(), Language::English);
      throw WriteError("-o " + file + ": row " + std::to_string(rows + 1) + " could not be written (" + why +
                       "); the rows before it are in the file, each whole");
    }
    ++rows;
    if (count != 0 && rows >= count) break;
    next += interval;
    while (!StopRequested() && std::chrono::steady_clock::now() < next) module::SleepMs(5);
  }
  if (!file.empty()) {
    recording.Close();
    if (o_.json)
      std::cout << json{{"station", c.AnsweredBy()}, {"file", file}, {"rows", rows}, {"no_reply", missed}}.dump()
                << std::endl;
  }
  return rows > 0 && missed == rows ? kNoReply : kDone;
}

}  // namespace tq70::cli
