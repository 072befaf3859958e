#pragma once
// The console's working window: the port panel, the channel and module commands, the
// monitor box, and the request/response engine that sends a command's frame and decodes
// the reply that follows it into the window's fields.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <QString>
#include <QWidget>

#include "console/Platform.h"
#include "detect/cAutoComm.h"
#include "protocol/ByteArray.h"
#include "serial/cComm.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tq70 {

struct CommandSpec;

class frmMain : public QWidget {
  Q_OBJECT

 public:
  explicit frmMain(ConsolePlatform platform, QWidget* parent = nullptr);
  ~frmMain() override;

  // Engine
  void SendHexCommand(const QString& HexCommand);
  void AppendMonitor(const QString& text);
  void ParseResponse();
  void SetButtonState();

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

  cComm* oComm() const { return oComm_.get(); }
  ITimer& Timer1() const { return *timer1_; }
  ITimer& timerPCComm() const { return *timerPCComm_; }
  cAutoComm* oAC() const { return oAC_.get(); }

  std::int32_t RequestCode = 0;
  ByteArray RxFrame;
  float Nums = 0;
  bool AllowMonitor = false;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void oComm_OnComm();
  void Timer1_Tick();
  void RunCommand(const CommandSpec& spec);
  bool ComposeValues(const CommandSpec& spec, QString& values);
  void SelectListPosition(const std::string& list, int position);
  void GuardBaudList();
  void RestoreSettings(int portCount);
  void ReportUnopenablePorts();
  void OpenPort();
  void ClosePort();
  void ReportLostPort();
  void StartDetection();
  void WarnBadNumber(const QString& box, bool outOfRange);
  void Message(const QString& title, const QString& text, QMessageBox::Icon icon);

  ConsolePlatform platform_;
  std::map<std::string, QWidget*> controls_;
  QPlainTextEdit* monitor_ = nullptr;
  std::unique_ptr<ITimer> timer1_;
  std::unique_ptr<ITimer> timerPCComm_;
  std::unique_ptr<cComm> oComm_;
  std::shared_ptr<cAutoComm> oAC_;
  ScopedConnection timer1Conn_, commConn_;
  bool loaded_ = false;
  bool unloaded_ = false;
  bool portLossReported_ = false;
};

// The caption: "TQ70 热电偶型 调试软件 " + the maker's web address in capitals + " V1.0".
QString MainCaption();

}  // namespace tq70
