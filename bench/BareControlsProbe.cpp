// The honest floor for the console's start-up and memory: a program that builds the main
// window's controls from the same layout data, in the same Song face and size, and does
// nothing else (no engine, no serial library, no port list, no settings).
//   tq70_bench_bare_controls startup        shown_ms, painted_ms, then exits
//   tq70_bench_bare_controls idle SECONDS   idle_cpu_percent and peak_rss_kib
#include <QApplication>
#include <QFont>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/ProbeSupport.h"
#include "console/Layout.h"
#include "console/QtPlatform.h"
#include "console/WindowUnits.h"

int main(int argc, char* argv[]) {
  using namespace tq70;
  using namespace tq70::bench;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "startup" && !(mode == "idle" && argc > 2)) {
    std::fprintf(stderr, "usage: %s startup | idle SECONDS\n", argv[0]);
    return 2;
  }
  Report("main_ms", MsSinceExec());
  QApplication app(argc, argv);
  InstallSongFace();

  QWidget window;
  QFont font(units::kSongFace);
  font.setPointSizeF(14.25);
  window.setFont(font);
  window.setFixedSize(units::Px(layout::kClientWidthTwips), units::Px(layout::kClientHeightTwips));
  layout::BuildControls(&window, layout::MainWindowControls());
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
