// The trend window's memory and redraw time with a full day of history, for
// scripts/measure.sh: 24 hours of 1 s polls are fed through the trend's data path with
// times of their own (no waiting), then the chart is drawn again with everything in view.
// Prints key=value lines. With --screenshot PATH it instead fills a few minutes (a channel
// in fault, a short silence) and saves the window as a PNG for the documentation.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtCharts/QChartView>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "console/QtPlatform.h"
#include "console/frmMain.h"
#include "console/trend/TrendWindow.h"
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

tq70::trend::Reading Poll(std::int64_t ms, int second, bool answered) {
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
  r.temps = t;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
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
  for (int s = 0; s < day; ++s) t.Take(Poll(end - (day - s) * 1000LL, s, s % 5000 != 0), false);
  t.SpanList()->setCurrentIndex(3);  // everything
  t.Redraw();
  app.processEvents();
  const long after = RssKiB();

  auto timeIt = [&](auto&& draw) {
    std::vector<double> ms;
    for (int i = 0; i < 30; ++i) {
      QElapsedTimer timer;
      timer.start();
      draw();
      ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return std::pair{ms[ms.size() / 2], ms.back()};
  };
  const auto data = timeIt([&] { t.Redraw(); });
  const auto painted = timeIt([&] {
    t.Redraw();
    t.ChartView()->repaint();
  });
  std::printf("trend_samples=%zu\n", t.History().Size());
  std::printf("trend_rss_start_kib=%ld\ntrend_rss_24h_kib=%ld\ntrend_rss_growth_kib=%ld\n", before, after,
              after - before);
  std::printf("trend_redraw_ms=%.2f\ntrend_redraw_max_ms=%.2f\n", data.first, data.second);
  std::printf("trend_redraw_paint_ms=%.2f\ntrend_redraw_paint_max_ms=%.2f\n", painted.first, painted.second);
  return 0;
}
