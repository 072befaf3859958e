#pragma once
// Port and baud auto-detection: walks ports 1..16 and the rates of BaudList, sends a
// probe on each and reports where a reply came from. It borrows the window's port
// object and settle timer for one detection and is driven by that timer's ticks.
//
// A reply is reported under the attempt whose probe it answers: the reply wait covers
// the port object's announcement delay, bytes held from before an attempt are dropped
// before its probe goes out, and an announcement with no probe awaiting a reply (or no
// bytes to take) is ignored.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ByteArray.h"
#include "core/Event.h"
#include "core/Timer.h"
#include "serial/Settle.h"
#include "serial/cComm.h"

namespace tq70 {

class cAutoComm : public std::enable_shared_from_this<cAutoComm> {
 public:
  // Where the walk stands; the next tick of the borrowed timer acts on it.
  enum DetectStates : std::int32_t {
    kIdle = 0,            // not started, or finished
    kNextAttempt = 1,     // the next tick opens the next port/rate and sends the probe
    kAwaitingReply = 2,   // probe sent; the tick means the reply wait ran out
    kReplyArriving = 3,   // a burst was announced; the tick takes it
  };

  static constexpr std::int32_t kFirstPort = line::kFirstComPort;
  static constexpr std::int32_t kLastPort = 16;
  // Timer intervals the walk sets on the borrowed timer.
  static constexpr int kInitialMs = 300;  // from InitComm to the first step
  static constexpr int kSettleMs = tq70::kSettleMs;  // from an announced burst to its take
  static constexpr int kNextStepMs = 10;  // between attempts
  static constexpr int kMinReplyWaitMs = 100;

  // doEvents yields once to the window's event loop (the steps call it twice).
  // Create with std::make_shared: a step keeps the object alive while it runs.
  explicit cAutoComm(std::function<void()> doEvents);
  ~cAutoComm();
  cAutoComm(const cAutoComm&) = delete;
  cAutoComm& operator=(const cAutoComm&) = delete;

  void InitComm(cComm& oFrmComm, ITimer& oFrmTimer, const ByteArray& arrSendBuff);
  void StartAutoDetect();

  std::int32_t ComPort() const { return comPort_; }
  // The current attempt's rate (0 when no attempt is current).
  std::int32_t Baudrate() const;
  std::int32_t DetectState() const { return detectState_; }

  // Reply wait of the line's timing alone: (bytes x 10 / rate) x 4.5 s, rounded half to
  // even, at least kMinReplyWaitMs.
  static std::int32_t ReplyWaitBaseMs(std::size_t probeBytes, std::int32_t rate);
  // The wait an attempt at this rate gives its reply: the base wait plus the time the
  // held port object takes to read the last byte and announce the burst
  // (cComm::AnnounceDelayMs), so that a reply is announced before its attempt's wait
  // runs out.
  std::int32_t ReplyWaitMs(std::int32_t rate) const;

  // The codec, as methods (same behaviour as Module1's routines).
  ByteArray GetByteArrForHexString(std::string_view inHexString, std::string_view Delimiter) const;
  void GetCRC(const ByteArray& Data, std::int16_t Nums, std::uint8_t& crcL, std::uint8_t& crcH) const;
  bool CheckCRC(const ByteArray& Data, std::int16_t Nums) const;
  std::string GetHEXString(const ByteArray& bData) const;

  Event<ByteArray&, bool&> RecvData;                         // outData, isContinue
  Event<std::int32_t, std::int32_t> StartDetect;             // CurCommPort, CurBaudrate
  Event<std::int32_t, std::int32_t, bool> EndDetect;         // CurCommPort, CurBaudrate, isOK
  Event<> AllOK;

  static const std::vector<std::int32_t>& BaudList();

 private:
  void OnComm();
  void Step();
  void NextAttempt();
  void ReplyWaitOver();
  void BurstEnded();
  void RestartTimer(int ms);
  // Yields once; false when the owner let go of this detector meanwhile.
  bool Yield();
  // True when the owner let go of this detector during the running step (from a
  // listener or a yield, e.g. the window unloading): the step ends without touching the
  // borrowed objects, which may be gone.
  bool Abandoned() const;
  void Finish();

  std::function<void()> doEvents_;
  cComm* oComm_ = nullptr;
  ITimer* oTimer_ = nullptr;
  ByteArray probeFrame_;
  ByteArray replyBytes_;
  bool continueFlag_ = false;
  std::int32_t detectState_ = kIdle;
  std::int32_t comPort_ = 0;
  std::int32_t baudIndex_ = 0;
  bool stepHoldsSelf_ = false;
  // Last members: disconnected first when the object goes, so nothing reaches it after.
  ScopedConnection commConn_, sendConn_, tickConn_;
};

}  // namespace tq70
