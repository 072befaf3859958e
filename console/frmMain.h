#pragma once
// The console's working window: its controls, the port panel, the channel and module
// commands and the monitor box. A click becomes a request for the engine; what the
// engine reports (decoded values, monitor lines) lands in the controls.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QString>
#include <QWidget>

#include "console/Detection.h"
#include "console/Platform.h"
#include "console/PortPanel.h"
#include "console/RequestEngine.h"
#include "module/Commissioning.h"
#include "module/Module.h"
#include "serial/DeviceWatcher.h"

class QComboBox;
class QMenu;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tq70 {

struct CommandSpec;
class TrendWindow;
class CalibrationWindow;
class RecordWindow;
class BatchWindow;
class ProfileJobs;
class BusWindow;
class ListenWindow;
class IFileChooser;
namespace listen {
class CaptureLog;
}

class frmMain : public QWidget {
  Q_OBJECT

 public:
  explicit frmMain(ConsolePlatform platform, QWidget* parent = nullptr);
  ~frmMain() override;

  void AppendMonitor(const QString& text);
  void SetButtonState();
  // Follows devices appearing and vanishing: the port list while the port is closed, the
  // loss of the open port at once. The watcher must outlive the window.
  void WatchDevices(DeviceWatcher& watcher);

  // Window lifecycle: Load runs at the first show, Unload when the window is closed.
  void Load();
  void Unload();

  // Runs the click of a button by its control name, as the button itself does.
  void Click(const std::string& button);

  // The monitor's whole text, lines ended by CR LF as the window keeps them.
  QString MonitorText() const;

  QWidget* Control(const std::string& name) const;
  QLineEdit* TextBox(const std::string& name) const;
  QComboBox* List(const std::string& name) const;
  QPushButton* Button(const std::string& name) const;

  RequestEngine& Engine() const { return *engine_; }
  cComm* oComm() const { return engine_->Comm(); }
  ITimer& Timer1() const { return engine_->SettleTimer(); }
  ITimer& timerPCComm() const { return engine_->PollTimer(); }
  cAutoComm* oAC() const { return detection_->Detector(); }

  // The tools menu's trend window, made at its first opening (nullptr before).
  void OpenTrend();
  TrendWindow* Trend() const { return trend_.get(); }
  // The tools menu's bus window, made at its first opening (nullptr before).
  void OpenBus();
  BusWindow* Bus() const { return bus_.get(); }
  // The tools menu's offset calibration and commissioning record windows, made at their
  // first opening (nullptr before); console/frmMainTools.cpp.
  void OpenCalibration();
  void OpenRecord();
  CalibrationWindow* Calibration() const { return calibration_.get(); }
  RecordWindow* Record() const { return record_.get(); }
  // The tools menu's 批量调试 window (a window of its own, without parent).
  void OpenBatch();
  BatchWindow* Batch() const { return batch_.get(); }
  // The tools menu's module profiles (save and apply).
  ProfileJobs& Profiles() const { return *profiles_; }
  // The tools menu's 线路监听 window (nullptr before its first opening), and the capture of
  // the window's own frames that the monitor's "保存抓包…" saves; console/frmMainTools.cpp.
  void OpenListen();
  ListenWindow* Listen() const { return listen_.get(); }
  listen::CaptureLog& OwnCapture() const { return *ownCapture_; }
  void SaveOwnCapture();
  void SetCaptureFileChooser(IFileChooser* files);
  // While the line is listened to, nothing that sends works: the buttons are off and say why.
  void SetListening(bool listening);
  bool Listening() const { return listening_; }
  // The station the window's commands go to; nothing when the box holds no station from
  // 0 to 247.
  std::optional<std::uint8_t> TargetStation() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RunCommand(const CommandSpec& spec);
  bool ComposeValues(const CommandSpec& spec, std::vector<std::uint16_t>& words);
  bool ChosenTypes(int first, int last, std::array<std::uint16_t, module::kChannels>& codes);
  void ApplyDecoded(const DecodedValue& value);
  void SelectListPosition(const std::string& list, int position);
  void GuardBaudList();
  void WarnBadNumber(const QString& box, bool outOfRange);
  bool ConfirmStation(const QString& typed, std::uint8_t sent);
  bool ConfirmNewAddress(const QString& typed, std::uint16_t becomes);
  void Message(const QString& title, const QString& text, QMessageBox::Icon icon);
  void SetBusy(bool busy);
  // After a tool wrote to the module at `station`: when the station box names it, the
  // module's boxes and lists show what it now holds, or nothing chosen when that is
  // unknown (console/frmMainTools.cpp).
  void ShowHeld(std::uint8_t station, const std::optional<module::ModuleConfig>& now);
  void ShowCommissioned(const module::CommissionOutcome& outcome);
  // Closing while a job has the port: asks, then stops a batch and closes when the job ends.
  void AskToEndJob();
  // After a profile restarted the module on new settings: the port and station follow.
  void FollowModule(const module::ModuleConfig& before, const module::ModuleConfig& now, std::uint8_t asked);
  // The listening entry, the monitor's capture menu and the capture of the engine's frames.
  void AddListenTools(QMenu* tools);
  // A click that would send while the line is listened to: said, and refused.
  bool RefusedWhileListening(const CommandSpec& spec);

  ConsolePlatform platform_;
  std::map<std::string, QWidget*> controls_;
  QPlainTextEdit* monitor_ = nullptr;
  std::unique_ptr<RequestEngine> engine_;
  std::unique_ptr<PortPanel> portPanel_;
  std::unique_ptr<Detection> detection_;
  ScopedConnection decodedConn_, monitorConn_, notOpenConn_;
  std::unique_ptr<ITimer> watchTimer_;
  ScopedConnection watchConn_, watchTickConn_;
  bool devicesChanged_ = false;
  bool loaded_ = false;
  bool unloaded_ = false;
  bool closeAfterJob_ = false;
  std::unique_ptr<ProfileJobs> profiles_;
  std::unique_ptr<TrendWindow> trend_;  // goes before the engine it polls through
  std::unique_ptr<BusWindow> bus_;      // goes before the trend it feeds
  std::unique_ptr<CalibrationWindow> calibration_;
  std::unique_ptr<RecordWindow> record_;
  std::unique_ptr<BatchWindow> batch_;
  QMenu* tools_ = nullptr;
  std::unique_ptr<listen::CaptureLog> ownCapture_;
  ScopedConnection framesConn_;
  IFileChooser* captureFiles_ = nullptr;
  bool listening_ = false;
  std::unique_ptr<ListenWindow> listen_;  // goes before the engine it borrows the port from
};

// The caption: "TQ70 热电偶型 调试软件 " + the maker's web address in capitals + " V1.0".
QString MainCaption();

}  // namespace tq70
