// RFC 2217 servers of the test's own on loopback ports. Some never stop talking Telnet:
// endless commands, or a subnegotiation that never ends. They keep sending until the test
// is done with them, so anything that reads until the socket is empty would wait as long
// as they send: each call must come back while the server is still at it, with the reason
// its work did not get done. Others agree to port control but refuse the line settings:
// the open says so, not that the address was bad.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "core/TickCounter.h"
#include "module/Link.h"
#include "protocol/Module1.h"
#include "serial/PosixSio.h"
#include "serial/Rfc2217.h"
#include "tests/support/Loopback.h"
#include "tests/support/TestPort.h"

namespace tq70::test {
namespace {

using namespace tq70::telnet;
using Clock = std::chrono::steady_clock;

constexpr auto kMostFlood = std::chrono::seconds(30);  // the server stops by itself after this

// What the server sends without end: Telnet commands (no data), or one subnegotiation.
enum class Flood { Commands, Subnegotiation };

// A server on a loopback port of its own that accepts one connection, agrees to port
// control first if asked to, then floods. It stops when the test ends it or after
// kMostFlood, whichever comes first, and says which it was.
class FloodingServer {
 public:
  FloodingServer(Flood flood, bool agreeFirst) {
    thread_ = std::thread([this, flood, agreeFirst] { Serve(flood, agreeFirst); });
  }
  ~FloodingServer() {
    stop_ = true;
    thread_.join();
  }
  std::uint16_t Port() const { return listener_.Port(); }
  // True while it sends, once the flood is under way.
  bool Flooding() const { return flooding_ && sent_ > 32 * 1024; }
  // True once it stopped by itself, after kMostFlood: whatever waited until then waited
  // for the flood to end.
  bool RanOut() const { return ranOut_; }

 private:
  void Serve(Flood flood, bool agreeFirst) {
    const int fd = listener_.Accept();
    if (fd < 0) return;
    const Bytes opening = agreeFirst ? Bytes{kIac, kDo, kOptComPort, kIac, kWill, kOptBinary} : Bytes{};
    Bytes chunk;
    if (flood == Flood::Subnegotiation) chunk = {kIac, kSb, kOptComPort};
    while (chunk.size() < 16 * 1024) {
      // NOP, then a request for an option nobody offers (answered each time).
      const Bytes commands{kIac, 241, kIac, kDo, 200};
      const Bytes endless{0x41, 0x42, 0x43, 0x44, 0x45};
      const Bytes& piece = flood == Flood::Commands ? commands : endless;
      chunk.insert(chunk.end(), piece.begin(), piece.end());
    }
    SendAll(fd, opening);
    const auto until = Clock::now() + kMostFlood;
    flooding_ = true;
    std::uint8_t sink[4096];
    for (bool first = true; !stop_ && Clock::now() < until; first = false) {
      // After the first chunk a subnegotiation goes on with plain bytes.
      const std::uint8_t* from = chunk.data();
      std::size_t size = chunk.size();
      if (!first && flood == Flood::Subnegotiation) {
        from += 3;
        size -= 3;
      }
      if (!SendAll(fd, Bytes(from, from + size))) break;
      while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
      }
    }
    ranOut_ = !stop_ && Clock::now() >= until;
    flooding_ = false;
    ::close(fd);
  }

  bool SendAll(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size() && !stop_) {
      const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        sent_ += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        return false;
      } else {
        pollfd pfd{fd, POLLOUT, 0};
        ::poll(&pfd, 1, 50);
      }
    }
    return done == bytes.size();
  }

  Listener listener_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> flooding_{false};
  std::atomic<bool> ranOut_{false};
  std::atomic<std::size_t> sent_{0};
  std::thread thread_;
};

struct Case {
  const char* name;
  Flood flood;
  int openError;  // before port control was agreed
  int lineError;  // the line settings, once it was
};

const Case kCases[] = {
    {"endless commands", Flood::Commands, ETIMEDOUT, ETIMEDOUT},
    {"endless subnegotiation", Flood::Subnegotiation, EPROTO, EPROTO},
};

std::string Url(const FloodingServer& server) { return "rfc2217://127.0.0.1:" + std::to_string(server.Port()); }

void WaitUntilFlooding(const FloodingServer& server) {
  for (int i = 0; i < 20000 && !server.Flooding(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(server.Flooding());
}

TEST(HostileRfc2217Server, AnOpenThatIsNeverAgreedEndsWithinItsBoundSayingWhy) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FloodingServer server(c.flood, false);
    PosixSio sio;
    ASSERT_TRUE(sio.Map().SetOverride(kPort, Url(server)));
    EXPECT_NE(sio.sio_open(kPort), 0);
    EXPECT_FALSE(server.RanOut()) << "the open waited for the server to stop";
    EXPECT_EQ(sio.LastOpenError(kPort), c.openError);
  }
}

TEST(HostileRfc2217Server, ReadsLineSettingsAndTransactionsEndWhileTheServerFloods) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FloodingServer server(c.flood, true);
    PosixSio sio;
    ASSERT_TRUE(sio.Map().SetOverride(kPort, Url(server)));
    ASSERT_EQ(sio.sio_open(kPort), 0) << sio.LastOpenError(kPort);
    WaitUntilFlooding(server);

    std::uint8_t buf[256];
    EXPECT_EQ(sio.sio_read(kPort, buf, sizeof buf), 0) << "no data ever comes";
    EXPECT_FALSE(server.RanOut()) << "the read waited for the server to stop";

    EXPECT_NE(sio.sio_ioctl(kPort, kCode9600, k8N1), 0);
    EXPECT_FALSE(server.RanOut()) << "the line settings waited for the server to stop";
    EXPECT_EQ(sio.LastOpenError(kPort), c.lineError);

    // tq70ctl's road: a request and its time-out.
    SteadyTickCounter ticks;
    module::Link link(sio, ticks, module::SleepMs);
    link.Attach(kPort, {});
    const module::Exchange x = link.Transact(Module1::MakeFrame("01 03 00 28 00 01"), 500, 0);
    EXPECT_EQ(x.status, module::Exchange::Status::NoReply);
    EXPECT_FALSE(server.RanOut()) << "the transaction waited for the server to stop";
    link.Close();
    EXPECT_EQ(sio.sio_close(kPort), 0);
  }
}

// Agrees to port control, then answers each line setting asked for with a value of its
// own choosing, or not at all.
class AnsweringServer {
 public:
  enum class Answer { Never, OtherValues };
  explicit AnsweringServer(Answer answer) {
    thread_ = std::thread([this, answer] { Serve(answer); });
  }
  ~AnsweringServer() {
    stop_ = true;
    thread_.join();
  }
  std::uint16_t Port() const { return listener_.Port(); }

 private:
  void Serve(Answer answer) {
    const int fd = listener_.Accept();
    if (fd < 0) return;
    const Bytes agree{kIac, kDo, kOptComPort};
    ::send(fd, agree.data(), agree.size(), MSG_NOSIGNAL);
    Decoder decoder;
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (!stop_ && Clock::now() < until) {
      pollfd pfd{fd, POLLIN, 0};
      if (::poll(&pfd, 1, 50) <= 0) continue;
      std::uint8_t buf[512];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      Bytes data;
      std::vector<Command> commands;
      decoder.Feed({buf, static_cast<std::size_t>(n)}, data, commands);
      for (const Command& c : commands) {
        if (answer == Answer::Never || c.verb != kSb || c.option != kOptComPort || c.payload.empty()) continue;
        // 9600 asked gets 4800; any one-byte setting gets 1 more than asked.
        Bytes reply{kIac, kSb, kOptComPort, static_cast<std::uint8_t>(c.payload[0] + 100)};
        if (c.payload.size() == 5) {
          reply.insert(reply.end(), {0x00, 0x00, 0x12, 0xC0});
        } else if (c.payload.size() == 2) {
          reply.push_back(static_cast<std::uint8_t>(c.payload[1] + 1));
        }
        reply.insert(reply.end(), {kIac, kSe});
        ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
    }
    ::close(fd);
  }

  Listener listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(Rfc2217LineSettings, ARefusedOrUnansweredSettingIsReportedAsSuchByTheLinksOpen) {
  struct Refusal {
    AnsweringServer::Answer answer;
    int error;
  };
  for (const Refusal& r : {Refusal{AnsweringServer::Answer::Never, ETIMEDOUT},
                           Refusal{AnsweringServer::Answer::OtherValues, ENOTSUP}}) {
    SCOPED_TRACE(r.error);
    AnsweringServer server(r.answer);
    PosixSio sio;
    ASSERT_TRUE(sio.Map().SetOverride(kPort, "rfc2217://127.0.0.1:" + std::to_string(server.Port())));
    SteadyTickCounter ticks;
    module::Link link(sio, ticks, module::SleepMs);
    EXPECT_EQ(link.Open(kPort, {}), r.error);
    EXPECT_FALSE(link.IsOpen());
  }
}

}  // namespace
}  // namespace tq70::test
