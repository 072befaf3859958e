#include "console/splash/frmSplash.h"

#include <QEvent>
#include <QFont>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <utility>

#include "console/Texts.h"
#include "console/WindowUnits.h"
#include "console/splash/ModOpenFile.h"
#include "tq70_build_config.h"

// Resources of a static library are registered by hand; outside any namespace.
static void InitSplashResources() { Q_INIT_RESOURCE(splash); }

namespace tq70 {

bool SplashTimerOn = false;

namespace {

using units::Px;
using units::TwipsRect;

QFont SongFont() {
  QFont font(units::kSongFace);
  font.setPointSize(9);
  return font;
}

}  // namespace

frmSplash::frmSplash(ITimer& timer, std::function<void()> showMain)
    : frmSplash(std::unique_ptr<ITimer>(), timer, std::move(showMain)) {}

frmSplash::frmSplash(std::unique_ptr<ITimer> timer, std::function<void()> showMain)
    : frmSplash(std::move(timer), *timer, std::move(showMain)) {}  // nothing moves before the body

frmSplash::frmSplash(std::unique_ptr<ITimer>&& owned, ITimer& timer, std::function<void()> showMain)
    : Timer1(timer), ownedTimer_(std::move(owned)), showMain_(std::move(showMain)) {
  Timer1.Stop();
  Timer1.SetInterval(kTimerMs);
  tickConn_ = Timer1.Tick.Connect([this] { Timer1_Timer(); });

  // No border, no task bar entry. A splash window would not count as a window that keeps
  // the program running; this one does, until it is unloaded.
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_QuitOnClose, true);
  setAttribute(Qt::WA_DeleteOnClose, true);
  setFixedSize(Px(12015), Px(10680));

  Frame1 = new QGroupBox(texts::kSplashFrame, this);
  Frame1->setGeometry(TwipsRect(0, 9630, 12030, 1005));
  Frame1->setFont(SongFont());
  // Clicks on the frame and its labels are not clicks on the picture.
  Frame1->setAttribute(Qt::WA_NoMousePropagation, true);
  Frame1->setMouseTracking(true);
  Frame1->installEventFilter(this);

  Label1 = new QLabel(Frame1);
  Label1->setGeometry(TwipsRect(135, 270, 7260, 285));
  Label1->setFont(SongFont());

  labURL = new QLabel(QString::fromUtf8(build::kMakerUrl), Frame1);
  labURL->setFont(SongFont());
  labURL->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  labURL->move(Px(5190), Px(540));
  labURL->adjustSize();
  labURL->setCursor(Qt::PointingHandCursor);
  labURL->setMouseTracking(true);
  labURL->installEventFilter(this);

  Form_Load();
}

frmSplash::~frmSplash() {
  tickConn_.Disconnect();
  Timer1.Stop();
}

void frmSplash::Form_Load() {
  InitSplashResources();
  picture_.load(QStringLiteral(":/splash/splash.jpg"));
  Label1->setText(texts::kSplashTitleStart + QString::fromUtf8(build::kMakerName) + QLatin1Char(' ') +
                  QString::fromUtf8(build::kVersion));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
}

bool frmSplash::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) Form_Activate();
  return QWidget::event(e);
}

// The first showing counts as an activation even where the window system does not
// activate the splash.
void frmSplash::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (!shownOnce_) {
    shownOnce_ = true;
    Form_Activate();
  }
}

void frmSplash::Form_Activate() {
  if (SplashTimerOn) {
    if (!Timer1.IsRunning()) Timer1.Start();
  } else {
    Timer1.Stop();
  }
}

void frmSplash::Timer1_Timer() {
  ++splashTicks_;
  if (splashTicks_ == kShowMainTick) {
    SplashTimerOn = false;
    if (showMain_) showMain_();
  }
  if (splashTicks_ == kUnloadTick) {
    Timer1.Stop();
    splashTicks_ = 0;
    Unload();
  }
}

void frmSplash::paintEvent(QPaintEvent* e) {
  QWidget::paintEvent(e);
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture_);
}

void frmSplash::mousePressEvent(QMouseEvent* e) {
  surfacePressed_ = e->button() == Qt::LeftButton;
  QWidget::mousePressEvent(e);
}

void frmSplash::mouseReleaseEvent(QMouseEvent* e) {
  const bool click = surfacePressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
  surfacePressed_ = false;
  if (click) {
    Form_Click();
  } else {
    QWidget::mouseReleaseEvent(e);
  }
}

void frmSplash::Form_Click() {
  Timer1.Stop();
  Unload();
}

bool frmSplash::eventFilter(QObject* watched, QEvent* e) {
  if (watched == labURL) {
    switch (e->type()) {
      case QEvent::MouseMove:
        SetLinkColour(Qt::blue);
        return true;
      case QEvent::MouseButtonPress:
        linkPressed_ = static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton;
        return true;
      case QEvent::MouseButtonRelease: {
        const auto* me = static_cast<QMouseEvent*>(e);
        const bool click = linkPressed_ && me->button() == Qt::LeftButton &&
                           labURL->rect().contains(me->position().toPoint());
        linkPressed_ = false;
        if (click) labURL_Click();
        return true;
      }
      default:
        break;
    }
  } else if (watched == Frame1 && e->type() == QEvent::MouseMove) {
    SetLinkColour(Qt::black);
  }
  return QWidget::eventFilter(watched, e);
}

void frmSplash::SetLinkColour(const QColor& colour) {
  QPalette palette = labURL->palette();
  palette.setColor(QPalette::WindowText, colour);
  labURL->setPalette(palette);
}

// The link always opens the build's own address, whatever the label shows.
void frmSplash::labURL_Click() {
  ModOpenFile::OpenLink(QString::fromUtf8(build::kMakerUrl), QString(), ModOpenFile::SW_SHOWNOACTIVATE);
}

// Closes the splash; it is deleted once control is back in the event loop.
void frmSplash::Unload() { close(); }

}  // namespace tq70
