// tq70ctl publish against Debian's mosquitto and the simulated modules, in real time:
// topics, payloads, the retained status and the last will, over TLS; the broker away and
// the service killed, nothing lost; a refused password; a silenced module. What arrived
// is judged, through mosquitto_sub, with generous time limits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "tests/gateway/MqttBroker.h"
#include "tests/support/SimProcess.h"

namespace tq70::gateway::test {
namespace {

using json = nlohmann::json;
using sim::test::SimProcess;
using tq70::test::TempDir;

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class GatewayLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    broker.Start();
    watcher = Subscribe(broker, "#", dir / "watcher.log");
  }

  // The configuration file: the plain listener, user and password, stations 1-2 every 0.2 s.
  struct File {
    std::string extra = "";
    mode_t mode = 0600;
    std::string password = MqttBroker::kPassword;
    std::string stations = "1-2";
    std::string broker = "";  // the plain listener unless given
  };
  std::string Config(const File& f) {
    const std::string path = dir / "gateway.conf";
    const std::string url = f.broker.empty() ? "mqtt://127.0.0.1:" + std::to_string(broker.Port()) : f.broker;
    std::ofstream(path) << "broker = \"" << url << "\"\nusername = \"" << MqttBroker::kUser << "\"\npassword = \""
                        << f.password << "\"\nstations = \"" << f.stations << "\"\ninterval = 0.2\n"
                        << "topic_prefix = \"test/gw\"\nspool = \"" << (dir / "spool") << "\"\n"
                        << f.extra;
    ::chmod(path.c_str(), f.mode);
    return path;
  }
  std::unique_ptr<Child> Publish(const std::string& config, const std::string& log, std::vector<std::string> more = {}) {
    std::vector<std::string> argv{TQ70CTL_BINARY, "--port", sim->Link(), "publish", "--config", config};
    argv.insert(argv.end(), more.begin(), more.end());
    return std::make_unique<Child>(argv, dir / log);
  }
  void StartSim(const std::vector<std::string>& args) {
    sim = std::make_unique<SimProcess>(dir, args);
    ASSERT_TRUE(sim->Ready());
  }
  std::string Watched() const { return watcher->Output(); }
  // The states of a station that arrived, as objects.
  std::vector<json> States(int station) const {
    std::vector<json> states;
    for (const std::string& p : Payloads(Watched(), "test/gw/" + std::to_string(station) + "/state"))
      states.push_back(json::parse(p, nullptr, false));
    return states;
  }
  bool Arrived(int station, std::size_t n, std::chrono::milliseconds limit = 30s) {
    return WaitFor([&] { return States(station).size() >= n; }, limit);
  }

  TempDir dir;
  MqttBroker broker{dir};
  std::unique_ptr<SimProcess> sim;
  std::unique_ptr<Child> watcher;
};

TEST_F(GatewayLiveTest, PublishesStatesChannelsAndStatusOverTlsAndTheWillSaysOfflineWhenKilled) {
  StartSim({"--stations", "1-2", "--fault", "2:3"});
  const std::string config = Config({"ha_discovery = true\ncafile = \"" + broker.CaFile() + "\"\n", 0644,
                                     MqttBroker::kPassword, "1-2", "mqtts://localhost:" + std::to_string(broker.TlsPort())});
  const std::string refusalLog = dir / "refused.log";
  EXPECT_EQ(RunQuietly({TQ70CTL_BINARY, "--port", sim->Link(), "publish", "--config", config}, refusalLog), 2);
  const std::string refusal = tq70::test::Slurp(refusalLog);
  EXPECT_NE(refusal.find("every user may read it"), std::string::npos) << refusal;
  EXPECT_EQ(refusal.find(MqttBroker::kPassword), std::string::npos);
  ::chmod(config.c_str(), 0600);

  auto publish = Publish(config, "publish.log");
  ASSERT_TRUE(Arrived(1, 3) && Arrived(2, 3)) << publish->Output() << Watched();
  const json state = States(2).back();
  std::vector<std::string> keys;
  for (const auto& [key, value] : state.items()) keys.push_back(key);
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()),
            (std::set<std::string>{"time", "station", "temps", "faults", "module_temp", "id", "answered"}));
  EXPECT_TRUE(std::regex_match(state["time"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)")))
      << state["time"];
  EXPECT_EQ(state["station"], 2);
  EXPECT_EQ(state["answered"], true);
  ASSERT_EQ(state["temps"].size(), 8u);
  EXPECT_TRUE(state["temps"][2].is_null());
  EXPECT_TRUE(state["temps"][0].is_number());
  EXPECT_EQ(state["faults"], json::array({3}));
  EXPECT_TRUE(state["module_temp"].is_number());
  EXPECT_TRUE(state["id"].is_number());
  const auto ch1 = Payloads(Watched(), "test/gw/2/ch1");
  ASSERT_FALSE(ch1.empty());
  EXPECT_TRUE(std::regex_match(ch1.front(), std::regex(R"(-?\d+\.\d)"))) << ch1.front();
  EXPECT_TRUE(Payloads(Watched(), "test/gw/2/ch3").empty());  // a sensor fault has no number
  const auto configs = Payloads(Watched(), "homeassistant/sensor/tq70_test_gw_1/ch1/config");
  ASSERT_FALSE(configs.empty());
  EXPECT_EQ(json::parse(configs.front())["state_topic"], "test/gw/1/state");

  // The status is retained: a newcomer gets it at once.
  const std::string late = dir / "late.log";
  EXPECT_EQ(RunQuietly({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(broker.Port()), "-u",
                        MqttBroker::kSubscriber, "-P", MqttBroker::kPassword, "-t", "test/gw/status", "-C", "1", "-W", "10"},
                       late),
            0);
  EXPECT_EQ(tq70::test::Slurp(late), "online\n");
  publish->Signal(SIGKILL);
  publish->Wait();
  EXPECT_TRUE(WaitFor([&] { return !Payloads(Watched(), "test/gw/status").empty() &&
                                   Payloads(Watched(), "test/gw/status").back() == "offline"; },
                      60s))
      << Watched();
  EXPECT_EQ(publish->Output().find(MqttBroker::kPassword), std::string::npos);
}

// The broker stopped, the service killed meanwhile and started again, the broker back:
// every reading the module answered arrives, in order of first arrival. (The restarted
// service may find the pseudo-terminal still marked exclusive by the killed one and
// publish its own polls as unanswered; a real adapter is free once its holder is gone.)
TEST_F(GatewayLiveTest, NothingIsLostWhenTheBrokerGoesAwayAndTheServiceIsKilled) {
  StartSim({"--stations", "1"});
  const std::string config = Config({.stations = "1"});
  auto first = Publish(config, "first.log");
  ASSERT_TRUE(Arrived(1, 3)) << first->Output();
  broker.Stop();
  std::this_thread::sleep_for(3s);
  first->Signal(SIGKILL);
  first->Wait();
  auto second = Publish(config, "second.log");
  std::this_thread::sleep_for(2s);
  broker.Start();
  const auto answered = [&] {
    int n = 0;
    for (const std::string& f : sim->ReceivedFrames()) n += f.rfind("01 03 00 28 00 08", 0) == 0 ? 1 : 0;
    return n;
  };
  const auto distinct = [&] {
    std::vector<std::string> times;
    for (const json& s : States(1))
      if (s["answered"] == true && std::find(times.begin(), times.end(), s["time"]) == times.end()) times.push_back(s["time"]);
    return times;
  };
  EXPECT_TRUE(WaitFor([&] { return static_cast<int>(distinct().size()) >= answered() - 2; }, 60s))
      << second->Output() << first->Output();
  second->Signal(SIGTERM);
  EXPECT_EQ(second->Wait(), 128 + SIGTERM);
  const std::vector<std::string> times = distinct();
  const int asked = answered();
  // A poll cut short by the kill or the stop may have asked without keeping its answer.
  EXPECT_GE(static_cast<int>(times.size()), asked - 2) << Watched();
  EXPECT_LE(static_cast<int>(times.size()), asked) << Watched();
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << Watched();
  EXPECT_NE(first->Output().find("lost the broker"), std::string::npos) << first->Output();
  EXPECT_NE(second->Output().find("readings from the spool go first"), std::string::npos) << second->Output();
}

TEST_F(GatewayLiveTest, AWrongPasswordIsSaidOnceAndTheReadingsWaitInTheSpool) {
  StartSim({"--stations", "1-2"});
  auto refused = Publish(Config({.password = "not-the-password"}), "refused.log");
  EXPECT_TRUE(WaitFor([&] { return refused->Output().find("refused the connection") != std::string::npos; }, 30s));
  std::this_thread::sleep_for(3s);  // retries meanwhile, said once
  refused->Signal(SIGTERM);
  EXPECT_EQ(refused->Wait(), 128 + SIGTERM);
  const std::string said = refused->Output();
  EXPECT_EQ(Count(said, "refused the connection: Connection Refused: not authorised"), 1) << said;
  EXPECT_EQ(said.find("not-the-password"), std::string::npos);
  std::smatch taken;
  ASSERT_TRUE(std::regex_search(said, taken, std::regex(R"((\d+) readings taken, 0 published, (\d+) wait in the spool)"))) << said;
  EXPECT_EQ(taken[1], taken[2]);
  // With the right password they go out, the station's own first.
  const std::size_t waiting = std::stoul(taken[2]) / 2;
  auto accepted = Publish(Config({}), "accepted.log");
  EXPECT_TRUE(Arrived(1, waiting + 1)) << accepted->Output();

  // TLS checks the broker's certificate by default: without the test's CA it is refused, and said.
  accepted.reset();
  auto unverified = Publish(Config({}), "unverified.log",
                            {"--broker", "mqtts://localhost:" + std::to_string(broker.TlsPort())});
  EXPECT_TRUE(WaitFor([&] { return unverified->Output().find("certificate verify failed") != std::string::npos; }, 30s))
      << unverified->Output();
}

TEST_F(GatewayLiveTest, ASilencedModuleIsPublishedAsUnansweredAndResumes) {
  StartSim({"--stations", "1-2"});
  auto publish = Publish(Config({.extra = "timeout = 150\nretries = 0\n"}), "publish.log");
  ASSERT_TRUE(Arrived(2, 2)) << publish->Output();
  ::kill(sim->Pid(), SIGSTOP);
  const auto unanswered = [&](int station) {
    const auto states = States(station);
    return std::count_if(states.begin(), states.end(), [](const json& s) { return s["answered"] == false; });
  };
  EXPECT_TRUE(WaitFor([&] { return unanswered(1) >= 3 && unanswered(2) >= 3; }, 30s)) << publish->Output();
  const std::size_t before = States(1).size();
  ::kill(sim->Pid(), SIGCONT);
  EXPECT_TRUE(WaitFor(
      [&] {
        const auto states = States(1);
        return states.size() > before && states.back()["answered"] == true;
      },
      60s))
      << publish->Output();
  const json back = States(1).back();
  EXPECT_TRUE(back["temps"][0].is_number());
  const std::string said = publish->Output();
  EXPECT_EQ(Count(said, "station 1: no valid reply"), 1) << said;
  EXPECT_TRUE(WaitFor([&] { return publish->Output().find("station 1 answers again") != std::string::npos; }, 30s)) << said;
  for (const json& s : States(1)) {
    if (s["answered"] == false) {
      EXPECT_TRUE(s["temps"].is_null() && s["module_temp"].is_null() && s["id"].is_null());
    }
  }
}

// The line itself gone (the simulator's pseudo-terminal removed, as a pulled adapter) and
// back: said once, every module published as unanswered meanwhile, polling resumed.
TEST_F(GatewayLiveTest, APulledLineIsSaidOnceAndOpenedAgain) {
  StartSim({"--stations", "1-2"});
  auto publish = Publish(Config({.extra = "timeout = 150\nretries = 0\n"}), "publish.log");
  ASSERT_TRUE(Arrived(1, 2)) << publish->Output();
  sim->Stop();
  const auto unanswered = [&] {
    const auto states = States(1);
    return std::count_if(states.begin(), states.end(), [](const json& s) { return s["answered"] == false; });
  };
  EXPECT_TRUE(WaitFor([&] { return unanswered() >= 3; }, 30s)) << publish->Output();
  StartSim({"--stations", "1-2"});  // the same link, a new pseudo-terminal
  EXPECT_TRUE(WaitFor([&] { return publish->Output().find("is open again; polling") != std::string::npos; }, 60s))
      << publish->Output();
  const std::size_t before = States(1).size();
  EXPECT_TRUE(WaitFor([&] { return States(1).size() > before && States(1).back()["answered"] == true; }, 30s));
  const std::string said = publish->Output();
  EXPECT_EQ(Count(said, " failed (") + Count(said, "cannot open "), 1) << said;
}

}  // namespace
}  // namespace tq70::gateway::test
