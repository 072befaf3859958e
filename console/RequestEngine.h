#pragma once
// The request/response engine, without widgets: it owns the port object and the settle
// timer, sends a composed request with the code its reply is to be decoded under, and
// reports what the reply carries (field values, monitor lines) through events. The
// window applies those events to its controls.
#include <cstdint>
#include <memory>
#include <string>

#include <QString>

#include "core/ByteArray.h"
#include "core/Event.h"
#include "core/TickCounter.h"
#include "core/Timer.h"
#include "serial/SioLibrary.h"
#include "serial/cComm.h"

namespace tq70 {

// One field's new value from a reply: a text for a box, or a position for a list (the
// window leaves a list as it is when the position lies outside it).
struct DecodedValue {
  std::string field;
  bool isListPosition = false;
  QString text;
  int position = -1;
};

class RequestEngine {
 public:
  static constexpr int kSettleMs = 300;

  // The library and tick counter must outlive the engine; the timers become its own.
  RequestEngine(ISioLibrary& sio, ITickCounter& ticks, std::unique_ptr<ITimer> settleTimer,
                std::unique_ptr<ITimer> pollTimer);
  ~RequestEngine();
  RequestEngine(const RequestEngine&) = delete;
  RequestEngine& operator=(const RequestEngine&) = delete;

  // Creates the port object and lends it the poll timer; the monitor is on from here.
  void Start();
  // Stops the poll, closes the port and stops the settle timer; the port object stays
  // for any step still running on the stack.
  void Stop();

  // Sets the code the reply will be decoded under, then frames, sends and logs the
  // request (or reports that the port is not open).
  void Send(std::int32_t requestCode, const QString& hexCommand);
  void SendHexCommand(const QString& hexCommand);
  void ParseResponse();

  // The engine stands aside while a detector holds the port and the settle timer.
  void StandAside();

  std::int32_t RequestCode() const { return requestCode_; }
  void SetRequestCode(std::int32_t code) { requestCode_ = code; }
  const ByteArray& RxFrame() const { return rxFrame_; }
  void ClearRxFrame() { rxFrame_.clear(); }
  float Nums() const { return nums_; }
  bool AllowMonitor() const { return allowMonitor_; }
  void SetAllowMonitor(bool on) { allowMonitor_ = on; }

  cComm* Comm() const { return comm_.get(); }
  ITimer& SettleTimer() const { return *settleTimer_; }
  ITimer& PollTimer() const { return *pollTimer_; }

  // A port was opened: a later loss of it is said again.
  void PortOpened() { portLossReported_ = false; }

  Event<const DecodedValue&> Decoded;
  Event<const QString&> Monitor;        // one monitor line (or several, CR LF between)
  Event<> PortNotOpen;                  // the operator is told the port is closed
  Event<const QString&> RequestFault;   // a request text of ours that cannot be framed


 private:
  void OnComm();
  void SettleTick();
  void ReportLostPort();
  void Log(const QString& label, const ByteArray& bytes);

  ISioLibrary& sio_;
  ITickCounter& ticks_;
  std::unique_ptr<ITimer> settleTimer_;
  std::unique_ptr<ITimer> pollTimer_;
  std::unique_ptr<cComm> comm_;
  std::int32_t requestCode_ = 0;
  ByteArray rxFrame_;
  float nums_ = 0;
  bool allowMonitor_ = false;
  bool portLossReported_ = false;
  ScopedConnection settleConn_, commConn_;
};

}  // namespace tq70
