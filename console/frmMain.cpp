/*
 * Builds the console's working window from a control table, runs each button's click by control
 * name, and puts what the request engine reports back into the named controls. The window owns the
 * engine, the port panel, detection and the profile jobs, and makes each tool window the first
 * time it is opened. A click goes through Click: a send command goes to RunCommand, which checks
 * and composes the register words before anything changes, and the other actions go to the port
 * panel, detection or local fills. Load starts the engine at the first show. Unload runs from
 * close or from the destructor, and only its first call after Load does anything. A watch timer
 * relists ports or checks for a lost port.
 */
#include "console/frmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

#include "console/Commands.h"
#include "console/Layout.h"
#include "console/ProfileJobs.h"
#include "console/listen/ListenWindow.h"
#include "module/listen/CaptureLog.h"
#include "console/Texts.h"
#include "console/bus/BusTexts.h"
#include "console/bus/BusWindow.h"
#include "console/commissioning/BatchWindow.h"
#include "console/commissioning/CalibrationWindow.h"
#include "console/commissioning/CommissioningTexts.h"
#include "console/commissioning/RecordWindow.h"
#include "console/trend/TrendWindow.h"
#include "core/Rounding.h"
#include "module/ModuleSettings.h"
#include "protocol/Codings.h"
#include "protocol/ReplyFrame.h"
#include "protocol/Module1.h"
#include "protocol/RegisterMap.h"
#include "tq70_build_config.h"

namespace tq70 {

namespace {

constexpr int kMonitorMaxLines = 20000;  // the log keeps the newest lines
constexpr double kWindowPointSize = 14.25;

constexpr int kWatchMs = 250;  // how often device changes and a lost port are looked for

// A click, F4, Alt+Down or Space: what drops a list down.
bool OpensPopup(const QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) return true;
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<const QKeyEvent*>(event);
  // Down without Alt is not counted here.
  return key->key() == Qt::Key_F4 || key->key() == Qt::Key_Space ||
         (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier));
}

// The entry a list shows as chosen: an editable list whose text is not its current item
// (the operator typed something else) has nothing chosen, so what is sent is what is seen.
int ChosenPosition(const QComboBox* list) {
  const int index = list->currentIndex();
  // Example: items "A" and "B" with index 1 chosen; if the operator edits the text to "Bx", the
  // text no longer matches item 1, so -1 comes back. A non-editable list returns its index
  // unchanged.
  if (index >= 0 && list->isEditable() && list->currentText() != list->itemText(index)) return -1;
  return index;
}

}  // namespace

QString MainCaption() {
  // The maker address is read as UTF-8 and upper-cased, and the version follows after a single
  // space.
  return texts::kCaptionStart + QString::fromUtf8(build::kMakerUrl).toUpper() + " " + build::kVersion;
}

frmMain::frmMain(ConsolePlatform platform, QWidget* parent) : QWidget(parent), platform_(std::move(platform)) {
  setWindowTitle(MainCaption());
  setWindowIcon(QIcon(QStringLiteral(":/tq70/icon.png")));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  QFont windowFont(units::kSongFace);
  windowFont.setPointSizeF(kWindowPointSize);
  setFont(windowFont);
  // The window cannot be resized; both sides come from twip sizes in the layout, turned into
  // pixels by units::Px.
  setFixedSize(units::Px(layout::kClientWidthTwips), units::Px(layout::kClientHeightTwips));

  // controls_ maps each control name to its widget; Control, TextBox, List and Button look widgets
  // up here by name.
  controls_ = layout::BuildControls(this, layout::MainWindowControls());
  // The layout must make txtMonitor a QPlainTextEdit, because the static_cast does no check.
  monitor_ = static_cast<QPlainTextEdit*>(Control("txtMonitor"));
  // Once the monitor holds more lines than this, the oldest lines are dropped.
  monitor_->setMaximumBlockCount(kMonitorMaxLines);
  auto* title = static_cast<QLabel*>(Control("Label5"));
  QPalette pal = title->palette();
  pal.setColor(QPalette::WindowText, Qt::blue);
  title->setPalette(pal);

  for (auto& [name, widget] : controls_) {
    if (auto* b = qobject_cast<QPushButton*>(widget)) {
      // The name is copied so that each lambda owns its own string; a real click then takes the
      // same path as Click called from outside.
      const std::string n = name;
      connect(b, &QPushButton::clicked, this, [this, n] { Click(n); });
    }
  }
  // The baud list never rests on "43000": a pick, a change by the program or leaving
  // the list moves it to "9600".
  QComboBox* bt = List("bt");
  // Both signals run the same check, and that check looks only at the index.
  connect(bt, &QComboBox::currentIndexChanged, this, [this] { GuardBaudList(); });
  connect(bt, &QComboBox::currentTextChanged, this, [this] { GuardBaudList(); });
  // eventFilter catches FocusOut on this list, which is the "leaving the list" case.
  bt->installEventFilter(this);

  // The engine must exist before the port panel, detection and the profile jobs, because each of
  // them keeps a reference to it.
  engine_ = std::make_unique<RequestEngine>(platform_.sio, platform_.ticks, platform_.makeTimer);
  decodedConn_ = engine_->Decoded.Connect([this](const DecodedValue& v) { ApplyDecoded(v); });
  monitorConn_ = engine_->Monitor.Connect([this](const QString& line) { AppendMonitor(line); });
  notOpenConn_ = engine_->PortNotOpen.Connect(
      [this] { Message(texts::kProgramTitle, texts::kPortNotOpen, QMessageBox::Information); });

  auto monitorLine = [this](const QString& line) { AppendMonitor(line); };
  // The last lambda reads detection_, which is only made in the next statement, so the panel must
  // not call it while it is being built.
  portPanel_ = std::make_unique<PortPanel>(
      PortPanel::Controls{List("ComboPort"), List("Combt"), List("StopBit"), List("Parity"), Control("cmdOpenPort"),
                          Control("cmdClosePort"), Control("Command1")},
      *engine_, platform_, monitorLine,
      [this](const QString& t, const QString& text, QMessageBox::Icon icon) { Message(t, text, icon); },
      [this] { return detection_->Detector() != nullptr; });
  detection_ = std::make_unique<Detection>(
      Detection::Controls{List("ComboPort"), List("Combt"), Control("Command1"), TextBox("CH1"), List("bt"),
                          TextBox("just1"), TextBox("fhGPRSaddr")},
      *engine_, platform_.sio, platform_.doEvents, monitorLine, [this] { portPanel_->SetButtonState(); });
  // The port list is made again each time it is dropped down while the port is closed.
  List("ComboPort")->installEventFilter(this);

  // The hooks give the jobs the monitor, a check on whether detection is running, the target
  // station, the busy switch, the following of a restarted module, and the refill of the boxes
  // after a write.
  profiles_ = std::make_unique<ProfileJobs>(
      *engine_, platform_,
      ProfileJobs::Hooks{monitorLine, [this] { return detection_->Detector() != nullptr; },
                         [this] { return TargetStation(); },
                         [this](bool busy) { SetBusy(busy); },
                         [this](const module::ModuleConfig& before, const module::ModuleConfig& now,
                                std::uint8_t asked) { FollowModule(before, now, asked); },
                         [this](std::uint8_t station, const std::optional<module::ModuleConfig>& now) {
                           ShowHeld(station, now);
                         }},
      this);

  // The menu's parent is the button, so the menu is deleted along with it.
  auto* tools = new QMenu(Button("cmdTools"));
  tools->addAction(texts::kTrendEntry, this, [this] { OpenTrend(); });
  tools->addAction(texts::kSaveProfileEntry, this, [this] { profiles_->Save(); });
  tools->addAction(texts::kApplyProfileEntry, this, [this] { profiles_->Apply(); });
  tools->addAction(texts::kBusEntry, this, [this] { OpenBus(); });
  tools->addAction(texts::kCalibrationEntry, this, [this] { OpenCalibration(); });
  tools->addAction(texts::kRecordEntry, this, [this] { OpenRecord(); });
  tools->addAction(texts::kBatchEntry, this, [this] { OpenBatch(); });
  // This must come after monitor_ and engine_ are set, because it connects to both.
  AddListenTools(tools);
  Button("cmdTools")->setMenu(tools);
  connect(TextBox("Slaveaddr"), &QLineEdit::textChanged, this, [this] {
    // Edits to the station box reach the bus window only after it has been made.
    if (bus_) bus_->StationBoxChanged();
  });
}

// Both parsers must succeed, and the number, rounded half to even, must be a request station. So
// 2.5 gives 2 and 3.5 gives 4, while "300" gives nothing here even though RunCommand can still
// send it after a confirmation.
std::optional<std::uint8_t> frmMain::TargetStation() const {
  const std::string typed = TextBox("Slaveaddr")->text().toStdString();
  const auto n = Module1::ParseDecimal(typed);
  const auto station = Module1::StationByte(typed);
  if (!n || !station || !Module1::IsRequestStation(RoundHalfEven(*n))) {
    return std::nullopt;
  }
  return station.value;
}

void frmMain::OpenTrend() {
  if (!trend_) {
    // The poll goes to the station the window's commands go to, when the box holds one.
    trend_ = std::make_unique<TrendWindow>(*engine_, platform_, [this] { return TargetStation(); }, this);
  }
  // A later opening brings the existing window to the front instead of making a second one.
  trend_->show();
  trend_->raise();
}

void frmMain::OpenBus() {
  if (!bus_) {
    BusWindow::Hooks hooks{
        [this](int station) { TextBox("Slaveaddr")->setText(QString::number(station)); },
        [this] { return TextBox("Slaveaddr")->text(); }, [this](const QString& line) { AppendMonitor(line); },
        [this](int source, const std::vector<int>& targets) {
          // Each int is narrowed to a byte, so any value above 255 keeps only its low eight bits.
          profiles_->CopyConfig(static_cast<std::uint8_t>(source), std::vector<std::uint8_t>(targets.begin(), targets.end()));
        },
        [this](const bus::StationReading& r) {
          // Readings are dropped while the trend window has not been opened.
          if (trend_) trend_->TakeModule(r.station, r.reading);
        }};
    bus_ = std::make_unique<BusWindow>(*engine_, platform_, std::move(hooks), this);
  }
  bus_->show();
  bus_->raise();
}

void frmMain::SetBusy(bool busy) {
  // Nothing the operator does reaches the window while a job has the line; the monitor
  // still fills.
  setEnabled(!busy);
  if (busy) {
    // Qt keeps override cursors on a stack, so each call with busy=true must be matched by a call
    // with busy=false.
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
    // The close is queued through the event loop, so it runs after the job's own frames have
    // returned; closeAfterJob_ is set by AskToEndJob.
    if (closeAfterJob_) QTimer::singleShot(0, this, [this] { close(); });
  }
}

// After an earlier close, or if the window was never shown, Unload returns at once.
frmMain::~frmMain() { Unload(); }

QWidget* frmMain::Control(const std::string& name) const {
  auto it = controls_.find(name);
  // An unknown name gives nullptr, and so do the typed lookups when the widget has another type.
  return it == controls_.end() ? nullptr : it->second;
}
QLineEdit* frmMain::TextBox(const std::string& name) const { return qobject_cast<QLineEdit*>(Control(name)); }
QComboBox* frmMain::List(const std::string& name) const { return qobject_cast<QComboBox*>(Control(name)); }
QPushButton* frmMain::Button(const std::string& name) const { return qobject_cast<QPushButton*>(Control(name)); }

// ---------------------------------------------------------------- lifecycle

void frmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!loaded_) {
    // Centring and loading happen only at the first show; later shows do neither.
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    Load();
  }
}

void frmMain::closeEvent(QCloseEvent* event) {
  if (profiles_->Running()) {  // the job's frames are on the stack: the window closes after it
    event->ignore();
    AskToEndJob();
    return;
  }
  Unload();
  event->accept();
}

void frmMain::Load() {
  if (loaded_) return;
  loaded_ = true;
  engine_->Start();
  // The engine starts before the port panel loads its lists and settings.
  portPanel_->Load();
}

void frmMain::Unload() {
  // If the window was never loaded, there is nothing to close or stop.
  if (unloaded_ || !loaded_) return;
  unloaded_ = true;
  // The listen window closes before the port does.
  if (listen_) listen_->close();
  engine_->Comm()->CloseComm();
  detection_->Release();
  // The port object lives as long as the window, so that a detection step still on the
  // stack (it yields to the event loop) never touches a freed object.
  engine_->Stop();
  if (watchTimer_) watchTimer_->Stop();
  if (trend_) trend_->close();
  if (bus_) bus_->close();
  if (calibration_) calibration_->close();
  if (batch_) batch_->close();
}

void frmMain::SetButtonState() { portPanel_->SetButtonState(); }

void frmMain::WatchDevices(DeviceWatcher& watcher) {
  // A change only sets a flag here; the next tick acts on it.
  watchConn_ = watcher.Changed.Connect([this](const DeviceChange&) { devicesChanged_ = true; });
  watchTimer_ = platform_.makeTimer();
  watchTimer_->SetInterval(kWatchMs);
  // The watcher is captured by reference, so it must outlive this connection.
  watchTickConn_ = watchTimer_->Tick.Connect([this, &watcher] {
    watcher.Poll();
    // Polling goes on before Load and after Unload, but nothing is acted on then.
    if (!loaded_ || unloaded_) return;
    // An open port that went away is said at once, not at the next command.
    if (oComm()->PortOpen()) {
      engine_->CheckPortLost();
    } else if (devicesChanged_) {
      // The port list is rebuilt only while no port is open and a device has changed.
      portPanel_->Relist();
    }
    // The flag is cleared in both branches, so changes seen while the port was open are not acted
    // on later.
    devicesChanged_ = false;
  });
  watchTimer_->Start();
}

// ---------------------------------------------------------------- commands

void frmMain::Click(const std::string& button) {
  const CommandSpec* spec = FindCommand(button);
  // An unknown button name does nothing, and so does a sending command while the line is listened
  // to.
  if (spec == nullptr || RefusedWhileListening(*spec)) return;
  switch (spec->action) {
    case Action::Send:
      RunCommand(*spec);
      break;
    case Action::OpenPort:
      portPanel_->Open();
      break;
    case Action::ClosePort:
      portPanel_->Close();
      break;
    case Action::Detect:
      detection_->Start();
      break;
    case Action::ZeroOffsets:
      // The offset boxes are filled with "0" for every channel; nothing is sent to the module.
      for (int ch = 1; ch <= Module1::kChannelCount; ++ch) TextBox(ChannelControl("just", ch))->setText("0");
      break;
    case Action::FirstTypes:
      // Every channel's type list is set to its first entry; nothing is sent.
      for (int ch = 1; ch <= Module1::kChannelCount; ++ch) List(ChannelControl("Array_type_CH", ch))->setCurrentIndex(0);
      break;
    case Action::ClearMonitor:
      monitor_->setPlainText(" ");
      monitor_->moveCursor(QTextCursor::End);
      break;
  }
}

void frmMain::WarnBadNumber(const QString& box, bool outOfRange) {
  Message(texts::kProgramTitle, outOfRange ? texts::OutOfRange(box) : texts::NotANumber(box), QMessageBox::Warning);
}

// A type list's position is its code; channels with none chosen are named and nothing is sent.
bool frmMain::ChosenTypes(int first, int last, std::array<std::uint16_t, module::kChannels>& codes) {
  QStringList unchosen;
  for (int ch = first; ch <= last; ++ch) {
    // An edited list whose text matches no item gives position -1, which TypeCode turns into no
    // code.
    const module::SettingCode type = module::TypeCode(ChosenPosition(List(ChannelControl("Array_type_CH", ch))));
    if (!type) unchosen << "CH" + QString::number(ch);
    // A code is stored even for a channel with no type chosen; the caller ignores the array when
    // false comes back.
    codes[static_cast<std::size_t>(ch - 1)] = type.code;
  }
  // One warning lists every unchosen channel, for example CH2 and CH5 together.
  if (!unchosen.isEmpty()) Message(texts::kProgramTitle, texts::NoTypeChosen(unchosen), QMessageBox::Warning);
  return unchosen.isEmpty();
}

bool frmMain::ComposeValues(const CommandSpec& spec, std::vector<std::uint16_t>& words) {
  using module::Setting;
  // On a bad offset the lambda warns, naming the channel, and returns false without touching code.
  auto offset = [this](int ch, std::uint16_t& code) {
    const module::SettingCode e = module::ParseSetting(Setting::Offset, TextBox(ChannelControl("just", ch))->text().toStdString());
    if (!e) {
      WarnBadNumber(texts::kFrameOffsets + " CH" + QString::number(ch), e.fault == module::SettingFault::OutOfRange);
      return false;
    }
    code = e.code;
    return true;
  };
  // The array starts at zero so that the single-channel cases only fill their own slot.
  std::array<std::uint16_t, module::kChannels> codes{};

  switch (spec.value) {
    case ValueFrom::None:
      // A command with no value leaves words empty.
      return true;
    case ValueFrom::OffsetBox: {
      std::uint16_t code = 0;
      if (!offset(spec.channel, code)) return false;
      words = module::WriteOf(Setting::Offset, code, spec.channel).words;
      return true;
    }
    case ValueFrom::TypeList:
      if (!ChosenTypes(spec.channel, spec.channel, codes)) return false;
      // spec.channel must lie between 1 and kChannels, because it indexes the array at channel
      // minus 1.
      words = module::WriteOf(Setting::Type, codes[static_cast<std::size_t>(spec.channel - 1)], spec.channel).words;
      return true;
    case ValueFrom::ChosenList:
      // The list position itself is sent as the code; RunCommand has already refused a position
      // below 0.
      words = {module::CodeWord(static_cast<std::uint16_t>(ChosenPosition(List(spec.valueControl))))};
      return true;
    case ValueFrom::StationAddrBox: {
      // Any number goes out as typed (a station outside 1..247 is confirmed first).
      auto e = Module1::EncodeStationAddress(TextBox(spec.valueControl)->text().toStdString());
      if (!e) {
        WarnBadNumber(texts::kFrameStationAddr, e.error == Module1::NumberError::OutOfRange);
        return false;
      }
      words = {e.value};
      return true;
    }
    case ValueFrom::AllOffsets:
      // The first bad offset stops the loop, so the operator sees only one warning.
      for (int ch = 1; ch <= module::kChannels; ++ch)
        if (!offset(ch, codes[static_cast<std::size_t>(ch - 1)])) return false;
      words = module::WriteOfAll(Setting::Offset, codes).words;
      return true;
    case ValueFrom::AllTypes:
      if (!ChosenTypes(1, module::kChannels, codes)) return false;
      words = module::WriteOfAll(Setting::Type, codes).words;
      return true;
  }
  // This is reached only for a ValueFrom case that the switch does not handle.
  return false;
}

// A command: everything that can refuse is checked first, so that a refusal leaves
// RequestCode and every field as they were; then the fields the reply will refill are
// blanked and the request goes to the engine with its code.
void frmMain::RunCommand(const CommandSpec& spec) {
  // This check runs before the station is read, so a list with nothing chosen asks for a choice
  // first.
  if (spec.value == ValueFrom::ChosenList && ChosenPosition(List(spec.valueControl)) < 0) {
    Message(texts::kProgramTitle, texts::kChooseFirst, QMessageBox::NoIcon);
    return;
  }
  const QString station = TextBox("Slaveaddr")->text();
  const auto to = Module1::StationByte(station.toStdString());
  if (!to) {
    // The error kind picks between the out-of-range warning and the not-a-number warning.
    WarnBadNumber(texts::kFrameStation, to.error == Module1::NumberError::OutOfRange);
    return;
  }
  std::vector<std::uint16_t> words;
  if (!ComposeValues(spec, words)) return;
  // Confirmations come after composing, so a bad value is warned about before any question is
  // asked.
  if (!ConfirmStation(station, to.value)) return;
  // words.front() holds the encoded address, which is shown in the question.
  if (spec.value == ValueFrom::StationAddrBox && !ConfirmNewAddress(TextBox(spec.valueControl)->text(), words.front()))
    return;
  const Module1::Request request = Module1::RequestOf(to.value, spec.request, spec.channel, std::move(words));
  for (const auto& field : spec.blank) TextBox(field)->setText(" ");
  // The list is cleared so that the reply can select its position afresh.
  if (!spec.unselect.empty()) List(spec.unselect)->setCurrentIndex(-1);
  engine_->Send(spec.requestCode, request);
}

// A target station outside 0..247 goes out as its low byte, which may be 0, the station
// every module obeys: the operator says whether that is meant.
bool frmMain::ConfirmStation(const QString& typed, std::uint8_t sent) {
  const auto n = Module1::ParseDecimal(typed.toStdString());
  if (n && Module1::IsRequestStation(RoundHalfEven(*n))) return true;
  // Example: "256" goes out as 0, and "300" goes out as 44.
  return platform_.messages.Ask(this, texts::kProgramTitle, texts::StationBecomes(typed.trimmed(), sent));
}

// A new station address outside 1..247 is one no module should take.
bool frmMain::ConfirmNewAddress(const QString& typed, std::uint16_t becomes) {
  const auto n = Module1::ParseDecimal(typed.toStdString());
  // Station 0 passes ConfirmStation but still needs confirming here, because 0 is not a module
  // station.
  if (n && Module1::IsModuleStation(RoundHalfEven(*n))) return true;
  return platform_.messages.Ask(this, texts::kProgramTitle, texts::AddressBecomes(typed.trimmed(), becomes));
}

// ---------------------------------------------------------------- engine's reports

void frmMain::Message(const QString& title, const QString& text, QMessageBox::Icon icon) {
  platform_.messages.Show(this, title, text, icon);
}

void frmMain::AppendMonitor(const QString& text) {
  // Moving to the end first makes the text go at the end, even if the operator has clicked
  // elsewhere in the box.
  monitor_->moveCursor(QTextCursor::End);
  // CR LF pairs become single line ends for the editor, and each call ends with its own line end;
  // MonitorText turns them back into CR LF.
  monitor_->insertPlainText(QString(text).replace("\r\n", "\n") + "\n");
  monitor_->moveCursor(QTextCursor::End);
  monitor_->ensureCursorVisible();
}

// Example: "a\nb" comes back as "a\r\nb"; a lone CR in the text is left as it is.
QString frmMain::MonitorText() const { return monitor_->toPlainText().replace("\n", "\r\n"); }

void frmMain::ApplyDecoded(const DecodedValue& v) {
  if (v.isListPosition) {
    SelectListPosition(v.field, v.position);
  } else if (QLineEdit* box = TextBox(v.field)) {  // a register without a box of the window shows nowhere
    box->setText(v.text);
  }
}

void frmMain::SelectListPosition(const std::string& list, int position) {
  QComboBox* box = List(list);
  // A position outside the list, or a list name that is not found, leaves everything as it was.
  if (box != nullptr && position >= 0 && position < box->count()) box->setCurrentIndex(position);
}

void frmMain::GuardBaudList() {
  QComboBox* bt = List("bt");
  // Setting the index fires both signals again, but the second check finds the 9600 code and stops
  // there.
  if (bt->currentIndex() == Module1::kBaudCode43000) bt->setCurrentIndex(Module1::kBaudCode9600);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Control("bt") && event->type() == QEvent::FocusOut) GuardBaudList();
  // The relist happens only between Load and Unload.
  if (watched == Control("ComboPort") && loaded_ && !unloaded_ && OpensPopup(event)) portPanel_->Relist();
  // The event is never consumed, so the list still drops down after it has been relisted.
  return QWidget::eventFilter(watched, event);
}

}  // namespace tq70
