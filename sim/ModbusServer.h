#pragma once
// Serves the simulated modules on their line with libmodbus doing the Modbus RTU work:
// frame parsing, CRC check, reply and exception framing. Frames are cut from the line by
// silence, as a real RTU device does, and handed to libmodbus through a socket pair; its
// replies come back the same way and go out on the line at the line's own pace. Each
// module answers its own station; a request to station 0 is carried out by every module,
// and when several answer at once their replies collide on the wire.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Log.h"
#include "SerialLine.h"
#include "Collision.h"
#include "SimModule.h"

typedef struct _modbus modbus_t;
typedef struct _modbus_mapping_t modbus_mapping_t;

namespace tq70::sim {

class ModbusServer {
 public:
  using Clock = std::chrono::steady_clock;

  struct Counters {
    unsigned long served = 0;
    unsigned long badFrames = 0;     // CRC errors, truncated or overlong frames
    unsigned long wrongLine = 0;     // sent at other line settings than the module's
    unsigned long otherStation = 0;  // addressed to another station
    unsigned long collisions = 0;    // replies of several modules at once
  };

  // `afterRequest` runs after every request the module carried out.
  // The modules must outlive the server.
  static std::unique_ptr<ModbusServer> Create(std::vector<SimModule>& modules, SerialLine& line, const Log& log,
                                              std::function<void()> afterRequest, std::string& error);
  ~ModbusServer();
  ModbusServer(const ModbusServer&) = delete;
  ModbusServer& operator=(const ModbusServer&) = delete;

  // Serves until `stop` is set. 0, or 1 after the line failed.
  int Run(const volatile std::sig_atomic_t& stop);
  const Counters& Count() const { return counters_; }

 private:
  struct Frame {
    std::vector<std::uint8_t> bytes;
    Clock::time_point firstByte;
    bool overrun = false;
  };

  ModbusServer(std::vector<SimModule>& modules, SerialLine& line, const Log& log,
               std::function<void()> afterRequest);
  // The next frame: bytes up to a silence of 3.5 characters (at least kMinGap). Empty
  // when nothing came within `wait`; `failed` is set when the line broke.
  std::optional<Frame> ReadFrame(std::chrono::milliseconds wait, bool& failed);
  void Handle(const Frame& frame, const volatile std::sig_atomic_t& stop);
  // The frame through libmodbus for one module; its framed reply, or empty when the frame
  // was not sound.
  std::optional<std::vector<std::uint8_t>> Answer(const Frame& frame, SimModule& module);
  void Send(const std::vector<std::uint8_t>& reply, const Frame& request, const ModuleLine& line,
            const volatile std::sig_atomic_t& stop);
  void RestartWhenAsked(SimModule& module);
  void BadFrame(const Frame& frame, const std::string& why);

  std::vector<SimModule>& modules_;
  SerialLine& line_;
  const Log& log_;
  std::function<void()> afterRequest_;
  Clock::time_point start_ = Clock::now();
  modbus_t* context_ = nullptr;
  modbus_mapping_t* mapping_ = nullptr;
  int librarySide_ = -1;  // the socket libmodbus reads requests from and writes replies to
  int ourSide_ = -1;
  Counters counters_;
};

}  // namespace tq70::sim
