// The console's main window wired as tq70-console wires it, minus the splash, for
// scripts/measure.sh:
//   tq70_bench_console_probe startup INI
//       shows frmMain (Load runs inside show) and reports main_ms, loaded_ms, painted_ms
//   tq70_bench_console_probe session INI SIM_LOG READS IDLE_SECONDS
//       opens COM1 at 9600 against tq70-sim, reads channel 1 READS times and reports
//       latency_ms for each (last reply byte on the line to the decoded CH1 field), then
//       idles with the port open and reports failed_reads, idle_cpu_percent and peak_rss_kib
// INI is an ini file with the [Ports] section (COM1=<the simulator's link>); the window's
// remembered port and rate go there too, never into the user's own settings.
#include <time.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/ProbeSupport.h"
#include "console/QtPlatform.h"
#include "console/frmMain.h"
#include "protocol/Module1.h"
#include "serial/PosixSio.h"

namespace {

using namespace tq70;
using namespace tq70::bench;

constexpr double kMsPerDay = 24.0 * 3600.0 * 1000.0;

// Message boxes go to standard error: a modal box would stall an unattended run.
class PrintedMessages final : public IMessageBox {
 public:
  void Show(QWidget*, const QString& title, const QString& text, QMessageBox::Icon) override {
    std::fprintf(stderr, "message box: %s: %s\n", title.toUtf8().constData(), text.toUtf8().constData());
  }
  bool Ask(QWidget* parent, const QString& title, const QString& text) override {
    Show(parent, title, text, QMessageBox::Question);
    return false;
  }
};

// Local wall-clock time of day in milliseconds, the clock and the form of tq70-sim's log
// stamps (system_clock, localtime_r).
double LocalMsOfDay(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto sub = t - std::chrono::system_clock::from_time_t(seconds);
  return (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec) * 1000.0 +
         std::chrono::duration<double, std::milli>(sub).count();
}

struct SentFrame {
  double msOfDay;   // when tq70-sim had written the frame's last byte, to the millisecond
  std::string hex;  // "01 03 02 00 F0 B8 24"
};

// The frames tq70-sim --verbose logged as sent: "HH:MM:SS.mmm tq70-sim: tx 01 03 ...".
std::vector<SentFrame> SentFrames(const std::string& logPath) {
  std::vector<SentFrame> frames;
  std::ifstream log(logPath);
  static const std::string kTag = " tq70-sim: tx ";
  for (std::string line; std::getline(log, line);) {
    const auto tag = line.find(kTag);
    int h = 0, m = 0, s = 0, ms = 0;
    if (tag != 12 || std::sscanf(line.c_str(), "%2d:%2d:%2d.%3d", &h, &m, &s, &ms) != 4) continue;
    frames.push_back({((h * 60.0 + m) * 60.0 + s) * 1000.0 + ms, line.substr(tag + kTag.size())});
  }
  return frames;
}

void RunLoopFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool OpenCom1At9600(frmMain& w) {
  const int com1 = w.List("ComboPort")->findText(QStringLiteral("COM1"));
  const int rate = w.List("Combt")->findText(QStringLiteral("9600"));
  if (com1 < 0 || rate < 0) return false;
  w.List("ComboPort")->setCurrentIndex(com1);
  w.List("Combt")->setCurrentIndex(rate);
  w.List("StopBit")->setCurrentIndex(0);
  w.List("Parity")->setCurrentIndex(0);
  w.Click("cmdOpenPort");
  return w.oComm()->PortOpen();
}

// One channel-1 read: the latency from the reply's last byte leaving tq70-sim to the
// decoded value landing in CH1, or a negative value when the read did not complete.
double TimedRead(frmMain& w, const std::string& simLog) {
  const std::size_t before = SentFrames(simLog).size();
  QLineEdit* ch1 = w.TextBox("CH1");
  QEventLoop loop;
  std::chrono::system_clock::time_point decoded{};
  bool armed = true;
  // The read blanks CH1 first; the next non-blank text is the decoded value.
  const auto conn = QObject::connect(ch1, &QLineEdit::textChanged, &loop, [&](const QString& text) {
    if (!armed || text.trimmed().isEmpty()) return;
    decoded = std::chrono::system_clock::now();
    armed = false;
    loop.quit();
  });
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  w.Click("Command8");
  loop.exec();
  QObject::disconnect(conn);
  if (armed) {
    std::fprintf(stderr, "read: no decoded value within 5 s\n");
    return -1.0;
  }

  std::vector<SentFrame> sent = SentFrames(simLog);
  for (int waited = 0; sent.size() <= before && waited < 2000; waited += 10) {
    RunLoopFor(10);
    sent = SentFrames(simLog);
  }
  if (sent.size() != before + 1) {
    std::fprintf(stderr, "read: tq70-sim logged %zu replies, expected one\n", sent.size() - before);
    return -1.0;
  }
  const std::string received = Module1::GetHEXString(w.Engine().RxFrame());
  if (sent.back().hex != received) {
    std::fprintf(stderr, "read: decoded %s but tq70-sim sent %s\n", received.c_str(), sent.back().hex.c_str());
    return -1.0;
  }
  double latency = LocalMsOfDay(decoded) - sent.back().msOfDay;
  if (latency < -kMsPerDay / 2) latency += kMsPerDay;  // midnight in between
  return latency;
}

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s startup INI | session INI SIM_LOG READS IDLE_SECONDS\n", program);
  return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "startup" && argc == 3) || (mode == "session" && argc == 6))) return Usage(argv[0]);
  Report("main_ms", MsSinceExec());

  // As main() does, less the splash.
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("tq70-console"));
  QCoreApplication::setApplicationName(QStringLiteral("tq70-console"));
  Q_INIT_RESOURCE(console);
  InstallSongFace();

  QtSettingsStore settings(QString::fromLocal8Bit(argv[2]));
  PosixSio sio(LoadPortMap(settings.Raw()));
  SteadyTickCounter ticks;
  PrintedMessages messages;
  auto window = std::make_unique<frmMain>(QtConsolePlatform(sio, ticks, settings, messages));
  FirstPaint paint(*window);
  window->show();  // Load() runs in the first show event
  Report("loaded_ms", MsSinceExec());
  if (window->oComm() == nullptr) {
    std::fprintf(stderr, "the window did not load\n");
    return 1;
  }
  if (!paint.Wait()) {
    std::fprintf(stderr, "the window was never painted\n");
    return 1;
  }
  Report("painted_ms", MsSinceExec());
  if (mode == "startup") return 0;

  const std::string simLog = argv[3];
  const int reads = std::atoi(argv[4]);
  if (!OpenCom1At9600(*window)) {
    std::fprintf(stderr, "COM1 did not open at 9600\n");
    return 1;
  }
  // A random pause before each read spreads the reply's arrival over the 50 ms poll
  // period, as an operator's clicks would; back-to-back reads would lock to one phase.
  std::mt19937 rng(70);
  std::uniform_int_distribution<int> pause(100, 149);
  int failed = 0;
  for (int i = 0; i < reads; ++i) {
    RunLoopFor(pause(rng));
    const double latency = TimedRead(*window, simLog);
    if (latency < 0) {
      ++failed;
    } else {
      Report("latency_ms", latency);
    }
  }
  Report("failed_reads", failed);
  Report("idle_cpu_percent", IdleCpuPercent(std::atof(argv[5])));
  Report("peak_rss_kib", static_cast<double>(PeakResidentKiB()));
  return 0;
}
