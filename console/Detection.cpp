/*
 * Runs one auto-detection at a time for the window. Start clears fields a found module would
 * refill, disables the detect button and has the engine stand aside. It then makes a detector
 * whose events write to the monitor, gives it the engine's port object, its settle timer and a
 * broadcast probe frame, and starts it. A reply makes SelectFound choose the detector's port and
 * rate in the port panel. AllOK drops the detector, re-enables the button and calls ended.
 */
#include "console/Detection.h"

#include "console/Texts.h"
#include "protocol/Module1.h"
#include "protocol/RegisterMap.h"
#include "protocol/ReplyFrame.h"

namespace tq70 {

Detection::Detection(Controls controls, RequestEngine& engine, ISioLibrary& sio, std::function<void()> doEvents,
                     MonitorLine monitor, std::function<void()> ended)
    : c_(controls),
      engine_(engine),
      sio_(sio),
      doEvents_(std::move(doEvents)),
      monitor_(std::move(monitor)),
      ended_(std::move(ended)) {}

void Detection::Start() {
  // Does nothing without a port object or while a detector is already held.
  if (!engine_.Comm() || oAC_) return;
  c_.ch1->setText(" ");
  c_.bt->setCurrentIndex(0);
  c_.just1->setText(" ");
  c_.stationAddr->setText(" ");
  const ByteArray probe = Module1::FrameOf(Module1::RequestOf(Module1::kBroadcastStation, Module1::Req::Probe));
  c_.button->setEnabled(false);
  engine_.StandAside();

  // The handlers capture this, so the Detection must outlive the detector.
  oAC_ = std::make_shared<cAutoComm>(doEvents_);
  // The detector's events die with it, so these handlers need no connection handles.
  (void)oAC_->StartDetect.Connect([this](std::int32_t port, std::int32_t rate) { monitor_(texts::DetectStarted(port, rate)); });
  (void)oAC_->EndDetect.Connect(
      [this](std::int32_t port, std::int32_t rate, bool ok) { monitor_(texts::DetectEnded(port, rate, ok)); });
  (void)oAC_->RecvData.Connect([this](ByteArray& outData, bool& isContinue) {
    monitor_(texts::kDetectReceived + QString::fromStdString(oAC_->GetHEXString(outData)));
    isContinue = false;
    SelectFound();
  });
  (void)oAC_->AllOK.Connect([this] {
    monitor_(texts::kDetectDone);
    oAC_.reset();
    c_.button->setEnabled(true);
    ended_();
  });
  // Warns once for each raw-TCP port in the detector's range before the search starts.
  for (int port = cAutoComm::kFirstPort; port <= cAutoComm::kLastPort; ++port) {
    if (sio_.KindOf(port) == PortKind::RawTcp) monitor_(texts::RawTcpDetection(port));
  }
  oAC_->InitComm(*engine_.Comm(), engine_.SettleTimer(), probe);
  oAC_->StartAutoDetect();
}

void Detection::SelectFound() {
  const QString portText = "COM" + QString::number(oAC_->ComPort());
  int index = c_.ports->findText(portText);
  if (index < 0) {  // a port that was not there when the window loaded
    c_.ports->addItem(portText);
    index = c_.ports->count() - 1;
  }
  c_.ports->setCurrentIndex(index);
  // Rates are matched by the number in each item's text; with no match, the current rate stays
  // selected.
  for (int i = 0; i < c_.rates->count(); ++i) {
    if (c_.rates->itemText(i).toInt() == oAC_->Baudrate()) {
      c_.rates->setCurrentIndex(i);
      break;
    }
  }
}

}  // namespace tq70
