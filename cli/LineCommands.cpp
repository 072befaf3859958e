// ports, detect, scan and restart: which ports there are, where a module answers, which
// stations share a line.
#include "cli/Program.h"

#include <iostream>

#include "cli/Cli.h"
#include "detect/cAutoComm.h"
#include "module/Bus.h"
#include "module/Link.h"
#include "protocol/Codings.h"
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
  const ByteArray probe = Module1::FrameOf(Module1::RequestOf(Module1::kBroadcastStation, Req::Probe));
  const auto expected = Module1::ExpectationOf(probe);
  CatchStopSignals();
  module::Link link(s.Sio(), ticks_, module::SleepMs);
  link.SetStopCheck(StopRequested);
  s.StartCapture();
  link.SetObserver(s.Observer());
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
        // The one port asked for that does not open is said as every command says it.
        if (const int err = link.Open(port, line); err != 0) {
          if (o_.portGiven) throw PortError("cannot open " + s.PortName() + ": " + ExplainOpenError(err, Language::English));
          break;
        }
        opened = true;
      } else if (!link.SetLine(line)) {
        continue;
      }
      const int wait = module::ExchangeWireMs(line, probe.size(), expected->ReplyLength()) + kShortMarginMs;
      const module::Exchange x = link.Transact(probe, wait, 0);
      if (x.status == module::Exchange::Status::Reply) {
        const std::string path = s.Sio().Map().PathFor(port);
        const int station = x.reply.front();
        // A port given as a path has no COM number of the user's: it is named by its path.
        const bool byNumber = !s.PathGiven();
        const std::string name = byNumber ? "COM" + std::to_string(port) : path;
        Print({{"port", byNumber ? json(port) : json()}, {"name", name}, {"path", path}, {"baud", rate},
               {"station", station}},
              (byNumber ? name + "\t" : "") + path + "\t" + std::to_string(rate) + "\tstation " +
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
  const std::vector<std::uint8_t> stations = Stations(range);
  const SerialLine line = Line();
  Session& s = NewSession();
  ModuleClient& client = s.Client(line);
  // A station nobody answers at costs the request's wire time and the module's longest
  // turn-around (module::ScanTiming), one that answers its three reads.
  const std::vector<module::FoundModule> modules = module::ScanStations(client, stations, StopRequested);
  json found = json::array();
  std::string plain;
  for (const module::FoundModule& m : modules) {
    json types;
    if (m.types) {
      types = json::array();
      for (const std::uint16_t code : *m.types) {
        const auto letter = Module1::SensorTypeLetter(code);
        types.push_back(letter ? json(std::string(1, *letter)) : json());
      }
    }
    const json id = m.id ? json(*m.id) : json();
    const std::string letters = m.types ? module::ShortTypes(*m.types) : std::string();
    found.push_back({{"station", m.station}, {"id", id}, {"types", types},
                     {"types_short", m.types ? json(letters) : json()}});
    plain += "station " + std::to_string(m.station) + "\tid " + (id.is_null() ? "?" : id.dump()) + "\ttypes " +
             (m.types ? letters : "?") + "\n";
  }
  if (found.empty())
    return ReportFailure(o_.json, "no_reply", "no station answered in " + range, kNoReply, {{"stations", found}});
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
