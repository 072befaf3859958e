#pragma once
// The scan of a station range: each station asked for its station register, one request
// on the line at a time; a station that answers is asked for its identifier, its eight
// types and its eight temperatures, then the scan goes on. Plain: the engine's requests
// and events only.
#include <cstdint>
#include <memory>

#include "console/RequestEngine.h"
#include "console/bus/BusModule.h"
#include "core/Event.h"

namespace tq70::bus {

enum class ScanEnd {
  Completed,
  Stopped,      // by the operator
  Interrupted,  // the line stopped being the engine's (closed, lent, detecting)
  SendFailed,   // a request could not be written
};

class BusScan {
 public:
  explicit BusScan(RequestEngine& engine);
  ~BusScan();
  BusScan(const BusScan&) = delete;
  BusScan& operator=(const BusScan&) = delete;

  // Starts with `first`; false (nothing sent) when the port is not open.
  bool Start(int first, int last);
  void Stop();
  bool Running() const { return running_; }
  int Asked() const { return asked_; }  // stations done with
  int Total() const { return last_ - first_ + 1; }
  // The monitor shows the scan's frames.
  void SetShowFrames(bool on) { showFrames_ = on; }

  Event<const BusModule&> Found;
  Event<int> Progress;  // stations done with so far
  Event<ScanEnd> Ended;

 private:
  void Ask();
  void ReadDetail(int step);
  void End(ScanEnd why);
  bool Stale(std::uint64_t round) const { return round != round_ || !running_; }
  // Handles the outcomes that end the scan; true when it ended.
  bool EndsScan(RequestOutcome outcome);

  RequestEngine& engine_;
  bool running_ = false;
  bool showFrames_ = false;
  int first_ = 1, last_ = 0, next_ = 1, asked_ = 0;
  BusModule module_;  // the one being read
  std::uint64_t round_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tq70::bus
