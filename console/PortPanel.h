#pragma once
// The port panel: the list of ports made at load, the remembered port and rate, open and
// close with the panel's line settings, and the buttons' enabled states. A port whose
// device went away, or whose server dropped the connection, is closed as 关闭 closes it,
// soon after the engine said so (once a profile job has given the port back); its entry
// stays chosen, so that 打开 opens it again as soon as it is back.
#include <functional>
#include <memory>

#include <QComboBox>
#include <QString>
#include <QWidget>

#include "console/Platform.h"
#include "console/RequestEngine.h"

namespace tq70 {

class PortPanel {
 public:
  struct Controls {
    QComboBox* ports;     // ComboPort
    QComboBox* rates;     // Combt
    QComboBox* stopBits;  // StopBit
    QComboBox* parity;    // Parity
    QWidget* open;        // cmdOpenPort
    QWidget* close;       // cmdClosePort
    QWidget* detect;      // Command1
  };
  using MonitorLine = std::function<void(const QString&)>;
  using Message = std::function<void(const QString& title, const QString& text, QMessageBox::Icon icon)>;

  // detecting tells whether a detection holds the port: the panel then opens nothing.
  PortPanel(Controls controls, RequestEngine& engine, ConsolePlatform& platform, MonitorLine monitor,
            Message message, std::function<bool()> detecting);

  // At load: lists the ports that open, restores the remembered port and rate and names
  // the ports that exist but cannot be used.
  void Load();
  // Lists the ports again while the port is closed, keeping the chosen entry.
  void Relist();
  void Open();
  void Close();
  void SetButtonState();
  // Moves the open port to new line settings (the module restarted on them): the lists
  // are set to them and the port opened again. False, with nothing changed, when a list
  // lacks the setting. stopChoice and parityChoice are list positions.
  bool Follow(int rate, int stopChoice, int parityChoice);

 private:
  void RestoreSettings(int portCount);
  void ReportUnusablePorts();
  void CloseLostPort();

  Controls c_;
  RequestEngine& engine_;
  ConsolePlatform& platform_;
  MonitorLine monitor_;
  Message message_;
  std::function<bool()> detecting_;
  std::unique_ptr<ITimer> lostTimer_;
  ScopedConnection lineEndConn_, lostTickConn_;
  bool lost_ = false;   // the engine said the open port went away
  QString keep_;        // the entry of a port closed for that, chosen again when it is back
};

// Why the library could not open a port (an errno value), as the technician can act on it.
QString OpenErrorText(int err);

}  // namespace tq70
