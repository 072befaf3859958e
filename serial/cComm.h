#pragma once
// The console's one road to the serial line. One instance holds at most one open port;
// it polls the line on a lent window timer and announces a burst of received bytes with
// OnComm once the line has been silent for more than SilenceMs.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "core/ByteArray.h"
#include "core/Event.h"
#include "serial/LineCodes.h"
#include "serial/SerialLine.h"
#include "serial/SioLibrary.h"
#include "core/TickCounter.h"
#include "core/Timer.h"

namespace tq70 {

struct LineSettings {
  bool PortOpen = false;
  std::int32_t Port = line::kFirstComPort;
  std::int16_t BaudCode = 12;  // 9600; -1 after a rate the table lacks
  std::int16_t ParityCode = line::kParityNone;
  std::int16_t DataBitsCode = line::kDataBits8;
  std::int16_t StopBitsCode = line::kStopBits1;
  std::int16_t HwFlow = 0;
  std::int16_t SwFlow = 0;
  std::int16_t Dtr = 1;
  std::int16_t Rts = 1;
};

// What OpenComm returns.
enum OpenResult : std::int32_t {
  kOpened = 0,
  kOpenFailed = 1,       // the library failed to open or set up the port
  kAlreadyOpen = 2,
  kRateNotInTable = 3,   // the rate has no code in the library's table
};

class cComm {
 public:
  // The poll of the line, and the silence after which a burst is over (SilenceMs's
  // default).
  static constexpr int kPollMs = 50;
  static constexpr std::int32_t kSilenceMs = 100;
  static constexpr int kReadBuffSize = 1024;
  static constexpr int kRecvBuffSize = 20480;

  // The library, the tick counter and the timer lent by InitObject must outlive the object.
  cComm(ISioLibrary& sio, ITickCounter& ticks);
  // Release: stops the poll timer and closes the port.
  ~cComm();
  cComm(const cComm&) = delete;
  cComm& operator=(const cComm&) = delete;

  // Stops the timer, sets kPollMs, holds it as the poll timer. Call once, first.
  void InitObject(ITimer& oFrmTimer);
  // Probes ports 1..100 (sio_probe: nothing is configured or taken); resizes the list to
  // 100 cells, the openable ports first. The port this object holds open is listed
  // without being probed.
  std::int32_t GetComPortList(std::vector<std::int32_t>& outComPortList);
  // An OpenResult. StopBit a StopBitChoice, Parity a ParityChoice.
  std::int32_t OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                        std::int32_t Parity);
  void CloseComm();
  // The count the library wrote (less than the frame, or negative, when it did not go out).
  std::int32_t SendData(const ByteArray& arrData);
  // The stored bytes (at least one element), and the buffer emptied.
  ByteArray GetData();

  // Reads at once what the line has delivered and the poll has not fetched yet (a
  // flooding line gives one buffer's worth); the silence rule stays the poll's.
  void ReadNow();

  std::int32_t DataLen() const { return dataLen_; }
  bool PortOpen() const { return settings_.PortOpen; }
  // Lends the open port to another reader for a while: the poll stops and bytes held
  // for a take are dropped.
  void Lend();
  // Takes the port back: the line settings it was opened with (the borrower may have
  // changed them) and the poll again. False when the port refuses the settings.
  bool TakeBack();
  const LineSettings& Settings() const { return settings_; }
  // The line those settings make (rate 0 after a rate the table lacks).
  SerialLine Line() const;
  // Bytes dropped because the receive buffer was full (never written past it).
  std::uint64_t DroppedBytes() const { return dropped_; }

  std::int32_t SilenceMs = kSilenceMs;
  // The longest a burst's last byte waits for OnComm: a poll reads it up to one poll
  // after it came, and the burst is announced at the first poll after more than
  // SilenceMs of silence, up to one more poll later.
  std::int32_t AnnounceDelayMs() const { return std::max<std::int32_t>(SilenceMs, 0) + 2 * kPollMs; }

  Event<> OnComm;
  Event<ByteArray&> OnSend;

 private:
  bool SetupPort();
  void Poll();
  // One read into the buffer; true when the read filled the read buffer (more may wait).
  bool ReadOnce();
  // The rate the library reports for the port; the opened table rate when it reports none.
  double RateInForce();

  ISioLibrary& sio_;
  ITickCounter& ticks_;
  ITimer* oTimer_ = nullptr;
  ScopedConnection timerConn_;
  LineSettings settings_;
  std::array<std::uint8_t, kReadBuffSize> readBuff_{};
  std::vector<std::uint8_t> recvBuff_ = std::vector<std::uint8_t>(kRecvBuffSize, 0);
  std::int32_t dataLen_ = 0;
  std::uint32_t lastRecvTick_ = 0;
  bool recvIdle_ = true;
  std::uint64_t dropped_ = 0;
};

}  // namespace tq70
