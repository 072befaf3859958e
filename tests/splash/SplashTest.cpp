// The splash on a manual timer: tick schedule, clicks, activation, link colours and link.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <memory>
#include <vector>

#include "console/splash/ModOpenFile.h"
#include "console/splash/frmSplash.h"
#include "tests/support/FakeClock.h"
#include "tq70_build_config.h"

namespace tq70::test {
namespace {

// Objects closed with deleteLater are freed only when deferred-delete events are processed; the
// tests call this before checking that splash became null.
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// True if any top-level widget, the splash or the main window included, is still shown.
bool AnyWindowVisible() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) return true;
  return false;
}

class SplashFixture : public ::testing::Test {
 protected:
  FakeClock clock;
  // The timer comes from the clock, so clock must be declared first; clock.Advance drives the
  // timer's ticks.
  ManualTimer& timer = clock.NewTimer();
  // Counts calls of the callback that shows the main window.
  int mainShown = 0;
  std::unique_ptr<QWidget> mainWindow;  // stands in for frmMain
  // A QPointer, so it reads as null once the splash has deleted itself.
  QPointer<frmSplash> splash;
  // Every URL the splash hands to the shell, recorded by the replacement installed in SetUp.
  std::vector<QUrl> opened;

  void SetUp() override {
    SplashTimerOn = false;
    // Replaces the shell call so nothing is opened; returning true reports success.
    ModOpenFile::SetShellOpen([this](const QUrl& url) {
      opened.push_back(url);
      return true;
    });
    splash = new frmSplash(timer, [this] {
      ++mainShown;
      mainWindow = std::make_unique<QWidget>();
      mainWindow->show();
    });
  }

  void TearDown() override {
    // Deleting a null pointer does nothing, so a splash that already deleted itself is handled.
    delete splash.data();
    mainWindow.reset();
    FlushDeletes();
    // Clears the replacement, whose lambda captures this fixture and would otherwise outlive it.
    ModOpenFile::SetShellOpen({});
  }

  // What Main does.
  void Show() {
    SplashTimerOn = true;
    splash->show();
  }

  // One tick is 100 ms, the timer's interval.
  void Ticks(int n) { clock.Advance(static_cast<std::uint64_t>(n) * 100); }

  // A click on widget w, handed on to its parents as long as nobody takes it.
  static void ClickOn(QWidget* w, QPoint pos) { QTest::mouseClick(w, Qt::LeftButton, {}, pos); }
  // (400, 300) lies inside the 800 by 641 picture, above the frame at y 642.
  void ClickOnPicture() { ClickOn(splash, {400, 300}); }

  static void MoveOver(QWidget* w, QPoint pos) {
    // A move with no button held, delivered straight to w by sendEvent.
    QMouseEvent move(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
  }

  static void Activate(QWidget* w) {
    // Activation arrives as an event sent directly to the widget, not through the window system.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(w, &activate);
  }

  QColor LinkColour() const { return splash->labURL->palette().color(QPalette::WindowText); }
};

TEST_F(SplashFixture, LaysOutTheWindowAsDesigned) {
  EXPECT_EQ(splash->windowType(), Qt::SplashScreen);
  EXPECT_TRUE(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
  // One pixel wider than the picture; the frame below it starts at y 642.
  EXPECT_EQ(splash->size(), QSize(801, 712));
  EXPECT_EQ(splash->Picture().size(), QSize(800, 641));  // the JPEG came through the resource

  EXPECT_EQ(splash->Frame1->title(), QStringLiteral("版权信息"));
  EXPECT_EQ(splash->Frame1->geometry(), QRect(0, 642, 802, 67));
  EXPECT_EQ(splash->Label1->geometry(), QRect(9, 18, 484, 19));
  EXPECT_EQ(splash->Label1->text(), QStringLiteral("TQ70 温度变送模块调试软件 Velmora V1.0"));
  EXPECT_EQ(splash->labURL->text(), QString::fromUtf8(build::kMakerUrl));
  EXPECT_EQ(splash->labURL->pos(), QPoint(346, 36));
  EXPECT_EQ(splash->labURL->size(), splash->labURL->sizeHint());
  EXPECT_TRUE(splash->labURL->alignment().testFlag(Qt::AlignRight));
  for (const QLabel* label : {splash->Label1, splash->labURL}) {
    EXPECT_EQ(label->font().family(), QStringLiteral("宋体"));
    EXPECT_EQ(label->font().pointSize(), 9);
  }

  Show();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Centred on the available screen area, within 2 pixels by Manhattan distance.
  EXPECT_LE((splash->frameGeometry().center() - screen.center()).manhattanLength(), 2);
}

TEST_F(SplashFixture, ShowsMainAtTheFifteenthTickAndClosesAtTheTwentieth) {
  EXPECT_FALSE(timer.IsRunning());  // off when created
  EXPECT_EQ(timer.Interval(), 100);
  Show();
  EXPECT_TRUE(timer.IsRunning());  // the first showing activates it

  // The main window appears exactly at the 15th tick, and SplashTimerOn is cleared at the same
  // moment.
  Ticks(14);
  EXPECT_EQ(mainShown, 0);
  Ticks(1);
  EXPECT_EQ(mainShown, 1);
  EXPECT_FALSE(SplashTimerOn);
  Ticks(4);
  EXPECT_TRUE(splash->isVisible());
  // The 20th tick stops the timer and schedules the splash's deletion, seen after FlushDeletes;
  // the main window is not shown a second time.
  Ticks(1);
  EXPECT_FALSE(timer.IsRunning());
  FlushDeletes();
  EXPECT_TRUE(splash.isNull());
  EXPECT_EQ(mainShown, 1);
  EXPECT_TRUE(mainWindow->isVisible());
}

TEST_F(SplashFixture, ClickOnThePictureBeforeTheFifteenthTickLeavesNoWindow) {
  Show();
  Ticks(10);
  // At tick 10 the main window has not been shown; a click then closes the splash and leaves no
  // window at all, even after 30 more ticks.
  ClickOnPicture();
  EXPECT_FALSE(timer.IsRunning());
  FlushDeletes();
  EXPECT_TRUE(splash.isNull());
  Ticks(30);
  EXPECT_EQ(mainShown, 0);
  EXPECT_FALSE(AnyWindowVisible());
}

TEST_F(SplashFixture, ClickOnThePictureAfterTheFifteenthTickClosesOnlyTheSplash) {
  Show();
  Ticks(16);
  ClickOnPicture();
  FlushDeletes();
  EXPECT_TRUE(splash.isNull());
  EXPECT_EQ(mainShown, 1);
  EXPECT_TRUE(mainWindow->isVisible());
}

TEST_F(SplashFixture, ClicksOnTheFrameAndItsLabelsAreNotClicksOnThePicture) {
  Show();
  // Clicks on the frame, its title label and the link do not close the splash; only the link click
  // reaches the shell.
  ClickOn(splash->Frame1, {700, 40});
  ClickOn(splash->Label1, {20, 8});
  ClickOn(splash->labURL, splash->labURL->rect().center());
  FlushDeletes();
  ASSERT_FALSE(splash.isNull());
  EXPECT_TRUE(splash->isVisible());
  EXPECT_TRUE(timer.IsRunning());
  EXPECT_EQ(opened.size(), 1u);  // only the link does something
}

TEST_F(SplashFixture, ActivationAfterTheFifteenthTickStopsTheTimer) {
  Show();
  Ticks(5);
  Activate(splash);  // before the 15th: keeps counting
  EXPECT_TRUE(timer.IsRunning());
  Ticks(10);
  ASSERT_EQ(mainShown, 1);
  // Once the main window is up, activation stops the timer, so 50 further ticks leave the count at
  // 15 and the splash open until clicked.
  Activate(splash);  // the operator brings the splash back to the front
  EXPECT_FALSE(timer.IsRunning());
  Ticks(50);
  EXPECT_EQ(splash->SplashTicks(), 15);
  EXPECT_TRUE(splash->isVisible());
  ClickOnPicture();
  FlushDeletes();
  EXPECT_TRUE(splash.isNull());
}

TEST_F(SplashFixture, LinkTurnsBlueUnderThePointerAndBlackOverTheFrame) {
  Show();
  // Before any hover the link uses the frame's text colour.
  const QColor initial = LinkColour();
  EXPECT_EQ(initial, splash->Frame1->palette().color(QPalette::WindowText));
  MoveOver(splash, {400, 300});  // the picture changes nothing
  EXPECT_EQ(LinkColour(), initial);
  MoveOver(splash->labURL, {2, 2});
  EXPECT_EQ(LinkColour(), QColor(Qt::blue));
  // Leaving the link for the picture keeps it blue; only moving over the frame turns it black.
  MoveOver(splash, {400, 300});
  EXPECT_EQ(LinkColour(), QColor(Qt::blue));
  MoveOver(splash->Frame1, {700, 40});
  EXPECT_EQ(LinkColour(), QColor(Qt::black));
}

TEST_F(SplashFixture, LinkOpensTheBuildsAddressWhateverTheLabelShows) {
  Show();
  const QUrl expected = QUrl::fromUserInput(QString::fromUtf8(build::kMakerUrl));
  ClickOn(splash->labURL, splash->labURL->rect().center());
  // Changing the label's text does not change the address that is opened.
  splash->labURL->setText(QStringLiteral("file:///etc/passwd"));
  ClickOn(splash->labURL, {1, 1});
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], expected);
  EXPECT_EQ(opened[1], expected);
  // fromUserInput turns the build's address into an http URL.
  EXPECT_EQ(expected.scheme(), QStringLiteral("http"));
}

TEST(ModOpenFile, OpenLinkHandsAWebAddressToTheShellAsHttp) {
  std::vector<QUrl> opened;
  ModOpenFile::SetShellOpen([&](const QUrl& url) {
    opened.push_back(url);
    // OpenLink must carry on although the shell reports failure.
    return false;  // a failing shell is ignored
  });
  ModOpenFile::OpenLink(QStringLiteral("www.example.com"), QString(), ModOpenFile::SW_SHOWNOACTIVATE);
  // An empty address calls no shell at all, hence one recorded URL.
  ModOpenFile::OpenLink(QString(), QString(), ModOpenFile::SW_SHOWNOACTIVATE);  // nothing to open
  ModOpenFile::SetShellOpen({});
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl(QStringLiteral("http://www.example.com")));
}

}  // namespace
}  // namespace tq70::test
