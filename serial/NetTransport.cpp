// Network ports: a serial device server reached as a raw byte stream (tcp://) or with
// RFC 2217 port control (rfc2217://). NetPort speaks both; the two rows differ only in
// the scheme they claim. A lost connection still hands out what arrived before it.
#include <cerrno>

#include "serial/NetAddress.h"
#include "serial/NetPort.h"
#include "serial/Rfc2217.h"
#include "serial/Transport.h"

namespace tq70 {
namespace {

constexpr int kFailed = -1;

class NetTransport final : public Transport {
 public:
  explicit NetTransport(std::unique_ptr<NetPort> net) : net_(std::move(net)) {}

  int SetLine(const SerialLine& line) override { return net_->SetLine(line); }

  int SetFlowControl(bool hardware, bool xonOutput, bool xoffInput) override {
    const std::uint8_t out = hardware    ? telnet::kControlHardwareOut
                             : xonOutput ? telnet::kControlXonOut
                                         : telnet::kControlNoFlowOut;
    const std::uint8_t in = hardware    ? telnet::kControlHardwareIn
                            : xoffInput ? telnet::kControlXoffIn
                                        : telnet::kControlNoFlowIn;
    if (int err = net_->SetControl(out)) return err;
    if (int err = net_->SetControl(in)) return err;
    return net_->Failure();
  }

  int SetModemLine(ModemLine line, bool raised) override {
    const std::uint8_t value = line == ModemLine::Dtr ? (raised ? telnet::kControlDtrOn : telnet::kControlDtrOff)
                                                      : (raised ? telnet::kControlRtsOn : telnet::kControlRtsOff);
    if (int err = net_->SetControl(value)) return err;
    return net_->Failure();
  }

  long Rate() override {
    const long rate = net_->RateInForce();
    return net_->Failure() != 0 || rate <= 0 ? kFailed : rate;
  }

  int Write(const std::uint8_t* buf, int len, std::uint32_t timeoutMs) override {
    return net_->Write(buf, len, timeoutMs);
  }

  int Read(std::uint8_t* buf, int len) override {
    return buf == nullptr || len <= 0 ? 0 : net_->Read(buf, len);
  }

  int Failure() const override { return net_->Failure(); }
  void Close(std::uint32_t /*drainMs*/) override { net_.reset(); }

 private:
  std::unique_ptr<NetPort> net_;
};

int Open(const std::string& url, std::unique_ptr<Transport>& port) {
  const auto address = ParseNetAddress(url);
  if (!address) return EINVAL;
  auto net = std::make_unique<NetPort>();
  if (int err = net->Open(*address)) return err;
  port = std::make_unique<NetTransport>(std::move(net));
  return 0;
}

// Network ports are not connected to by a probe: a well-formed one counts as present.
int Probe(const std::string& url) { return ParseNetAddress(url) ? 0 : EINVAL; }

bool ClaimsRawTcp(const std::string& path) { return NetSchemeOf(path) == NetMode::RawTcp; }
bool ClaimsRfc2217(const std::string& path) { return NetSchemeOf(path) == NetMode::Rfc2217; }

}  // namespace

const TransportKind kRawTcpTransport{PortKind::RawTcp, ClaimsRawTcp, Open, Probe};
const TransportKind kRfc2217Transport{PortKind::Rfc2217, ClaimsRfc2217, Open, Probe};

}  // namespace tq70
