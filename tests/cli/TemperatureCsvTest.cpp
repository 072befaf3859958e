// The temperature CSV format: byte-order mark and header, local time with its offset,
// one decimal with '.' in any locale, empty cells and the status column.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <locale>
#include <sstream>

#include "module/TemperatureCsv.h"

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

}  // namespace
}  // namespace tq70::test
