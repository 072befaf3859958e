// The temperature CSV format: byte-order mark and header, local time with its offset,
// one decimal with '.' in any locale, empty cells and the status column; the recording
// file: each row on the disk before the next, never a cut row, never a file replaced or
// added to unasked, a file deleted or moved noticed at the next row.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <locale>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "module/TemperatureCsv.h"
#include "tests/support/TempDir.h"

namespace tq70::test {
namespace {

using module::TemperatureCsv;
using module::TemperatureRow;

// A fixed time zone for one test (a POSIX rule: no zone database needed), restored after.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (old_.empty())
      unsetenv("TZ");
    else
      setenv("TZ", old_.c_str(), 1);
    tzset();
  }

 private:
  std::string old_;
};

constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
const auto kWinterEvening = std::chrono::system_clock::from_time_t(1797201667);  // 2026-12-13 22:41:07 UTC
const auto kSummerMorning = std::chrono::system_clock::from_time_t(1782900000);  // 2026-07-01 10:00:00 UTC

TEST(TemperatureCsv, LocalTimeCarriesItsOffset) {
  const ZoneGuard zone(kBerlin);
  EXPECT_EQ(TemperatureCsv::LocalTime(kWinterEvening), "2026-12-13T23:41:07+01:00");
  EXPECT_EQ(TemperatureCsv::LocalTime(kSummerMorning), "2026-07-01T12:00:00+02:00");
  const ZoneGuard west("NST+3:30");  // half-hour offsets keep their minutes
  EXPECT_EQ(TemperatureCsv::LocalTime(kWinterEvening), "2026-12-13T19:11:07-03:30");
}

TEST(TemperatureCsv, LocalTimeKeepsItsOffsetAcrossTheTurnOfTheYear) {
  const auto newYearUtc = std::chrono::system_clock::from_time_t(1798761600);  // 2027-01-01 00:00:00 UTC
  {
    const ZoneGuard zone(kBerlin);  // local time already in the new year
    EXPECT_EQ(TemperatureCsv::LocalTime(newYearUtc - std::chrono::minutes(30)), "2027-01-01T00:30:00+01:00");
  }
  const ZoneGuard west("NST+3:30");  // local time still in the old one
  EXPECT_EQ(TemperatureCsv::LocalTime(newYearUtc + std::chrono::minutes(60)), "2026-12-31T21:30:00-03:30");
}

TEST(TemperatureCsv, RowsByTable) {
  const ZoneGuard zone(kBerlin);
  struct Case {
    const char* name;
    std::optional<TemperatureRow> temps;
    const char* row;
  };
  const Case cases[] = {
      {"all sound", TemperatureRow{253, 0, -5, 1000, -2047, 7, 32767, -32768},
       "2026-12-13T23:41:07+01:00,25.3,0.0,-0.5,100.0,-204.7,0.7,3276.7,-3276.8,ok"},
      {"one fault", TemperatureRow{253, 254, 255, 256, 257, -2048, 259, 260},
       "2026-12-13T23:41:07+01:00,25.3,25.4,25.5,25.6,25.7,,25.9,26.0,fault CH6"},
      {"two faults", TemperatureRow{-2048, 1, 1, 1, 1, -2048, 1, 1},
       "2026-12-13T23:41:07+01:00,,0.1,0.1,0.1,0.1,,0.1,0.1,fault CH1 CH6"},
      {"missed poll", std::nullopt, "2026-12-13T23:41:07+01:00,,,,,,,,,no reply"},
  };
  for (const Case& c : cases) EXPECT_EQ(TemperatureCsv::RowLine(kWinterEvening, c.temps), c.row) << c.name;
}

TEST(TemperatureCsv, StreamStartsWithMarkAndHeaderAndFlushesEachRow) {
  std::stringstream out;
  TemperatureCsv csv(out);
  EXPECT_EQ(out.str(),
            "\xEF\xBB\xBFtime,CH1 (°C),CH2 (°C),CH3 (°C),CH4 (°C),CH5 (°C),CH6 (°C),CH7 (°C),CH8 (°C),status\n");
  EXPECT_TRUE(csv.Write(kWinterEvening, std::nullopt));
  EXPECT_EQ(out.str().substr(out.str().rfind(',')), ",no reply\n");
}

TEST(TemperatureCsv, DecimalPointWhateverTheLocale) {
  // A locale with a decimal comma, both the C one and the C++ global one.
  const char* const candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
  const std::string before = std::setlocale(LC_ALL, nullptr);
  const char* chosen = nullptr;
  for (const char* name : candidates)
    if (std::setlocale(LC_ALL, name) != nullptr) {
      chosen = name;
      break;
    }
  if (chosen == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed (tried de_DE, fr_FR, ru_RU)";
  const std::locale oldGlobal = std::locale::global(std::locale(chosen));
  std::stringstream out;
  out.imbue(std::locale(chosen));
  TemperatureCsv csv(out);
  csv.Write(kWinterEvening, TemperatureRow{253, -5, 0, 1, 2, 3, 4, 5});
  std::locale::global(oldGlobal);
  std::setlocale(LC_ALL, before.c_str());
  EXPECT_NE(out.str().find(",25.3,-0.5,0.0,0.1,"), std::string::npos) << out.str();
}

// ---------------------------------------------------------------- the recording file

using module::TemperatureCsvFile;

const std::string kHeader = std::string(TemperatureCsv::kByteOrderMark) + TemperatureCsv::HeaderLine() + "\n";
const TemperatureRow kRow{253, 0, -5, 1000, -2047, 7, 32767, -32768};

// The file's calls as a test stages them: what was written and synced, in order, and
// a disk that takes only so many more bytes, or fails its sync.
struct StagedDisk {
  static inline std::vector<std::string> log;
  static inline long room = -1;  // bytes the disk still takes; -1: no end
  static inline bool syncFails = false;

  static TemperatureCsvFile::Calls Calls() {
    log.clear();
    room = -1;
    syncFails = false;
    return {[](int fd, const void* data, size_t size) -> ssize_t {
              if (room == 0) {
                errno = ENOSPC;
                return -1;
              }
              const size_t n = room < 0 ? size : std::min(size, static_cast<size_t>(room));
              if (room > 0) room -= static_cast<long>(n);
              log.push_back("write " + std::to_string(n));
              return ::write(fd, data, n);
            },
            [](int fd) {
              log.push_back("sync");
              if (syncFails) {
                errno = EIO;
                return -1;
              }
              return ::fdatasync(fd);
            }};
  }
};

TEST(TemperatureCsvFile, EachRowIsOnTheDiskBeforeWriteReturns) {
  TempDir dir;
  TemperatureCsvFile file(StagedDisk::Calls());
  ASSERT_EQ(file.Open(dir / "a.csv", TemperatureCsvFile::Existing::Refuse), TemperatureCsvFile::Opened::Ok);
  EXPECT_EQ(StagedDisk::log, (std::vector<std::string>{"write " + std::to_string(kHeader.size()), "sync"}));
  for (int i = 0; i < 3; ++i) {
    StagedDisk::log.clear();
    ASSERT_TRUE(file.Write(kWinterEvening, i == 1 ? std::nullopt : std::optional(kRow)));
    ASSERT_EQ(StagedDisk::log.size(), 2u);
    EXPECT_EQ(StagedDisk::log.back(), "sync") << "row " << i;
  }
  EXPECT_EQ(file.Rows(), 3);
}

TEST(TemperatureCsvFile, AFailingDiskLeavesWholeRowsOnly) {
  const std::string row = TemperatureCsv::RowLine(kWinterEvening, kRow) + "\n";
  struct Case {
    const char* name;
    long room;  // bytes the disk takes after the header
    bool syncFails;
    int written;  // rows Write reported written
    int err;
  } cases[] = {
      {"full in the middle of the third row", static_cast<long>(2 * row.size() + 10), false, 2, ENOSPC},
      {"full right after the second row", static_cast<long>(2 * row.size()), false, 2, ENOSPC},
      {"the sync fails", -1, true, 0, EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TemperatureCsvFile file(StagedDisk::Calls());
    ASSERT_EQ(file.Open(dir / "a.csv", TemperatureCsvFile::Existing::Refuse), TemperatureCsvFile::Opened::Ok);
    StagedDisk::room = c.room;
    StagedDisk::syncFails = c.syncFails;
    int written = 0;
    while (written < 10 && file.Write(kWinterEvening, kRow)) ++written;
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(file.Errno(), c.err);
    EXPECT_FALSE(file.IsOpen());
    std::string expected = kHeader;
    for (int i = 0; i < c.written; ++i) expected += row;
    EXPECT_EQ(Slurp(dir / "a.csv"), expected);
  }
}

// A file made for a recording whose header the disk does not take is removed again: left
// empty, it would be refused by the next recording as a file that exists.
TEST(TemperatureCsvFile, AFileWhoseHeaderTheDiskRefusesIsNotLeftBehind) {
  for (const auto existing : {TemperatureCsvFile::Existing::Refuse, TemperatureCsvFile::Existing::Overwrite}) {
    TempDir dir;
    TemperatureCsvFile file(StagedDisk::Calls());
    StagedDisk::room = 10;
    EXPECT_EQ(file.Open(dir / "a.csv", existing), TemperatureCsvFile::Opened::Failed);
    EXPECT_EQ(file.Errno(), ENOSPC);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.csv"));
    StagedDisk::room = -1;
    EXPECT_EQ(file.Open(dir / "a.csv", TemperatureCsvFile::Existing::Refuse), TemperatureCsvFile::Opened::Ok);
  }
}

TEST(TemperatureCsvFile, AnExistingFileIsReplacedOrAddedToOnlyWhenAsked) {
  using Existing = TemperatureCsvFile::Existing;
  using Opened = TemperatureCsvFile::Opened;
  const std::string row = TemperatureCsv::RowLine(kWinterEvening, kRow) + "\n";
  struct Case {
    const char* name;
    std::optional<std::string> before;  // nothing: no file
    Existing existing;
    Opened opened;
    std::string after;  // the file after one row was written (or after the refusal)
  } cases[] = {
      {"kept", "earlier work\n", Existing::Refuse, Opened::Exists, "earlier work\n"},
      {"replaced", "earlier work\n", Existing::Overwrite, Opened::Ok, kHeader + row},
      {"added to", kHeader + row, Existing::Append, Opened::Ok, kHeader + row + row},
      {"a cut row is removed first", kHeader + row + row.substr(0, 20), Existing::Append, Opened::Ok,
       kHeader + row + row},
      {"an empty file gets the header", std::string(), Existing::Append, Opened::Ok, kHeader + row},
      {"no file yet", std::nullopt, Existing::Append, Opened::Ok, kHeader + row},
      {"another header", "a,b,c\n1,2,3\n", Existing::Append, Opened::OtherHeader, "a,b,c\n1,2,3\n"},
      {"our header without a line end", kHeader.substr(0, kHeader.size() - 1), Existing::Append, Opened::OtherHeader,
       kHeader.substr(0, kHeader.size() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "a.csv";
    if (c.before) std::ofstream(path, std::ios::binary) << *c.before;
    TemperatureCsvFile file;
    ASSERT_EQ(file.Open(path, c.existing), c.opened);
    if (c.opened == Opened::Ok) {
      ASSERT_TRUE(file.Write(kWinterEvening, kRow));
      file.Close();
    }
    EXPECT_EQ(Slurp(path), c.after);
  }
}

// Several modules on one line: the station after the time, a row per module, the same
// cells; a recording never mixes the two layouts, and adds only under its own header.
TEST(TemperatureCsvFile, ABusRecordingHasAStationColumnAndKeepsItsLayout) {
  using module::CsvColumns;
  using Opened = TemperatureCsvFile::Opened;
  const ZoneGuard zone(kBerlin);
  TempDir dir;
  const std::string path = dir / "bus.csv";
  TemperatureCsvFile file;
  ASSERT_EQ(file.Open(path, TemperatureCsvFile::Existing::Refuse, CsvColumns::WithStation), Opened::Ok);
  ASSERT_TRUE(file.Write(kWinterEvening, 1, TemperatureRow{253, 0, -5, 1000, -2048, 7, 1, 2}));
  ASSERT_TRUE(file.Write(kWinterEvening, 12, std::nullopt));
  EXPECT_FALSE(file.Write(kWinterEvening, kRow)) << "a row without its station";
  EXPECT_TRUE(file.IsOpen());
  file.Close();
  const std::string bus =
      "\xEF\xBB\xBFtime,station,CH1 (°C),CH2 (°C),CH3 (°C),CH4 (°C),CH5 (°C),CH6 (°C),CH7 (°C),CH8 (°C),status\n"
      "2026-12-13T23:41:07+01:00,1,25.3,0.0,-0.5,100.0,,0.7,0.1,0.2,fault CH5\n"
      "2026-12-13T23:41:07+01:00,12,,,,,,,,,no reply\n";
  EXPECT_EQ(Slurp(path), bus);

  EXPECT_EQ(file.Open(path, TemperatureCsvFile::Existing::Append), Opened::OtherHeader) << "one module's rows";
  ASSERT_EQ(file.Open(path, TemperatureCsvFile::Existing::Append, CsvColumns::WithStation), Opened::Ok);
  ASSERT_TRUE(file.Write(kWinterEvening, 2, kRow));
  file.Close();
  EXPECT_EQ(Slurp(path), bus + TemperatureCsv::RowLine(kWinterEvening, 2, kRow) + "\n");

  std::stringstream out;
  TemperatureCsv printed(out, CsvColumns::WithStation);
  EXPECT_FALSE(printed.Write(kWinterEvening, kRow));
  EXPECT_TRUE(printed.Write(kWinterEvening, 1, std::nullopt));
  EXPECT_EQ(out.str(), bus.substr(0, bus.find('\n') + 1) + "2026-12-13T23:41:07+01:00,1,,,,,,,,,no reply\n");

  // Nor does a bus recording add its rows under one module's header.
  const std::string one = dir / "one.csv";
  { std::ofstream(one, std::ios::binary) << kHeader; }
  EXPECT_EQ(file.Open(one, TemperatureCsvFile::Existing::Append, CsvColumns::WithStation), Opened::OtherHeader);
}

TEST(TemperatureCsvFile, AFileDeletedOrMovedEndsTheRecordingAtTheNextRow) {
  struct Case {
    const char* name;
    void (*act)(const std::filesystem::path& folder);
  } cases[] = {
      {"deleted", [](const std::filesystem::path& f) { std::filesystem::remove(f / "a.csv"); }},
      {"its folder removed", [](const std::filesystem::path& f) { std::filesystem::remove_all(f); }},
      {"moved", [](const std::filesystem::path& f) { std::filesystem::rename(f / "a.csv", f / "b.csv"); }},
      {"replaced by another", [](const std::filesystem::path& f) {
         std::filesystem::remove(f / "a.csv");
         std::ofstream(f / "a.csv") << "another\n";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto folder = dir.Path() / "run";
    std::filesystem::create_directory(folder);
    TemperatureCsvFile file;
    ASSERT_EQ(file.Open((folder / "a.csv").string(), TemperatureCsvFile::Existing::Refuse),
              TemperatureCsvFile::Opened::Ok);
    ASSERT_TRUE(file.Write(kWinterEvening, kRow));
    c.act(folder);
    EXPECT_FALSE(file.Write(kWinterEvening, kRow));
    EXPECT_TRUE(file.Gone());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Rows(), 1);
  }
}

}  // namespace
}  // namespace tq70::test
