// log: the eight temperatures as CSV rows, in the trend window's format; with --stations,
// a row per module per poll.
#include "cli/Program.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <iostream>

#include "cli/Cli.h"
#include "core/SystemErrors.h"
#include "module/Bus.h"
#include "module/FileCalls.h"
#include "module/TemperatureCsv.h"

namespace tq70::cli {

using module::ModuleClient;
using module::ModuleError;
using module::TemperatureCsvFile;

namespace {

std::string ExistsText(const std::string& file) {
  return "-o " + file + ": the file exists; give --append to add rows under its header, or --overwrite to replace it";
}
std::string OtherHeaderText(const std::string& file, module::CsvColumns columns) {
  return "-o " + file + " --append: the file does not begin with this log's header (" +
         (columns == module::CsvColumns::WithStation ? "time,station,CH1 (°C)" : "time,CH1 (°C)") + ",...,status)";
}

// What can be refused about the file is refused before the port is opened: this only
// looks at it.
void RefuseExisting(const std::string& file, TemperatureCsvFile::Existing existing, module::CsvColumns columns) {
  struct stat st {};
  if (module::StatPath(file, st) != 0) return;
  if (existing == TemperatureCsvFile::Existing::Refuse) throw UsageError(ExistsText(file));
  if (existing == TemperatureCsvFile::Existing::Append && S_ISREG(st.st_mode) && st.st_size > 0) {
    std::string head(module::TemperatureCsv::HeaderLine(columns).size() + 8, '\0');
    const int fd = module::OpenPath(file, O_RDONLY | O_CLOEXEC | module::kByteForByte);
    const ssize_t n = fd < 0 ? 0 : ::read(fd, head.data(), static_cast<unsigned>(head.size()));
    if (fd >= 0) ::close(fd);
    head.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (!TemperatureCsvFile::HasOurHeader(head, columns)) throw UsageError(OtherHeaderText(file, columns));
  }
}

// What a log has done so far.
struct LogTally {
  explicit LogTally(std::size_t modules) : missedOf(modules, 0) {}
  long long polls = 0;
  long long rows = 0;
  long long missed = 0;
  std::vector<long long> missedOf;  // --stations: each module's misses

  std::size_t NeverAnswered() const {
    std::size_t never = 0;
    for (const long long m : missedOf) never += polls > 0 && m == polls ? 1 : 0;
    return never;
  }
  json Summary(const std::string& file, const std::vector<std::uint8_t>& stations, int answeredBy) const {
    if (stations.empty()) return {{"station", answeredBy}, {"file", file}, {"rows", rows}, {"no_reply", missed}};
    json modules = json::array();
    for (std::size_t i = 0; i < stations.size(); ++i) modules.push_back({{"station", stations[i]}, {"no_reply", missedOf[i]}});
    return {{"file", file}, {"polls", polls}, {"rows", rows}, {"modules", modules}};
  }
};

using RowWriter = std::function<void(std::chrono::system_clock::time_point, std::optional<int> station,
                                     const std::optional<module::TemperatureRow>&)>;

// One poll: without --stations one module at the session's station; with them, every
// listed module in turn, each request out as soon as the answer before it is complete: a
// poll of many modules is as fast as the line, the interval only spaces the polls.
void PollOnce(ModuleClient& c, const std::vector<std::uint8_t>& stations, LogTally& tally, const RowWriter& write,
              bool verbose) {
  if (stations.empty()) {
    std::optional<module::TemperatureRow> temps;
    try {
      temps = c.ReadTemps();
    } catch (const ModuleError& e) {
      if (e.kind() != ModuleError::Kind::NoReply) throw;
      ++tally.missed;
      if (verbose) std::cerr << "tq70ctl: " << e.what() << std::endl;
    }
    write(std::chrono::system_clock::now(), std::nullopt, temps);
  } else {
    const auto poll = module::PollTemps(c, stations);
    const auto now = std::chrono::system_clock::now();
    for (std::size_t i = 0; i < poll.size(); ++i) {
      if (poll[i].failure) {
        ++tally.missed;
        ++tally.missedOf[i];
        if (verbose) std::cerr << "tq70ctl: station " << int{poll[i].station} << ": " << poll[i].failure->what() << std::endl;
      }
      write(now, poll[i].station, poll[i].temps);
    }
  }
  ++tally.polls;
}

}  // namespace

int Program::Log(double intervalS, long long count, const std::string& file, bool append, bool overwrite,
                 const std::optional<std::string>& stationList) {
  if (!(intervalS >= 0.05 && intervalS <= 86400))
    throw UsageError("--interval " + NumberText(intervalS) + ": give seconds between polls, 0.05 to 86400");
  if (count < 0) throw UsageError("--count " + std::to_string(count) + ": give a number of rows, or 0 to log until Ctrl+C");
  const std::vector<std::uint8_t> stations = stationList ? Stations(*stationList) : std::vector<std::uint8_t>{};
  const auto columns = stations.empty() ? module::CsvColumns::OneModule : module::CsvColumns::WithStation;
  if (append && overwrite) throw UsageError("--append, --overwrite: give one of them");
  if ((append || overwrite) && file.empty()) throw UsageError("--append, --overwrite: only with -o FILE");
  const auto existing = append      ? TemperatureCsvFile::Existing::Append
                        : overwrite ? TemperatureCsvFile::Existing::Overwrite
                                    : TemperatureCsvFile::Existing::Refuse;
  if (!file.empty()) RefuseExisting(file, existing, columns);
  const SerialLine line = Line();
  // The port first: a port that does not open leaves every file as it was.
  ModuleClient& c = NewSession(true).Client(line);
  TemperatureCsvFile recording;
  std::optional<module::TemperatureCsv> printed;
  if (file.empty()) {
    printed.emplace(std::cout, columns);
  } else {
    switch (recording.Open(file, existing, columns)) {
      case TemperatureCsvFile::Opened::Ok: break;
      case TemperatureCsvFile::Opened::Exists: throw UsageError(ExistsText(file));
      case TemperatureCsvFile::Opened::OtherHeader: throw UsageError(OtherHeaderText(file, columns));
      case TemperatureCsvFile::Opened::Failed:
        throw UsageError("-o " + file + ": cannot write there (" + SystemErrorText(recording.Errno(), Language::English) + ")");
    }
  }
  LogTally tally(stations.size());
  // One row; the station is the module's own with --stations, else nothing.
  const RowWriter write = [&](std::chrono::system_clock::time_point now, std::optional<int> station,
                              const std::optional<module::TemperatureRow>& temps) {
    const bool written = printed ? (station ? printed->Write(now, *station, temps) : printed->Write(now, temps))
                                 : (station ? recording.Write(now, *station, temps) : recording.Write(now, temps));
    if (written) {
      ++tally.rows;
      return;
    }
    const std::string row = "row " + std::to_string(tally.rows + 1) + " could not be written";
    if (printed) throw WriteError("standard output: " + row + (errno == EPIPE ? " (its reader has gone)" : ""));
    const std::string why = recording.Gone() ? "the file was deleted or moved away" : SystemErrorText(recording.Errno(), Language::English);
    throw WriteError("-o " + file + ": " + row + " (" + why + "); the rows before it are in the file, each whole");
  };
  const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(intervalS));
  auto next = std::chrono::steady_clock::now();
  // A stop signal ends the poll under way at its next wait for a module (that poll gives
  // no row) or the wait for the next poll.
  while (!StopRequested() && (count == 0 || tally.polls < count)) {
    try {
      PollOnce(c, stations, tally, write, o_.verbose);
    } catch (const module::Link::Stopped&) {
      break;
    }
    if (count != 0 && tally.polls >= count) break;
    next += interval;
    while (!StopRequested() && std::chrono::steady_clock::now() < next) module::SleepMs(5);
  }
  if (!file.empty()) {
    recording.Close();
    if (o_.json) std::cout << JsonText(tally.Summary(file, stations, c.AnsweredBy())) << std::endl;
  }
  // An endless log ends by a signal; one of --count rows that a signal cut short did not do
  // what was asked.
  if (StopRequested() && count != 0 && tally.polls < count) return StopExitCode();
  if (stations.empty()) return tally.rows > 0 && tally.missed == tally.rows ? kNoReply : kDone;
  // A module that never answered is a failure; one that missed a poll now and then is not.
  const std::size_t neverAnswered = tally.NeverAnswered();
  return BusExitCode(stations.size(), neverAnswered, neverAnswered);
}

}  // namespace tq70::cli
