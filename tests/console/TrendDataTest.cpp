// The trend's data path without windows: history and drawing, the poll through the
// engine on a fake line and a manual clock, recording to CSV files.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "console/RequestEngine.h"
#include "console/trend/TrendHistory.h"
#include "console/trend/TrendPoller.h"
#include "console/trend/TrendRecorder.h"
#include "protocol/Codings.h"
#include "protocol/Module1.h"
#include "tests/support/FakeClock.h"
#include "tests/support/RecordingSio.h"
#include "tests/support/TempDir.h"

namespace tq70::test {
namespace {

using trend::Temps;
// F is the module's fault marker, and kTemps mixes it with ordinary tenths of a degree: the
// recorder test expects 253 to be written as 25.3, -3 as -0.3 and 1000 as 100.0, while the F on
// index 6 gives an empty cell and "fault CH7".
constexpr std::int16_t F = Module1::FaultValue;
constexpr Temps kTemps = {253, -3, -5, 250, 1000, 1, F, 25};

// faultChannel is a zero-based index, so Flat(11, 2) puts the fault on the third channel and -1
// leaves every channel whole; the result is an optional so it sits in the same list as a missed
// poll's std::nullopt.
std::optional<Temps> Flat(std::int16_t v, int faultChannel = -1) {
  Temps t;
  t.fill(v);
  if (faultChannel >= 0) t[static_cast<std::size_t>(faultChannel)] = F;
  return t;
}

// ---------------------------------------------------------------- history

TEST(TrendHistoryTest, FaultsAndMissedPollsAreGapsNeverPoints) {
  // runs counts the unbroken stretches of the drawn line and points the samples across all of
  // them; for example "a fault in the middle" on channel 2 keeps the first and third polls as two
  // one-point runs, giving 2 and 2.
  struct Case {
    const char* name;
    std::vector<std::optional<Temps>> polls;  // one a second
    int channel;
    int runs;
    int points;
  } cases[] = {
      {"all good", {Flat(10), Flat(11), Flat(12)}, 0, 1, 3},
      {"a fault in the middle", {Flat(10), Flat(11, 2), Flat(12)}, 2, 2, 2},
      {"the fault leaves other channels whole", {Flat(10), Flat(11, 2), Flat(12)}, 0, 1, 3},
      {"a missed poll breaks every line", {Flat(10), std::nullopt, Flat(12)}, 5, 2, 2},
      {"only faults", {Flat(1, 7), Flat(2, 7)}, 7, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    trend::TrendHistory h;
    // The pre-increment puts the samples at 1'001'000, 1'002'000 and so on, so drawing from
    // 1'000'000 to the final t covers every one of them, with 800 columns against at most three
    // samples.
    std::int64_t t = 1'000'000;
    for (const auto& p : c.polls) h.Add(t += 1000, p);
    const trend::Line line = h.Draw(c.channel, 1'000'000, t, 800);
    // An ASSERT here ends the whole test, so the cases after a failing one are not run.
    ASSERT_EQ(static_cast<int>(line.runs.size()), c.runs);
    int points = 0;
    for (const auto& run : line.runs) {
      points += static_cast<int>(run.size());
      for (const auto& p : run) EXPECT_GT(p.degrees, -200.0) << "a fault is never drawn as a value";
    }
    EXPECT_EQ(points, c.points);
  }
}

TEST(TrendHistoryTest, ADayAtOneSecondIsKeptAndDrawnToTheColumns) {
  trend::TrendHistory h;
  const std::int64_t start = 1'700'000'000'000;
  // The history is fed 26 hours at one sample a second; the checks only demand that at least the
  // latest 24 hours remain and that the size never passes kMaxSamples.
  const int seconds = 26 * 3600;
  for (int s = 0; s < seconds; ++s) {
    Temps t;
    // The values cycle over 200..206 tenths, so the low must be exactly 20.0; the single 1234 at
    // hour 20 lies in the last 24 hours and must come out as a high of 123.4 even though each of
    // the 700 columns covers many samples.
    t.fill(static_cast<std::int16_t>(200 + s % 7));
    if (s == 20 * 3600) t[3] = 1234;  // one spike must survive the drawing
    h.Add(start + s * 1000LL, t);
  }
  EXPECT_GE(h.Size(), 24u * 3600u);
  EXPECT_LE(h.Size(), trend::TrendHistory::kMaxSamples);
  EXPECT_GE(h.Latest().ms - h.At(0).ms, 24LL * 3600 * 1000);
  const trend::Line line = h.Draw(3, h.At(0).ms, h.Latest().ms, 700);
  std::size_t points = 0;
  for (const auto& run : line.runs) points += run.size();
  // The bound allows two points a column however many samples fall into it.
  EXPECT_LE(points, 2u * 700u);
  EXPECT_EQ(line.high, 123.4);
  EXPECT_EQ(line.low, 20.0);
}

// A loose wire: however a channel flickers into fault and polls go missing, a day is
// drawn to the columns, never to the number of gaps.
TEST(TrendHistoryTest, FlickerAndMissedPollsAreDrawnToTheColumnsNotTheGaps) {
  // A fixed seed makes the "random" cases the same on every run; the shift drops the generator's
  // low 8 bits.
  std::uint32_t seed = 7;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  struct Case {
    const char* name;
    // Both are asked per poll, but fault only when missed returned false; in the random case each
    // call advances the shared generator, so that call order fixes which polls are affected.
    std::function<bool(int)> missed, fault;  // of poll i
  } cases[] = {
      {"CH1 in fault every other poll", [](int) { return false; }, [](int i) { return i % 2 == 1; }},
      {"random faults and missed polls", [&](int) { return next() % 7 == 0; }, [&](int) { return next() % 3 == 0; }},
  };
  const std::int64_t start = 1'700'000'000'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    trend::TrendHistory h;
    // Values cycle over 200..249 tenths, and the fault always lands on channel 0, the channel
    // drawn below.
    for (int i = 0; i < 24 * 3600; ++i) h.Add(start + i * 1000LL, c.missed(i) ? std::nullopt : Flat(static_cast<std::int16_t>(200 + i % 50), c.fault(i) ? 0 : -1));
    for (int columns : {700, 50}) {
      const trend::Line line = h.Draw(0, h.At(0).ms, h.Latest().ms, columns);
      std::size_t points = 0;
      for (const auto& run : line.runs) points += run.size();
      // The run count is capped by the columns, not by the gaps: with 50 columns at most 26 runs,
      // although the every-other-poll case holds 43200 faults; points > 0 checks the flicker does
      // not blank the line.
      EXPECT_LE(line.runs.size(), static_cast<std::size_t>(columns / 2 + 1)) << columns;
      EXPECT_LE(points, 2u * static_cast<std::size_t>(columns)) << columns;
      EXPECT_GT(points, 0u);
    }
    // A minute shows each missed poll and fault as a gap.
    const trend::Line minute = h.Draw(0, h.Latest().ms - 60'000, h.Latest().ms, 700);
    EXPECT_GE(minute.runs.size(), 10u);
  }
}

// Drawing from block summaries gives exactly the line that reading every sample gives:
// with gaps and faults, with the oldest samples gone, for spans and widths of all sizes.
TEST(TrendHistoryTest, SummariesDrawTheSameLineAsEverySample) {
  trend::TrendHistory h;
  std::uint32_t seed = 11;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  const std::int64_t start = 1'700'000'000'000;
  // 5000 polls more than the cap mean the earliest samples are gone, so the summaries are compared
  // on a history whose start has moved.
  const int polls = static_cast<int>(trend::TrendHistory::kMaxSamples) + 5000;  // the first ones are dropped
  for (int i = 0; i < polls; ++i) {
    // Roughly one poll in 997 is missed, leaving a gap that both drawing paths must split the line
    // at.
    if (next() % 997 == 0) {
      h.Add(start + i * 1000LL, std::nullopt);
      continue;
    }
    Temps t;
    // Each channel gets next() % 400, i.e. 0..399 tenths (the +200 and -200 cancel), so
    // neighbouring samples differ widely and a wrong merge changes low or high.
    for (auto& v : t) v = static_cast<std::int16_t>(200 + static_cast<int>(next() % 400) - 200);
    // About one sample in 1499 carries -2048 on index 2, which only the channel-2 views below see.
    if (next() % 1499 == 0) t[2] = -2048;
    h.Add(start + i * 1000LL, t);
  }
  // Exact equality, doubles included: the summary path must give the very same line as the
  // per-sample path, not one that is merely close.
  auto same = [](const trend::Line& a, const trend::Line& b) {
    if (a.low != b.low || a.high != b.high || a.runs.size() != b.runs.size()) return false;
    for (std::size_t r = 0; r < a.runs.size(); ++r) {
      if (a.runs[r].size() != b.runs[r].size()) return false;
      for (std::size_t k = 0; k < a.runs[r].size(); ++k) {
        if (a.runs[r][k].ms != b.runs[r][k].ms || a.runs[r][k].degrees != b.runs[r][k].degrees) return false;
      }
    }
    return true;
  };
  const std::int64_t first = h.At(0).ms, last = h.Latest().ms;
  const struct {
    std::int64_t from, to;
    int columns;
  } views[] = {{first, last, 700}, {first, last, 1}, {first - 5000, last + 5000, 333}, {last - 3'600'000, last, 700},
               {last - 60'000, last, 700}, {first + 12345, first + 98765, 50}, {first, last, 100000}};
  for (const auto& v : views) {
    // Channel 2 is the one holding the -2048 samples; 0 and 7 hold only ordinary values.
    for (int ch : {0, 2, 7}) {
      EXPECT_TRUE(same(h.Draw(ch, v.from, v.to, v.columns), h.DrawEachSample(ch, v.from, v.to, v.columns)))
          << "channel " << ch << " from " << v.from - first << " to " << v.to - first << " in " << v.columns;
    }
  }
}

// ---------------------------------------------------------------- the poll

class TrendPollerTest : public ::testing::Test {
 public:
  FakeClock clock;
  RecordingSio sio;
  // The engine takes the fake clock and builds its timers from it, so clock.Advance drives both
  // its reply timeouts and the poller's interval timer.
  RequestEngine engine{sio, clock, [this] { return clock.MakeTimer(); }};
  std::optional<std::uint8_t> station = 1;  // nothing: the box holds no station
  // The poller reads its timestamps from the fake clock and its station through the lambda at each
  // call, so a test may change station after construction, as the refusal test does before Start.
  trend::TrendPoller poller{engine, clock.MakeTimer(), [this] { return static_cast<std::int64_t>(clock.Now()); },
                            [this] { return station; }};
  std::vector<trend::Reading> readings;
  std::vector<trend::StopReason> stops;
  std::vector<QString> monitor;
  ScopedConnection c1, c2, c3;
  // While false, onWrite queues no reply, so each poll waits out the engine's timeout.
  bool answering = true;

  void SetUp() override {
    // Port 3 must be marked present before OpenComm can succeed on the fake line, and PortOpened
    // then tells the started engine the line is usable.
    sio.present.insert(3);
    engine.Start();
    ASSERT_EQ(engine.Comm()->OpenComm(3, 9600, 0, 0), 0);
    engine.PortOpened();
    c1 = poller.Polled.Connect([this](const trend::Reading& r) { readings.push_back(r); });
    c2 = poller.Stopped.Connect([this](trend::StopReason why) { stops.push_back(why); });
    c3 = engine.Monitor.Connect([this](const QString& line) { monitor.push_back(line); });
    // Only a request whose fourth and sixth bytes match those of the poll frame "01 03 00 28 00
    // 08" gets the canned reply; any other request stays unanswered.
    sio.onWrite = [this](int port, const ByteArray& request) {
      if (!answering) return;
      if (request[3] == 0x28 && request[5] == 8) {
        sio.Queue(port, Module1::MakeFrame("01 03 10 00 FD FF FD FF FB 00 FA 03 E8 00 01 F8 00 00 19"));
      }
    };
  }
  // Counts the frames the console sent on the fake line; replies queued by onWrite are not
  // included.
  std::size_t Writes() const { return sio.writes.size(); }
};

TEST_F(TrendPollerTest, PollsAtOnceThenEveryIntervalAndFollowsAChange) {
  ASSERT_EQ(poller.Start(), trend::StartRefusal::None);
  EXPECT_EQ(Module1::GetHEXString(sio.writes.at(0)), Module1::GetHEXString(Module1::MakeFrame("01 03 00 28 00 08")));
  // Start sends at once at 0 ms, and at the first 2 s interval polls follow at 2000, 4000, 6000
  // and 8000, so 9999 ms gives 5 writes.
  clock.Advance(2000 * 5 - 1);
  EXPECT_EQ(Writes(), 5u) << "2 s at first";
  // The new interval counts from the change at 9999 ms: nothing by 19989, one poll by 20009, then
  // three more by 50009 for 9.
  poller.SetIntervalSeconds(10);
  clock.Advance(9990);
  EXPECT_EQ(Writes(), 5u);
  clock.Advance(20);
  EXPECT_EQ(Writes(), 6u) << "one new interval after the change";
  clock.Advance(30000);
  EXPECT_EQ(Writes(), 9u);
  // The last poll's answer is let in before Stop, so all 9 polls yield a reading.
  clock.Advance(1000);  // the last poll's reply
  poller.Stop();
  clock.Advance(60000);
  EXPECT_EQ(Writes(), 9u);
  ASSERT_EQ(readings.size(), 9u);
  // The first reading holds the canned reply's values: 253 on CH1 and the fault marker on index 6.
  EXPECT_EQ((*readings[0].temps)[0], 253);
  EXPECT_EQ((*readings[0].temps)[6], F);
  EXPECT_EQ(poller.Missed(), 0);
}

TEST_F(TrendPollerTest, MissedPollsAreCountedNeverPileUpAndRecover) {
  answering = false;
  // With no answers and a 1 s interval, 20 s would give 20 polls if ticks piled up; each poll
  // waiting out its timeout instead skips ticks.
  poller.SetIntervalSeconds(1);
  poller.Start();
  clock.Advance(20000);
  // One poll in the engine at most: on the line, or waiting out the late answer of the
  // poll before it.
  EXPECT_LE(engine.Waiting() + (engine.Awaiting() ? 1u : 0u), 1u) << "no poll queued while one waits";
  EXPECT_LT(Writes(), 20u) << "a poll that waits skips the ticks";
  EXPECT_GE(poller.Missed(), 3);
  EXPECT_TRUE(poller.Silent());
  // A missed poll is still reported through Polled, as a reading without temperatures.
  for (const auto& r : readings) EXPECT_FALSE(r.temps.has_value());
  answering = true;
  // Once answers return, Silent clears and MissedInRow restarts at 0, while Missed keeps the
  // total.
  clock.Advance(5000);
  EXPECT_FALSE(poller.Silent());
  EXPECT_EQ(poller.MissedInRow(), 0);
  EXPECT_TRUE(readings.back().temps.has_value());
}

TEST_F(TrendPollerTest, PollsAreQuietInTheMonitorUnlessAsked) {
  poller.Start();
  // The first poll, sent at Start and answered within this second, must leave no monitor lines.
  clock.Advance(1000);
  EXPECT_TRUE(monitor.empty());
  poller.SetShowInMonitor(true);
  // At the default 2 s interval, 1000..3000 ms holds exactly one poll, so one send line and one
  // receive line.
  clock.Advance(2000);
  ASSERT_EQ(monitor.size(), 2u);
  EXPECT_TRUE(monitor[0].startsWith("发送: "));
  EXPECT_TRUE(monitor[1].startsWith("接收: "));
}

TEST_F(TrendPollerTest, EndsWhenTheLineIsNoLongerOurs) {
  struct Case {
    const char* name;
    std::function<void(TrendPollerTest&)> end;
    trend::StopReason why;
  } cases[] = {
      {"closed", [](TrendPollerTest& t) { t.engine.PortClosed(); t.engine.Comm()->CloseComm(); },
       trend::StopReason::PortClosed},
      {"detection", [](TrendPollerTest& t) { t.engine.StandAside(); }, trend::StopReason::Detecting},
      {"adapter pulled", [](TrendPollerTest& t) { t.sio.baudOf[3] = 0; }, trend::StopReason::PortLost},
      {"adapter pulled, its rate still reported: every write fails",
       [](TrendPollerTest& t) { t.sio.forced["sio_write"] = -1; }, trend::StopReason::SendFailed},
  };
  // The cases share one engine and poller, so each starts by undoing the last: a pulled adapter
  // and forced write failure are cleared, the port reopened if the "closed" case shut it, the
  // request code set back to 0 and the line reported open again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stops.clear();
    monitor.clear();
    sio.baudOf.clear();
    sio.forced.clear();
    if (!engine.Comm()->PortOpen()) {
      ASSERT_EQ(engine.Comm()->OpenComm(3, 9600, 0, 0), 0);
    }
    engine.SetRequestCode(0);
    engine.PortOpened();
    ASSERT_EQ(poller.Start(), trend::StartRefusal::None);
    // 500 ms puts a poll in flight before the line is taken away; the following 5000 ms give the
    // poller time to notice and report exactly one reason.
    clock.Advance(500);
    c.end(*this);
    clock.Advance(5000);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0], c.why);
    EXPECT_FALSE(poller.Running());
    const std::size_t writes = Writes();
    clock.Advance(10000);
    EXPECT_EQ(Writes(), writes) << "nothing more is sent";
    // Repeated failed sends must not flood the monitor: at most one "发送失败" line.
    EXPECT_LE(std::count_if(monitor.begin(), monitor.end(), [](const QString& l) { return l.startsWith("发送失败"); }), 1)
        << "a failed send is said once";
  }
}

TEST_F(TrendPollerTest, ClosedPortOrBadStationRefusesToStartAndSendsNothing) {
  station = std::nullopt;
  // The station is refused even with the port open; only after a valid station does the closed
  // port give its own refusal.
  EXPECT_EQ(poller.Start(), trend::StartRefusal::BadStation);
  station = 1;
  engine.PortClosed();
  engine.Comm()->CloseComm();
  EXPECT_EQ(poller.Start(), trend::StartRefusal::PortClosed);
  clock.Advance(10000);
  EXPECT_EQ(Writes(), 0u);
  EXPECT_FALSE(poller.Running());
}

// ---------------------------------------------------------------- recording

std::string ReadFile(const std::filesystem::path& p) {
  // Read in binary so the byte order mark and line endings reach the checks unchanged.
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TrendRecorderTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Each test gets a fresh temporary folder, and File joins a name onto it.
  std::filesystem::path File(const char* name) const { return std::filesystem::path(dir.Path()) / name; }
};

TEST_F(TrendRecorderTest, RowsUnderACommaLocaleKeepPointsEmptyCellsAndStatus) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // The string is copied because the pointer setlocale returns may be overwritten by the next
  // setlocale call.
  const std::string saved = old ? old : "C";
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 is installed by install-deps.sh";
  // Both the C locale and the C++ global locale use a decimal comma here, yet the recorder must
  // still write 25.3 with a point.
  std::locale::global(std::locale("de_DE.UTF-8"));
  trend::TrendRecorder r;
  ASSERT_EQ(r.Open(File("a.csv").string(), false), trend::TrendRecorder::OpenResult::Opened);
  const std::int64_t ms = 1'700'000'000'000;
  EXPECT_TRUE(r.Write({ms, kTemps}));
  EXPECT_TRUE(r.Write({ms + 1000, std::nullopt}));
  EXPECT_TRUE(r.Write({ms + 2000, Flat(-12)}));
  r.Close();
  // Both locales are restored before the file is read so the checks themselves run under the
  // classic locale.
  std::locale::global(std::locale::classic());
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(r.Rows(), 3);
  std::istringstream lines(ReadFile(File("a.csv")));
  std::string header, a, b, c, extra;
  std::getline(lines, header);
  std::getline(lines, a);
  std::getline(lines, b);
  std::getline(lines, c);
  EXPECT_FALSE(std::getline(lines, extra));
  // The header starts with the UTF-8 byte order mark, followed by time, eight channel columns and
  // status.
  EXPECT_EQ(header, "\xEF\xBB\xBFtime,CH1 (°C),CH2 (°C),CH3 (°C),CH4 (°C),CH5 (°C),CH6 (°C),CH7 (°C),CH8 (°C),status");
  // "2026-12-13T23:41:07+01:00": digits where the pattern has 9, the rest as it stands.
  const std::string pattern = "9999-99-99T99:99:99+99:99";
  // The time stamp is local time with its offset, 25 characters, which is why the rows are
  // compared from substr(25); the offset sign may be '+' or '-'.
  bool shaped = a.size() >= pattern.size();
  for (std::size_t i = 0; shaped && i < pattern.size(); ++i) {
    const char ch = a[i];
    shaped = pattern[i] == '9' ? (ch >= '0' && ch <= '9') : pattern[i] == '+' ? (ch == '+' || ch == '-') : ch == pattern[i];
  }
  EXPECT_TRUE(shaped) << a;
  EXPECT_EQ(a.substr(25), ",25.3,-0.3,-0.5,25.0,100.0,0.1,,2.5,fault CH7");
  // A missed poll leaves all eight cells empty and says "no reply".
  EXPECT_EQ(b.substr(25), ",,,,,,,,,no reply");
  EXPECT_EQ(c.substr(25), ",-1.2,-1.2,-1.2,-1.2,-1.2,-1.2,-1.2,-1.2,ok");
}

TEST_F(TrendRecorderTest, AnExistingFileIsNotTouchedUnlessReplaced) {
  const auto path = File("kept.csv");
  { std::ofstream(path) << "earlier work\n"; }
  trend::TrendRecorder r;
  // Without replace an existing file is reported as Exists and left as it was; with replace it is
  // truncated.
  EXPECT_EQ(r.Open(path.string(), false), trend::TrendRecorder::OpenResult::Exists);
  EXPECT_FALSE(r.Recording());
  EXPECT_EQ(ReadFile(path), "earlier work\n");
  EXPECT_EQ(r.Open(path.string(), true), trend::TrendRecorder::OpenResult::Opened);
  r.Close();
  EXPECT_EQ(ReadFile(path).find("earlier"), std::string::npos);
}

TEST_F(TrendRecorderTest, AWriteErrorStopsRecordingAndKeepsEarlierRows) {
  // A file size limit makes the kernel refuse writes past it (EFBIG), as a full disk would.
  const auto path = File("limited.csv");
  trend::TrendRecorder r;
  ASSERT_EQ(r.Open(path.string(), false), trend::TrendRecorder::OpenResult::Opened);
  // Open comes before the limit, so the header is written freely; only the rows meet the 600-byte
  // cap.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // SIGXFSZ is ignored so a write past the limit fails with EFBIG instead of ending the process;
  // limit and handler are both put back right after the loop.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 600;
  setrlimit(RLIMIT_FSIZE, &small);
  int written = 0;
  // The loop stops at the first Write that returns false, at most 20 rows.
  for (int i = 0; i < 20 && r.Write({1'700'000'000'000 + i * 1000LL, kTemps}); ++i) ++written;
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(r.Recording());
  EXPECT_GT(written, 2);
  EXPECT_EQ(r.Rows(), written);
  EXPECT_EQ(r.Error(), "文件太大");
  std::istringstream lines(ReadFile(path));
  std::string line;
  int complete = 0;
  std::getline(lines, line);  // header
  while (std::getline(lines, line)) {
    // Only whole rows end in "fault CH7", so counting them shows every row counted by Rows made it
    // into the file in full.
    if (line.ends_with("fault CH7")) ++complete;
  }
  EXPECT_EQ(complete, written) << "every row reported written is whole in the file";
  EXPECT_EQ(ReadFile(path).back(), '\n') << "the row cut by the limit is removed";
}

TEST_F(TrendRecorderTest, FilesThatCannotBeWrittenSayWhy) {
  struct {
    std::string path;
    bool replace;
    const char* why;
  } cases[] = {
      {"/dev/full", true, "磁盘已满"},
      {File("gone/x.csv").string(), false, "文件夹不存在"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    trend::TrendRecorder r;
    EXPECT_EQ(r.Open(c.path, c.replace), trend::TrendRecorder::OpenResult::Failed);
    EXPECT_EQ(r.Error(), c.why);
    EXPECT_FALSE(r.Recording());
  }
}

}  // namespace
}  // namespace tq70::test
