#pragma once
// The window's side of an auto-detection: it hands the engine's port object and settle
// timer to a detector, writes the detector's events to the monitor and selects the
// port and rate it found. The detector is held only while it runs.
#include <functional>
#include <memory>

#include <QComboBox>
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include "console/RequestEngine.h"
#include "detect/cAutoComm.h"

namespace tq70 {

class Detection {
 public:
  struct Controls {
    QComboBox* ports;  // ComboPort
    QComboBox* rates;  // Combt
    QWidget* button;   // Command1
    QLineEdit* ch1;
    QComboBox* bt;
    QLineEdit* just1;
    QLineEdit* stationAddr;  // fhGPRSaddr
  };
  using MonitorLine = std::function<void(const QString&)>;

  // ended runs once a detection is over.
  Detection(Controls controls, RequestEngine& engine, ISioLibrary& sio, std::function<void()> doEvents,
            MonitorLine monitor, std::function<void()> ended);

  void Start();
  // Lets go of a running detector (the window unloads).
  void Release() { oAC_.reset(); }
  cAutoComm* Detector() const { return oAC_.get(); }

 private:
  void SelectFound();

  Controls c_;
  RequestEngine& engine_;
  ISioLibrary& sio_;
  std::function<void()> doEvents_;
  MonitorLine monitor_;
  std::function<void()> ended_;
  std::shared_ptr<cAutoComm> oAC_;
};

}  // namespace tq70
