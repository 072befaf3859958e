#pragma once
// Port and baud auto-detection: walks ports 1..16 and the rates of BaudList, sends a
// probe on each and reports where a reply came from. It borrows the window's port
// object and settle timer for one detection and is driven by that timer's ticks.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/ByteArray.h"
#include "serial/Event.h"
#include "serial/Timer.h"
#include "serial/cComm.h"

namespace tq70 {

class cAutoComm : public std::enable_shared_from_this<cAutoComm> {
 public:
  // doEvents yields once to the window's event loop (the steps call it twice).
  explicit cAutoComm(std::function<void()> doEvents);
  ~cAutoComm();

  void InitComm(cComm& oFrmComm, ITimer& oFrmTimer, const ByteArray& arrSendBuff);
  void StartAutoDetect();

  std::int32_t ComPort() const { return comPort_; }
  // The current attempt's rate.
  std::int32_t Baudrate() const;
  std::int32_t DetectState() const { return detectState_; }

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
  // (implementation state lives in cAutoComm.cpp's owner; see the .cpp)
  void OnComm();
  void Step();

  std::function<void()> doEvents_;
  cComm* oComm_ = nullptr;
  ITimer* oTimer_ = nullptr;
  ScopedConnection commConn_, sendConn_, tickConn_;
  ByteArray probeFrame_;
  ByteArray replyBytes_;
  bool continueFlag_ = false;
  std::int32_t detectState_ = 0;
  std::int32_t comPort_ = 0;
  std::int32_t baudIndex_ = 0;
};

}  // namespace tq70
