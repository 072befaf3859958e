// The trend window's memory and redraw time with a full day of history, for
// scripts/measure.sh: 24 hours of 1 s polls are fed through the trend's data path with
// times of their own (no waiting), the chart drawn every ten minutes of them, then drawn
// again with everything in view. Prints key=value lines.
//   --pattern steady   a sound line, a channel in fault throughout, a missed poll now and then
//   --pattern flicker  as steady, and CH1 in fault every other poll (a loose wire)
//   --pattern random   every channel in and out of fault at random, polls missed at random
//   --sync-cost DIR    the trend's recording: rows 1 s apart into a file in DIR, the time
//                      of each row's write and sync (fdatasync), and of the write alone
//   --screenshot PATH  a few minutes (a channel in fault, a short silence) saved as a PNG
//                      for the documentation
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtCharts/QChartView>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "console/QtPlatform.h"
#include "console/frmMain.h"
#include "console/trend/TrendWindow.h"
#include "module/TemperatureCsv.h"
#include "protocol/Codings.h"
#include "serial/PosixSio.h"

namespace {

long RssKiB() {
  std::ifstream in("/proc/self/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "VmRSS:") {
      in >> value;
      return value;
    }
    in.ignore(1 << 12, '\n');
  }
  return -1;
}

enum class Pattern { Steady, Flicker, Random };

std::uint32_t seed = 12345;
std::uint32_t Next() {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 8;
}

tq70::trend::Reading Poll(std::int64_t ms, int second, bool answered, Pattern pattern = Pattern::Steady) {
  tq70::trend::Reading r;
  r.ms = ms;
  if (!answered) return r;
  tq70::trend::Temps t{};
  for (int ch = 0; ch < tq70::trend::kChannels; ++ch) {
    const double base = 180 + ch * 25;  // tenths apart per channel
    const double wave = 40 * std::sin(second / (300.0 + ch * 40)) + 6 * std::sin(second / (17.0 + ch));
    t[static_cast<std::size_t>(ch)] = static_cast<std::int16_t>(base + wave + (ch == 2 ? second / 6 % 60 : 0));
  }
  t[5] = tq70::Module1::FaultValue;  // channel 6 in fault, as on the demo module
  if (pattern == Pattern::Flicker && second % 2 == 1) t[0] = tq70::Module1::FaultValue;
  if (pattern == Pattern::Random) {
    for (auto& v : t)
      if (Next() % 4 == 0) v = tq70::Module1::FaultValue;
  }
  r.temps = t;
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Rows 1 s apart through the trend's recorder: each written and synced, then the same
// with the sync left out, in milliseconds per row.
int SyncCost(const std::string& dir) {
  const std::string path = dir + "/tq70-sync-probe.csv";
  auto rows = [&](tq70::module::TemperatureCsvFile::Calls calls) {
    tq70::trend::TrendRecorder recorder(calls);
    std::vector<double> ms;
    if (recorder.Open(path, true) != tq70::trend::TrendRecorder::OpenResult::Opened) return ms;
    for (int i = 0; i < 10; ++i) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      QElapsedTimer timer;
      timer.start();
      if (!recorder.Write(Poll(1'700'000'000'000 + i * 1000LL, i, true))) break;
      ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    recorder.Close();
    return ms;
  };
  const auto synced = rows(tq70::module::TemperatureCsvFile::SystemCalls());
  auto unsynced = tq70::module::TemperatureCsvFile::SystemCalls();
  unsynced.datasync = [](int) { return 0; };
  const auto plain = rows(unsynced);
  std::remove(path.c_str());
  if (synced.empty() || plain.empty()) return 1;
  std::printf("csv_row_sync_ms=%.2f\ncsv_row_sync_max_ms=%.2f\ncsv_row_write_ms=%.3f\n", Median(synced),
              *std::max_element(synced.begin(), synced.end()), Median(plain));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--sync-cost") return SyncCost(argv[2]);
  Pattern pattern = Pattern::Steady;
  if (argc == 3 && std::string(argv[1]) == "--pattern") {
    const std::string name = argv[2];
    if (name == "flicker") {
      pattern = Pattern::Flicker;
    } else if (name == "random") {
      pattern = Pattern::Random;
    } else if (name != "steady") {
      std::fprintf(stderr, "--pattern: steady, flicker or random\n");
      return 2;
    }
  }
  QApplication app(argc, argv);
  tq70::InstallSongFace();
  QTemporaryDir dir;
  tq70::PosixSio sio;
  tq70::SteadyTickCounter ticks;
  tq70::QtSettingsStore settings(dir.filePath("probe.conf"));
  tq70::QtMessageBox messages;
  tq70::frmMain w(tq70::QtConsolePlatform(sio, ticks, settings, messages));
  w.Load();
  w.OpenTrend();
  tq70::TrendWindow& t = *w.Trend();
  t.resize(1000, 620);
  app.processEvents();
  const std::int64_t end =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();

  if (argc == 3 && std::string(argv[1]) == "--screenshot") {
    const int seconds = 5 * 60;
    for (int s = 0; s < seconds; ++s) {
      const bool silent = s >= 200 && s < 212;
      t.Take(Poll(end - (seconds - s) * 1000LL, s, !silent), false);
    }
    t.SpanList()->setCurrentIndex(1);
    t.Redraw();
    app.processEvents();
    return t.grab().save(argv[2], "PNG") ? 0 : 1;
  }

  const long before = RssKiB();
  const int day = 24 * 3600;
  t.SpanList()->setCurrentIndex(3);  // everything
  for (int s = 0; s < day; ++s) {
    const bool answered = pattern == Pattern::Random ? Next() % 10 != 0 : s % 5000 != 0;
    t.Take(Poll(end - (day - s) * 1000LL, s, answered, pattern), s % 600 == 599);
  }
  app.processEvents();
  QElapsedTimer first;
  first.start();
  t.Redraw();
  t.ChartView()->repaint();
  const double firstMs = static_cast<double>(first.nsecsElapsed()) / 1e6;
  app.processEvents();
  const long after = RssKiB();

  // Wall time, median and max of 30, and the median of the thread's CPU time (what the
  // redraw costs itself on a machine others share).
  auto cpuMs = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
  };
  double cpuMedian = 0;
  auto timeIt = [&](auto&& draw) {
    std::vector<double> ms, cpu;
    for (int i = 0; i < 30; ++i) {
      QElapsedTimer timer;
      const double c0 = cpuMs();
      timer.start();
      draw();
      ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
      cpu.push_back(cpuMs() - c0);
    }
    std::sort(ms.begin(), ms.end());
    cpuMedian = Median(cpu);
    return std::pair{ms[ms.size() / 2], ms.back()};
  };
  const auto data = timeIt([&] { t.Redraw(); });
  const double dataCpu = cpuMedian;
  const auto painted = timeIt([&] {
    t.Redraw();
    t.ChartView()->repaint();
  });
  int runs = 0, points = 0;
  for (int ch = 1; ch <= tq70::trend::kChannels; ++ch) {
    runs += t.DrawnRuns(ch);
    points += t.DrawnPoints(ch);
  }
  std::printf("trend_samples=%zu\ntrend_runs=%d\ntrend_points=%d\n", t.History().Size(), runs, points);
  std::printf("trend_first_redraw_ms=%.2f\n", firstMs);
  std::printf("trend_rss_start_kib=%ld\ntrend_rss_24h_kib=%ld\ntrend_rss_growth_kib=%ld\n", before, after,
              after - before);
  std::printf("trend_redraw_ms=%.2f\ntrend_redraw_max_ms=%.2f\n", data.first, data.second);
  std::printf("trend_redraw_paint_ms=%.2f\ntrend_redraw_paint_max_ms=%.2f\n", painted.first, painted.second);
  std::printf("trend_redraw_cpu_ms=%.2f\ntrend_redraw_paint_cpu_ms=%.2f\n", dataCpu, cpuMedian);
  return 0;
}
