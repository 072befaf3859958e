#pragma once
// Listening to a line without ever transmitting on it: the port is opened (or borrowed)
// at the given settings and only read. No request, no flush of the line, no modem-line
// change, no flow control that could send XON/XOFF: nothing is written, on any path
// (open, settings, reading, errors, close). What is read is cut into frames, paired into
// exchanges and counted per station.
#include <cstdint>
#include <functional>
#include <vector>

#include "module/listen/FrameCutter.h"
#include "module/listen/Pairer.h"
#include "module/listen/StationTable.h"
#include "serial/SerialLine.h"
#include "serial/SioLibrary.h"

namespace tq70::listen {

// The listener's clocks: monotonic microseconds for the frames' timing, and the wall
// clock (microseconds since the epoch) their time stamps are told in.
struct ListenClocks {
  std::function<std::int64_t()> monotonicUs;
  std::function<std::int64_t()> wallUs;
};
// The system's clocks.
ListenClocks SystemListenClocks();

class Listener {
 public:
  // `latencyMs`: how late the port may hand over a byte (an adapter's latency timer and
  // the caller's poll), for the cutter's trust in silences.
  Listener(ISioLibrary& sio, ListenClocks clocks, int latencyMs = kAdapterLatencyMs);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Opens COM `port` at these settings: 0, or the errno of the failure (the port is then
  // closed again). Nothing is written.
  int Open(int port, const SerialLine& line);
  // Listens on a port another part of the program holds open; Close leaves it open.
  void Attach(int port, const SerialLine& line);
  // Other settings on the open port (what was held is ended first); false when refused.
  bool SetLine(const SerialLine& line, std::vector<ListenEvent>& out);
  // Reads what waits on the port into `out`; false when the port failed (the listening is
  // over: Finish and Close).
  bool Poll(std::vector<ListenEvent>& out);
  // The end of listening: what is held is ended and counted. True when a request was
  // still waiting for its reply (it is left out).
  bool Finish(std::vector<ListenEvent>& out);
  void Close();

  bool IsOpen() const { return port_ != 0; }
  int Port() const { return port_; }
  const SerialLine& Line() const { return line_; }
  // The wall-clock time of one of the listener's time stamps.
  std::int64_t WallUs(std::int64_t monotonicUs) const { return wallAtStart_ + (monotonicUs - monoAtStart_); }
  std::int64_t NowUs() const { return clocks_.monotonicUs(); }
  std::uint64_t BytesRead() const { return bytesRead_; }
  const StationTable& Table() const { return table_; }
  void ClearTable() { table_.Clear(); }

 private:
  void Start(int port, const SerialLine& line);
  // Frames to roles and exchanges, counted in the table.
  void Take(std::vector<HeardFrame>& frames, std::vector<ListenEvent>& out);
  // The events from `first` on, counted in the table.
  void Count(const std::vector<ListenEvent>& out, std::size_t first);

  ISioLibrary& sio_;
  ListenClocks clocks_;
  int latencyMs_;
  int port_ = 0;
  bool attached_ = false;
  SerialLine line_;
  FrameCutter cutter_;
  Pairer pairer_;
  StationTable table_;
  std::int64_t monoAtStart_ = 0;
  std::int64_t wallAtStart_ = 0;
  std::uint64_t bytesRead_ = 0;
};

}  // namespace tq70::listen
