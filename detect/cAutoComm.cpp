#include "detect/cAutoComm.h"

#include <exception>
#include <utility>

#include "core/Rounding.h"
#include "serial/LineCodes.h"
#include "protocol/Module1.h"

namespace tq70 {
namespace {

// The walk treats a failing close, open, send or yield like one that did nothing:
// whether an attempt goes on is decided by PortOpen alone.
template <typename F>
void IgnoringFailure(F&& statement) {
  try {
    std::forward<F>(statement)();
  } catch (const std::exception&) {
  }
}

}  // namespace

cAutoComm::cAutoComm(std::function<void()> doEvents) : doEvents_(std::move(doEvents)) {}

cAutoComm::~cAutoComm() = default;

const std::vector<std::int32_t>& cAutoComm::BaudList() {
  static const std::vector<std::int32_t> list(line::kDetectRates.begin(), line::kDetectRates.end());
  return list;
}

std::int32_t cAutoComm::Baudrate() const {
  const auto& list = BaudList();
  if (baudIndex_ < 0 || baudIndex_ >= static_cast<std::int32_t>(list.size())) return 0;
  return list[static_cast<std::size_t>(baudIndex_)];
}

void cAutoComm::InitComm(cComm& oFrmComm, ITimer& oFrmTimer, const ByteArray& arrSendBuff) {
  IgnoringFailure([&] { oFrmComm.CloseComm(); });
  oFrmTimer.Stop();
  oFrmTimer.SetInterval(kInitialMs);
  oComm_ = &oFrmComm;
  oTimer_ = &oFrmTimer;
  commConn_ = oFrmComm.OnComm.Connect([this] { OnComm(); });
  sendConn_ = oFrmComm.OnSend.Connect([](ByteArray&) {});
  tickConn_ = oFrmTimer.Tick.Connect([this] { Step(); });
  probeFrame_ = arrSendBuff;
  detectState_ = kIdle;
  comPort_ = 0;
  baudIndex_ = -1;
}

void cAutoComm::StartAutoDetect() {
  if (oTimer_ == nullptr) return;  // nothing borrowed yet
  detectState_ = kNextAttempt;
  comPort_ = 0;
  baudIndex_ = -1;
  oTimer_->Start();
}

std::int32_t cAutoComm::ReplyWaitBaseMs(std::size_t probeBytes, std::int32_t rate) {
  if (rate <= 0) return kMinReplyWaitMs;
  const double ms = RoundHalfEven((static_cast<double>(probeBytes) * 10.0 / rate) * 4.5 * 1000.0);
  return ms < kMinReplyWaitMs ? kMinReplyWaitMs : static_cast<std::int32_t>(ms);
}

std::int32_t cAutoComm::ReplyWaitMs(std::int32_t rate) const {
  const std::int32_t announce = oComm_ != nullptr ? oComm_->AnnounceDelayMs() : 0;
  return ReplyWaitBaseMs(probeFrame_.size(), rate) + announce;
}

// A burst is announced: it is this attempt's reply only while a probe awaits one (or its
// reply is still settling) and there are bytes to take. Anything else is a leftover of an
// earlier attempt, or an announcement of bytes already dropped.
void cAutoComm::OnComm() {
  if (oComm_ == nullptr || oTimer_ == nullptr) return;
  if (detectState_ != kAwaitingReply && detectState_ != kReplyArriving) return;
  if (oComm_->DataLen() == 0) return;
  RestartTimer(kSettleMs);
  detectState_ = kReplyArriving;
}

void cAutoComm::Step() {
  // A listener may release this detector (the window does so in AllOK); stay alive until
  // the step returns. Not owned by a shared_ptr: nothing to hold.
  const auto self = weak_from_this().lock();
  stepHoldsSelf_ = self != nullptr;
  if (oTimer_ == nullptr || oComm_ == nullptr) return;
  oTimer_->Stop();
  switch (detectState_) {
    case kNextAttempt: NextAttempt(); break;
    case kAwaitingReply: ReplyWaitOver(); break;
    case kReplyArriving: BurstEnded(); break;
    default: break;
  }
}

void cAutoComm::NextAttempt() {
  const auto lastIndex = static_cast<std::int32_t>(BaudList().size()) - 1;
  if (baudIndex_ == lastIndex || comPort_ == 0) {
    baudIndex_ = -1;
    ++comPort_;
    if (comPort_ > kLastPort) {
      Finish();
      return;
    }
  }
  ++baudIndex_;
  StartDetect.Raise(comPort_, Baudrate());
  if (Abandoned()) return;

  IgnoringFailure([&] { oComm_->CloseComm(); });
  if (!Yield()) return;
  IgnoringFailure([&] { oComm_->OpenComm(comPort_, Baudrate(), kOneStopBit, kNoParity); });

  if (oComm_->PortOpen()) {
    // Bytes held from before this attempt answer no probe of it.
    if (oComm_->DataLen() > 0) IgnoringFailure([&] { oComm_->GetData(); });
    IgnoringFailure([&] { oComm_->SendData(probeFrame_); });
    if (!Yield()) return;
    detectState_ = kAwaitingReply;
    RestartTimer(ReplyWaitMs(Baudrate()));
  } else {
    EndDetect.Raise(comPort_, Baudrate(), false);
    if (Abandoned()) return;
    baudIndex_ = lastIndex;  // the port's other rates are skipped
    RestartTimer(kNextStepMs);
    detectState_ = kNextAttempt;
  }
}

void cAutoComm::ReplyWaitOver() {
  IgnoringFailure([&] { oComm_->CloseComm(); });
  RestartTimer(kNextStepMs);
  detectState_ = kNextAttempt;
  EndDetect.Raise(comPort_, Baudrate(), false);
}

void cAutoComm::BurstEnded() {
  // With nothing to take (another reader took the bytes), GetData would hand over a stale
  // byte: the attempt got no reply.
  if (oComm_->DataLen() == 0) {
    ReplyWaitOver();
    return;
  }
  IgnoringFailure([&] { replyBytes_ = oComm_->GetData(); });
  continueFlag_ = false;
  IgnoringFailure([&] { oComm_->CloseComm(); });
  RecvData.Raise(replyBytes_, continueFlag_);
  EndDetect.Raise(comPort_, Baudrate(), true);
  if (Abandoned()) return;
  if (continueFlag_) {
    RestartTimer(kNextStepMs);
    detectState_ = kNextAttempt;
  } else {
    Finish();
  }
}

// The end of a detection: the timer stays stopped and later ticks do nothing.
void cAutoComm::Finish() {
  detectState_ = kIdle;
  AllOK.Raise();
}

void cAutoComm::RestartTimer(int ms) {
  oTimer_->Stop();
  oTimer_->SetInterval(ms);
  oTimer_->Start();
}

bool cAutoComm::Yield() {
  if (doEvents_) IgnoringFailure(doEvents_);
  return !Abandoned();
}

bool cAutoComm::Abandoned() const { return stepHoldsSelf_ && weak_from_this().use_count() == 1; }

ByteArray cAutoComm::GetByteArrForHexString(std::string_view inHexString,
                                            std::string_view Delimiter) const {
  return Module1::GetByteArrForHexString(inHexString, Delimiter);
}

void cAutoComm::GetCRC(const ByteArray& Data, std::int16_t Nums, std::uint8_t& crcL,
                       std::uint8_t& crcH) const {
  Module1::GetCRC(Data, Nums, crcL, crcH);
}

bool cAutoComm::CheckCRC(const ByteArray& Data, std::int16_t Nums) const {
  return Module1::CheckCRC(Data, Nums);
}

std::string cAutoComm::GetHEXString(const ByteArray& bData) const {
  return Module1::GetHEXString(bData);
}

}  // namespace tq70
