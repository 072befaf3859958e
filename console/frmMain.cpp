#include "console/frmMain.h"

#include <cerrno>
#include <cstring>

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>

#include "console/Commands.h"
#include "console/DecodeTable.h"
#include "console/Layout.h"
#include "console/Texts.h"
#include "protocol/Codings.h"
#include "protocol/Module1.h"
#include "protocol/RegisterMap.h"
#include "tq70_build_config.h"

namespace tq70 {

namespace {

constexpr int kSettleMs = 300;
constexpr int kMonitorMaxLines = 20000;  // the log keeps the newest lines
const QString kConfig = QStringLiteral("Config");

QString Qs(const std::string& s) { return QString::fromStdString(s); }

// A stored list position: a whole decimal number within [0, limit], else nothing.
std::optional<int> StoredPosition(const std::optional<QString>& text, int limit) {
  if (!text) return 0;  // a missing key reads as 0
  bool ok = false;
  const int n = text->trimmed().toInt(&ok, 10);
  if (!ok || n < 0 || n > limit) return std::nullopt;
  return n;
}

// Why a port did not open, as the technician can act on it.
QString OpenErrorText(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return QStringLiteral("无权打开: 请把当前用户加入 dialout 组后重新登录");
    case EBUSY:
      return QStringLiteral("已被其他程序占用");
    case ENOENT:
    case ENODEV:
      return QStringLiteral("设备不存在");
    default:
      return QString::fromLocal8Bit(std::strerror(err));
  }
}

}  // namespace

QString MainCaption() {
  return texts::kCaptionStart + QString::fromUtf8(build::kMakerUrl).toUpper() + " " + build::kVersion;
}

frmMain::frmMain(ConsolePlatform platform, QWidget* parent) : QWidget(parent), platform_(std::move(platform)) {
  setWindowTitle(MainCaption());
  setWindowIcon(QIcon(QStringLiteral(":/tq70/icon.png")));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  QFont windowFont(layout::kSongFace);
  windowFont.setPointSizeF(14.25);
  setFont(windowFont);
  setFixedSize(layout::Px(layout::kClientWidthTwips), layout::Px(layout::kClientHeightTwips));

  controls_ = layout::BuildControls(this, layout::MainWindowControls());
  monitor_ = static_cast<QPlainTextEdit*>(Control("txtMonitor"));
  monitor_->setMaximumBlockCount(kMonitorMaxLines);
  auto* title = static_cast<QLabel*>(Control("Label5"));
  QPalette pal = title->palette();
  pal.setColor(QPalette::WindowText, Qt::blue);
  title->setPalette(pal);

  for (auto& [name, widget] : controls_) {
    if (auto* b = qobject_cast<QPushButton*>(widget)) {
      const std::string n = name;
      connect(b, &QPushButton::clicked, this, [this, n] { Click(n); });
    }
  }
  // The baud list never rests on "43000": a pick, a change by the program or leaving
  // the list moves it to "9600".
  QComboBox* bt = List("bt");
  connect(bt, &QComboBox::currentIndexChanged, this, [this] { GuardBaudList(); });
  connect(bt, &QComboBox::currentTextChanged, this, [this] { GuardBaudList(); });
  bt->installEventFilter(this);

  // The settle timer: the window hears its tick first, so that a borrower's restart in the
  // same tick stands.
  timer1_ = platform_.makeTimer();
  timer1_->Stop();
  timer1_->SetInterval(kSettleMs);
  timer1Conn_ = timer1_->Tick.Connect([this] { Timer1_Tick(); });
  timerPCComm_ = platform_.makeTimer();
}

frmMain::~frmMain() { Unload(); }

QWidget* frmMain::Control(const std::string& name) const {
  auto it = controls_.find(name);
  return it == controls_.end() ? nullptr : it->second;
}
QLineEdit* frmMain::TextBox(const std::string& name) const { return qobject_cast<QLineEdit*>(Control(name)); }
QComboBox* frmMain::List(const std::string& name) const { return qobject_cast<QComboBox*>(Control(name)); }
QPushButton* frmMain::Button(const std::string& name) const { return qobject_cast<QPushButton*>(Control(name)); }

// ---------------------------------------------------------------- lifecycle

void frmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!loaded_) {
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    Load();
  }
}

void frmMain::closeEvent(QCloseEvent* event) {
  Unload();
  event->accept();
}

void frmMain::Load() {
  if (loaded_) return;
  loaded_ = true;
  AllowMonitor = true;
  oComm_ = std::make_unique<cComm>(platform_.sio, platform_.ticks);
  commConn_ = oComm_->OnComm.Connect([this] { oComm_OnComm(); });
  List("StopBit")->setCurrentIndex(0);
  List("Parity")->setCurrentIndex(0);
  oComm_->InitObject(*timerPCComm_);
  SetButtonState();

  std::vector<std::int32_t> ports;
  const std::int32_t count = oComm_->GetComPortList(ports);
  QComboBox* portList = List("ComboPort");
  if (count == 0) {
    Message(texts::kWarningTitle, texts::kNoPortFound, QMessageBox::Information);
  } else {
    portList->clear();
    for (std::int32_t i = 0; i < count; ++i) portList->addItem("COM" + QString::number(ports[i]));
  }
  RestoreSettings(portList->count());
  ReportUnopenablePorts();
}

void frmMain::RestoreSettings(int portCount) {
  // A value that is not a whole number, is negative or lies beyond its list is ignored.
  QComboBox* portList = List("ComboPort");
  if (portCount > 0) {
    auto n = StoredPosition(platform_.settings.Get(kConfig, "ComPort"), portCount);
    portList->setCurrentIndex(n ? *n - 1 : -1);
  }
  QComboBox* rates = List("Combt");
  auto b = StoredPosition(platform_.settings.Get(kConfig, "Baudrate"), rates->count() - 1);
  rates->setCurrentIndex(b ? *b : 0);
}

// Ports that exist but could not be opened for a reason the technician can fix.
void frmMain::ReportUnopenablePorts() {
  for (int port = 1; port <= 100; ++port) {
    const int err = platform_.sio.LastOpenError(port);
    if (err == EACCES || err == EPERM || err == EBUSY) AppendMonitor("COM" + QString::number(port) + " " + OpenErrorText(err));
  }
}

void frmMain::Unload() {
  if (unloaded_ || !loaded_) return;
  unloaded_ = true;
  oComm_->CloseComm();
  oAC_.reset();
  // The port object's release: its poll stops and the port is closed once more. The
  // object itself lives as long as the window, so that a detection step still on the
  // stack (it yields to the event loop) never touches a freed object.
  timerPCComm_->Stop();
  oComm_->CloseComm();
  timer1_->Stop();
}

void frmMain::SetButtonState() {
  const bool open = oComm_ && oComm_->PortOpen();
  Control("ComboPort")->setEnabled(!open);
  Control("cmdOpenPort")->setEnabled(!open);
  Control("cmdClosePort")->setEnabled(open);
}

// ---------------------------------------------------------------- port panel

void frmMain::OpenPort() {
  QComboBox* portList = List("ComboPort");
  if (portList->currentText().isEmpty()) return;
  const int port = portList->currentText().mid(3).toInt();
  const int rate = List("Combt")->currentText().toInt();
  const int stop = List("StopBit")->currentIndex();
  const int parity = List("Parity")->currentIndex();
  const std::int32_t result = oComm_->OpenComm(port, rate, stop, parity);
  if (result == 0) portLossReported_ = false;
  SetButtonState();
  // Both are written whatever becomes of the other.
  const bool portSaved = platform_.settings.Set(kConfig, "ComPort", QString::number(portList->currentIndex() + 1));
  const bool rateSaved = platform_.settings.Set(kConfig, "Baudrate", QString::number(List("Combt")->currentIndex()));
  if (!portSaved || !rateSaved) AppendMonitor(QStringLiteral("无法保存串口设置"));
  Control("Command1")->setEnabled(false);
  if (result == 1) {
    const int err = platform_.sio.LastOpenError(port);
    AppendMonitor(QStringLiteral("打开 COM%1 失败: %2").arg(port).arg(OpenErrorText(err ? err : EIO)));
  } else if (result == 3) {
    AppendMonitor(QStringLiteral("打开 COM%1 失败: 不支持 %2 波特率").arg(port).arg(rate));
  }
}

void frmMain::ClosePort() {
  oComm_->CloseComm();
  SetButtonState();
  Control("Command1")->setEnabled(true);
}

// ---------------------------------------------------------------- commands

void frmMain::Click(const std::string& button) {
  if (const CommandSpec* spec = FindCommand(button)) {
    RunCommand(*spec);
  } else if (button == "cmdOpenPort") {
    OpenPort();
  } else if (button == "cmdClosePort") {
    ClosePort();
  } else if (button == "Command1") {
    StartDetection();
  } else if (button == "Command24") {
    for (int i = 1; i <= 8; ++i) TextBox("just" + std::to_string(i))->setText("0");
  } else if (button == "Command56") {
    for (int i = 1; i <= 8; ++i) List("Array_type_CH" + std::to_string(i))->setCurrentIndex(0);
  } else if (button == "Command23") {
    monitor_->setPlainText(" ");
    monitor_->moveCursor(QTextCursor::End);
  }
}

void frmMain::WarnBadNumber(const QString& box, bool outOfRange) {
  const QString text = outOfRange ? QStringLiteral("%1 的数值超出范围，命令未发送。").arg(box)
                                  : QStringLiteral("%1 中不是有效的数字，命令未发送。").arg(box);
  Message(texts::kProgramTitle, text, QMessageBox::Warning);
}

bool frmMain::ComposeValues(const CommandSpec& spec, QString& values) {
  auto offset = [this](int ch, QString& out) {
    auto e = Module1::EncodeOffset(TextBox("just" + std::to_string(ch))->text().toStdString());
    if (!e) {
      WarnBadNumber(texts::kFrameOffsets + " CH" + QString::number(ch),
                    e.error == Module1::NumberError::OutOfRange);
      return false;
    }
    out = Qs(e.value);
    return true;
  };
  auto position = [this](const std::string& list) {
    return Qs(Module1::CodeText(List(list)->currentIndex()));
  };

  switch (spec.value) {
    case ValueFrom::None:
      return true;
    case ValueFrom::OffsetBox:
      return offset(spec.channel, values);
    case ValueFrom::TypeList:
    case ValueFrom::ChosenList:
      values = position(spec.valueControl);
      return true;
    case ValueFrom::StationAddrBox: {
      auto e = Module1::EncodeStationAddress(TextBox(spec.valueControl)->text().toStdString());
      if (!e) {
        WarnBadNumber(texts::kFrameStationAddr, e.error == Module1::NumberError::OutOfRange);
        return false;
      }
      values = Qs(e.value);
      return true;
    }
    case ValueFrom::AllOffsets: {
      QStringList pieces;
      for (int ch = 1; ch <= 8; ++ch) {
        QString piece;
        if (!offset(ch, piece)) return false;
        pieces << piece;
      }
      values = pieces.join(' ');
      return true;
    }
    case ValueFrom::AllTypes: {
      QStringList pieces;
      for (int ch = 1; ch <= 8; ++ch) pieces << position("Array_type_CH" + std::to_string(ch));
      values = pieces.join(" 00 ");
      return true;
    }
  }
  return false;
}

// A command: everything that can refuse is checked first, so that a refusal leaves
// RequestCode and every field as they were; then the code is set, the fields the reply
// will refill are blanked, and the request is sent.
void frmMain::RunCommand(const CommandSpec& spec) {
  if (spec.value == ValueFrom::ChosenList && List(spec.valueControl)->currentIndex() < 0) {
    Message(texts::kProgramTitle, texts::kChooseFirst, QMessageBox::NoIcon);
    return;
  }
  auto prefix = Module1::StationPrefix(TextBox("Slaveaddr")->text().toStdString());
  if (!prefix) {
    WarnBadNumber(texts::kFrameStation, prefix.error == Module1::NumberError::OutOfRange);
    return;
  }
  QString values;
  if (!ComposeValues(spec, values)) return;
  const std::string hex = Module1::Compose(prefix.value, Module1::Row(spec.request, spec.channel),
                                           values.toStdString());
  RequestCode = spec.requestCode;
  for (const auto& field : spec.blank) TextBox(field)->setText(" ");
  if (!spec.unselect.empty()) List(spec.unselect)->setCurrentIndex(-1);
  SendHexCommand(Qs(hex));
}

// ---------------------------------------------------------------- engine

void frmMain::Message(const QString& title, const QString& text, QMessageBox::Icon icon) {
  platform_.messages.Show(this, title, text, icon);
}

void frmMain::AppendMonitor(const QString& text) {
  monitor_->moveCursor(QTextCursor::End);
  monitor_->insertPlainText(QString(text).replace("\r\n", "\n") + "\n");
  monitor_->moveCursor(QTextCursor::End);
  monitor_->ensureCursorVisible();
}

QString frmMain::MonitorText() const { return monitor_->toPlainText().replace("\n", "\r\n"); }

void frmMain::SendHexCommand(const QString& HexCommand) {
  ByteArray frame;
  try {
    frame = Module1::MakeFrame(HexCommand.toStdString());
  } catch (const Module1::HexTextError& e) {
    // Only our own request texts come here; a malformed one is a fault of ours, not the
    // operator's, but it must never go out on the line.
    Message(texts::kProgramTitle, QString::fromStdString(e.what()), QMessageBox::Critical);
    return;
  }
  if (oComm_ && oComm_->PortOpen()) {
    oComm_->SendData(frame);
    if (AllowMonitor) AppendMonitor(texts::kSendLabel + "\r\n" + Qs(Module1::GetHEXString(frame)));
    ReportLostPort();
  } else {
    Message(texts::kProgramTitle, texts::kPortNotOpen, QMessageBox::Information);
  }
}

// A port whose device went away while open (an adapter pulled out) takes and delivers
// nothing until it is closed, and the library reports no rate for it any more. The
// operator hears of it once per opening, at the first command that went nowhere.
void frmMain::ReportLostPort() {
  const std::int32_t port = oComm_->Settings().Port;
  if (portLossReported_ || platform_.sio.sio_getbaud(port) > 0) return;
  portLossReported_ = true;
  AppendMonitor(QStringLiteral("COM%1 已断开: 请检查连接，然后关闭并重新打开串口").arg(port));
}

void frmMain::oComm_OnComm() {
  if (RequestCode == -1) return;
  timer1_->Stop();
  timer1_->Start();
}

void frmMain::Timer1_Tick() {
  timer1_->Stop();
  if (RequestCode != -1) ParseResponse();
}

void frmMain::SelectListPosition(const std::string& list, int position) {
  QComboBox* box = List(list);
  if (position >= 0 && position < box->count()) box->setCurrentIndex(position);
}

void frmMain::ParseResponse() {
  if (RequestCode == -1 || !oComm_) return;
  RxFrame = oComm_->GetData();
  if (RxFrame.size() < 2) return;
  if (!Module1::CheckCRC(RxFrame, static_cast<std::int16_t>(std::min<std::size_t>(RxFrame.size(), 32767)))) return;

  const std::size_t size = RxFrame.size();
  for (const DecodeStep& step : DecodeStepsFor(RequestCode)) {
    const std::size_t k = static_cast<std::size_t>(step.byte);
    const std::size_t width = step.kind == StepKind::ListLow ? 1 : 2;
    if (k + width > size) continue;  // the take is too short for this field
    switch (step.kind) {
      case StepKind::TenthsFault:
        Module1::byte_to_Integer(Nums, RxFrame[k], RxFrame[k + 1]);
        TextBox(step.field)->setText(Qs(Module1::TemperatureText(Nums)));
        break;
      case StepKind::Tenths:
        Module1::byte_to_Integer(Nums, RxFrame[k], RxFrame[k + 1]);
        TextBox(step.field)->setText(Qs(Module1::TenthsText(Nums)));
        break;
      case StepKind::Unsigned:
        TextBox(step.field)->setText(Qs(Module1::UnsignedText(RxFrame[k], RxFrame[k + 1])));
        break;
      case StepKind::ListLow:
        SelectListPosition(step.field, RxFrame[k]);
        break;
      case StepKind::ListWhole:
        SelectListPosition(step.field, RxFrame[k] * 256 + RxFrame[k + 1]);
        break;
    }
  }
  if (AllowMonitor) AppendMonitor(texts::kRecvLabel + "\r\n" + Qs(Module1::GetHEXString(RxFrame)));
}

void frmMain::GuardBaudList() {
  QComboBox* bt = List("bt");
  if (bt->currentIndex() == 8) bt->setCurrentIndex(5);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Control("bt") && event->type() == QEvent::FocusOut) GuardBaudList();
  return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- detection

void frmMain::StartDetection() {
  if (!oComm_ || oAC_) return;
  TextBox("CH1")->setText(" ");
  List("bt")->setCurrentIndex(0);
  TextBox("just1")->setText(" ");
  TextBox("fhGPRSaddr")->setText(" ");
  const ByteArray probe = Module1::MakeFrame(Module1::Row(Module1::Req::Probe).tail);
  Control("Command1")->setEnabled(false);
  RequestCode = -1;

  oAC_ = std::make_shared<cAutoComm>(platform_.doEvents);
  // The detector's events die with it, so these handlers need no connection handles.
  (void)oAC_->StartDetect.Connect([this](std::int32_t port, std::int32_t rate) {
    AppendMonitor(QStringLiteral("开始检测: COM-%1, 波特率 = %2").arg(port).arg(rate));
  });
  (void)oAC_->EndDetect.Connect([this](std::int32_t port, std::int32_t rate, bool ok) {
    AppendMonitor(QStringLiteral("完成检测: COM-%1, 波特率 = %2, %3")
                      .arg(port)
                      .arg(rate)
                      .arg(ok ? QStringLiteral("通讯正常") : QStringLiteral("通讯超时")));
  });
  (void)oAC_->RecvData.Connect([this](ByteArray& outData, bool& isContinue) {
    AppendMonitor(QStringLiteral("收到: \r\n    ") + Qs(oAC_->GetHEXString(outData)));
    isContinue = false;
    const QString portText = "COM" + QString::number(oAC_->ComPort());
    QComboBox* ports = List("ComboPort");
    int index = ports->findText(portText);
    if (index < 0) {  // a port that was not there when the window loaded
      ports->addItem(portText);
      index = ports->count() - 1;
    }
    ports->setCurrentIndex(index);
    QComboBox* rates = List("Combt");
    for (int i = 0; i < rates->count(); ++i) {
      if (rates->itemText(i).toInt() == oAC_->Baudrate()) {
        rates->setCurrentIndex(i);
        break;
      }
    }
  });
  (void)oAC_->AllOK.Connect([this] {
    AppendMonitor(QStringLiteral("检测完成!"));
    oAC_.reset();
    Control("Command1")->setEnabled(true);
  });
  oAC_->InitComm(*oComm_, *timer1_, probe);
  oAC_->StartAutoDetect();
}

}  // namespace tq70
