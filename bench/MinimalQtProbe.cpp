// The yardstick for the console's figures: a plain Qt Widgets program, one window with a
// few labels, measured exactly as the console probe measures the console.
//   tq70_bench_minimal_qt startup        shown_ms, painted_ms, then exits
//   tq70_bench_minimal_qt idle SECONDS   idle_cpu_percent and peak_rss_kib
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/ProbeSupport.h"

int main(int argc, char* argv[]) {
  using namespace tq70::bench;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "startup" && !(mode == "idle" && argc > 2)) {
    std::fprintf(stderr, "usage: %s startup | idle SECONDS\n", argv[0]);
    return 2;
  }
  Report("main_ms", MsSinceExec());
  QApplication app(argc, argv);

  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  for (const char* text : {"Channel 1: 23.5", "Channel 2: 24.1", "Channel 3: 22.8", "Port: COM1, 9600"})
    layout->addWidget(new QLabel(QString::fromUtf8(text), &window));
  FirstPaint paint(window);
  window.show();
  Report("shown_ms", MsSinceExec());
  if (!paint.Wait()) {
    std::fprintf(stderr, "the window was never painted\n");
    return 1;
  }
  Report("painted_ms", MsSinceExec());
  if (mode == "startup") return 0;

  Report("idle_cpu_percent", IdleCpuPercent(std::atof(argv[2])));
  Report("peak_rss_kib", static_cast<double>(PeakResidentKiB()));
  return 0;
}
