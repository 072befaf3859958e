// ports, detect, scan and restart: which ports there are, where a module answers, which
// stations share a line.
#include "cli/Program.h"

#include <iostream>

#include "cli/Cli.h"
#include "detect/cAutoComm.h"
#include "protocol/Module1.h"
#include "protocol/RegisterMap.h"
#include "protocol/ReplyFrame.h"
#include "serial/Global.h"
#include "serial/OpenErrors.h"
#include "serial/PortListing.h"

namespace tq70::cli {

using module::ModuleClient;
using module::ModuleError;
using Module1::Req;

int Program::Ports() {
  Session& s = NewSession();
  json list = json::array();
  std::string plain;
  // The window's listing: a port in use by another program is looked at, never opened.
  for (const ListedPort& p : ListPorts(s.Sio())) {
    const int n = p.port;
    const std::string path = s.Sio().Map().PathFor(n);
    const bool opens = p.error == 0;
    const std::string why = opens ? "" : ExplainOpenError(p.error, Language::English);
    list.push_back({{"port", n}, {"name", "COM" + std::to_string(n)}, {"path", path}, {"opens", opens},
                    {"why", opens ? json() : json(why)}});
    plain += "COM" + std::to_string(n) + "\t" + path + "\t" + (opens ? "opens" : why) + "\n";
  }
  if (plain.empty()) plain = "no serial ports found\n";
  Print({{"ports", list}}, plain);
  return kDone;
}

int Program::Detect() {
  const SerialLine asked = Line();
  Session& s = NewSession();
  const ByteArray probe = Module1::MakeFrame(Module1::Row(Req::Probe).tail);
  const auto expected = Module1::ExpectationOf(probe);
  CatchStopSignals();
  module::Link link(s.Sio(), ticks_, [](int ms) {
    if (StopRequested()) throw Interrupted();
    module::SleepMs(ms);
  });
  if (o_.verbose) link.SetObserver(Session::PrintFrame);
  // --port narrows the search to that port; otherwise the detection's own range.
  const int firstPort = o_.portGiven ? s.Port() : cAutoComm::kFirstPort;
  const int lastPort = o_.portGiven ? s.Port() : cAutoComm::kLastPort;
  for (int port = firstPort; port <= lastPort; ++port) {
    if (s.Sio().Map().PathFor(port).empty()) continue;
    bool opened = false;
    for (const std::int32_t rate : cAutoComm::BaudList()) {
      SerialLine line = asked;
      line.rate = rate;
      if (Global::BaudToCode(rate) < 0) continue;  // a rate this PC's port has no code for
      if (!opened) {
        if (link.Open(port, line) != 0) break;
        opened = true;
      } else if (!link.SetLine(line)) {
        continue;
      }
      const int wait = line.WireMs(probe.size() + expected->ReplyLength() + kGapChars) + kShortMarginMs;
      const module::Exchange x = link.Transact(probe, wait, 0);
      if (x.status == module::Exchange::Status::Reply) {
        const std::string path = s.Sio().Map().PathFor(port);
        const int station = x.reply.front();
        Print({{"port", port}, {"name", "COM" + std::to_string(port)}, {"path", path}, {"baud", rate},
               {"station", station}},
              "COM" + std::to_string(port) + "\t" + path + "\t" + std::to_string(rate) + "\tstation " +
                  std::to_string(station) + "\n");
        return kDone;
      }
    }
    link.Close();
  }
  const std::string where = o_.portGiven ? s.PortName()
                                        : "COM" + std::to_string(firstPort) + "-COM" + std::to_string(lastPort);
  return ReportFailure(o_.json, "no_reply", "no module answered on " + where + " at any rate of the detection list",
                       kNoReply);
}

int Program::Scan(const std::string& range) {
  int first = 1;
  int last = 247;
  const auto dash = range.find('-');
  const auto a = WholeNumber(range.substr(0, dash));
  const auto b = dash == std::string::npos ? a : WholeNumber(range.substr(dash + 1));
  if (!a || !b || !Module1::IsModuleStation(*a) || !Module1::IsModuleStation(*b) || *a > *b)
    throw UsageError("--stations " + range + ": give A-B with 1 <= A <= B <= 247, or one station");
  first = static_cast<int>(*a);
  last = static_cast<int>(*b);
  const SerialLine line = Line();
  Session& s = NewSession();
  ModuleClient& client = s.Client(line);
  const std::size_t exchange = 8 + 7 + kGapChars;  // read of one register and its reply
  const module::Timing quick{line.WireMs(exchange) + kShortMarginMs, 0};
  json found = json::array();
  std::string plain;
  for (int station = first; station <= last && !StopRequested(); ++station) {
    client.SetStation(static_cast<std::uint8_t>(station));
    try {
      client.Transact(client.Frame(Req::StationRead), {module::Subject::Act::Read, Req::StationRead, 0}, quick);
    } catch (const ModuleError& e) {
      if (e.kind() == ModuleError::Kind::NoReply) continue;
      if (e.kind() == ModuleError::Kind::PortFailed) throw;
    }
    json id;
    try {
      id = client.ReadWords(Req::IdRead).front();
    } catch (const ModuleError& e) {
      if (e.kind() == ModuleError::Kind::PortFailed) throw;
    }
    found.push_back({{"station", station}, {"id", id}});
    plain += "station " + std::to_string(station) + "\tid " + (id.is_null() ? "?" : id.dump()) + "\n";
  }
  if (found.empty())
    return ReportFailure(o_.json, "no_reply", "no station answered in " + std::to_string(first) + "-" + std::to_string(last),
                         kNoReply, {{"stations", found}});
  Print({{"stations", found}}, plain);
  return kDone;
}

int Program::Restart() {
  const SerialLine line = Line();
  ModuleClient& c = NewSession(true).Client(line);
  c.Restart();
  Print({{"station", c.AnsweredBy()}, {"restarted", true}},
        "restart code written; the module restarts on its stored settings\n");
  return kDone;
}

}  // namespace tq70::cli
