#pragma once
// The start-up splash: the product picture, the copyright frame with the product line
// and the maker's link, and a 100 ms timer that shows the main window at its 15th tick
// and closes the splash at its 20th. A click on the picture closes it at once.
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/Event.h"
#include "core/Timer.h"

class QGroupBox;
class QLabel;

namespace tq70 {

// Whether the splash's timer runs when the splash becomes the active window. Main sets
// it; the 15th tick clears it.
extern bool SplashTimerOn;

class frmSplash final : public QWidget {
 public:
  static constexpr int kTimerMs = 100;
  static constexpr int kShowMainTick = 15;
  static constexpr int kUnloadTick = 20;

  // Timer1 is borrowed and must outlive the splash; showMain shows the main window.
  frmSplash(ITimer& timer, std::function<void()> showMain);
  // Same, the splash owning its timer.
  frmSplash(std::unique_ptr<ITimer> timer, std::function<void()> showMain);
  ~frmSplash() override;

  QGroupBox* Frame1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* labURL = nullptr;
  ITimer& Timer1;

  const QPixmap& Picture() const { return picture_; }
  int SplashTicks() const { return splashTicks_; }

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  frmSplash(std::unique_ptr<ITimer>&& owned, ITimer& timer, std::function<void()> showMain);
  void Form_Load();
  void Form_Activate();
  void Form_Click();
  void Timer1_Timer();
  void labURL_Click();
  void SetLinkColour(const QColor& colour);
  void Unload();

  std::unique_ptr<ITimer> ownedTimer_;
  std::function<void()> showMain_;
  QPixmap picture_;
  int splashTicks_ = 0;
  bool shownOnce_ = false;
  bool surfacePressed_ = false;
  bool linkPressed_ = false;
  ScopedConnection tickConn_;
};

}  // namespace tq70
