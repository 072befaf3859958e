// Start-up through Main and the end of the program, on the real event loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <memory>

#include "console/splash/ModOpenFile.h"
#include "console/splash/Main.h"
#include "console/splash/frmSplash.h"
#include "tests/support/FakeClock.h"

namespace tq70::test {
namespace {

constexpr int kDeadlineMs = 20000;  // generous: only a hang reaches it

// Runs the event loop until the program quits by itself (true) or the deadline passes.
bool RunUntilQuit() {
  bool deadlineHit = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [&] {
    deadlineHit = true;
    QCoreApplication::exit(1);
  });
  deadline.start(kDeadlineMs);
  const int rc = QApplication::exec();
  return rc == 0 && !deadlineHit;
}

TEST(Startup, MainRunsTheSplashOnA100MsTimerAndTheProgramEndsWithTheLastWindow) {
  SplashTimerOn = false;
  std::unique_ptr<QWidget> mainWindow;
  QElapsedTimer clock;
  qint64 mainShownAt = -1, splashGoneAt = -1;

  frmSplash* splash = Main([&] {
    mainShownAt = clock.elapsed();
    mainWindow = std::make_unique<QWidget>();
    mainWindow->show();
  });
  clock.start();
  ASSERT_NE(splash, nullptr);
  EXPECT_TRUE(splash->isVisible());
  EXPECT_TRUE(splash->Timer1.IsRunning());
  EXPECT_EQ(splash->Timer1.Interval(), 100);
  QObject::connect(splash, &QObject::destroyed, [&] {
    splashGoneAt = clock.elapsed();
    mainWindow->close();  // the operator closes the main window: nothing is left
  });

  ASSERT_TRUE(RunUntilQuit());
  EXPECT_GE(mainShownAt, 1300);  // 15 ticks of 100 ms, coarse timers may run a little early
  EXPECT_GT(splashGoneAt, mainShownAt);
  EXPECT_FALSE(SplashTimerOn);
}

class ProgramEnd : public ::testing::Test {
 protected:
  FakeClock clock;
  ManualTimer& timer = clock.NewTimer();
  std::unique_ptr<QWidget> mainWindow;
  QPointer<frmSplash> splash;

  void SetUp() override {
    SplashTimerOn = true;
    splash = new frmSplash(timer, [this] {
      mainWindow = std::make_unique<QWidget>();
      mainWindow->show();
    });
    splash->show();
  }
  void TearDown() override {
    delete splash.data();
    mainWindow.reset();
  }
  void ClickOnPicture() { QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(400, 300)); }
};

TEST_F(ProgramEnd, SplashClosedBeforeTheMainWindowEndsTheProgram) {
  clock.Advance(500);
  QTimer::singleShot(0, [this] { ClickOnPicture(); });
  EXPECT_TRUE(RunUntilQuit());
  EXPECT_EQ(mainWindow, nullptr);
}

TEST_F(ProgramEnd, SplashStillOpenKeepsTheProgramRunningAfterTheMainWindowCloses) {
  clock.Advance(1500);  // 15th tick: the main window is up
  ASSERT_NE(mainWindow, nullptr);
  bool splashOutlivedMain = false;
  QTimer::singleShot(0, [this] { mainWindow->close(); });
  QTimer::singleShot(200, [&] {
    splashOutlivedMain = splash && splash->isVisible();
    ClickOnPicture();
  });
  EXPECT_TRUE(RunUntilQuit());
  EXPECT_TRUE(splashOutlivedMain);
}

}  // namespace
}  // namespace tq70::test
