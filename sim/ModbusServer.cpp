#include "ModbusServer.h"

#include <fcntl.h>
#include <modbus.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <span>
#include <thread>

#include "ModbusRequest.h"

namespace tq70::sim {
namespace {

using std::chrono::milliseconds;

// Shortest silence that ends a frame. 3.5 characters is the Modbus rule; a floor keeps
// frames whole when a USB adapter or the scheduler delivers them in pieces.
constexpr milliseconds kMinGap{20};
// The map ends at 0x025F; libmodbus gets a mapping of the whole range to frame replies from.
constexpr int kMappedRegisters = 0x0260;

bool SetNonBlocking(int fd) { return fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0; }

// Everything that is waiting in fd (non-blocking), at once.
std::vector<std::uint8_t> ReadAll(int fd) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[512];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  return bytes;
}

bool WaitWritable(int fd, int timeoutMs) {
  pollfd p{fd, POLLOUT, 0};
  return poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLOUT) != 0;
}

}  // namespace

std::unique_ptr<ModbusServer> ModbusServer::Create(std::vector<SimModule>& modules, SerialLine& line, const Log& log,
                                                   std::function<void()> afterRequest, std::string& error) {
  std::unique_ptr<ModbusServer> server(new ModbusServer(modules, line, log, std::move(afterRequest)));
  // The line settings given here are never used: the context is never connected.
  server->context_ = modbus_new_rtu("tq70-sim", 9600, 'N', 8, 1);
  server->mapping_ = modbus_mapping_new(0, 0, kMappedRegisters, 0);
  int pair[2];
  if (server->context_ == nullptr || server->mapping_ == nullptr ||
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    error = std::string("cannot set up libmodbus: ") + modbus_strerror(errno);
    return nullptr;
  }
  server->librarySide_ = pair[0];
  server->ourSide_ = pair[1];
  if (!SetNonBlocking(server->librarySide_) || !SetNonBlocking(server->ourSide_) ||
      modbus_set_socket(server->context_, server->librarySide_) != 0 ||
      modbus_set_slave(server->context_, modules.front().ActiveAddress()) != 0 ||
      // A whole frame is in the socket before libmodbus looks, so these only bound how
      // long it waits for the rest of a truncated frame.
      modbus_set_indication_timeout(server->context_, 0, 50'000) != 0 ||
      modbus_set_byte_timeout(server->context_, 0, 20'000) != 0) {
    error = std::string("cannot set up libmodbus: ") + modbus_strerror(errno);
    return nullptr;
  }
  return server;
}

ModbusServer::ModbusServer(std::vector<SimModule>& modules, SerialLine& line, const Log& log,
                           std::function<void()> afterRequest)
    : modules_(modules), line_(line), log_(log), afterRequest_(std::move(afterRequest)) {}

ModbusServer::~ModbusServer() {
  // modbus_close would close the socket as if it were a serial port; ours are closed here.
  if (context_ != nullptr) modbus_free(context_);
  if (mapping_ != nullptr) modbus_mapping_free(mapping_);
  if (librarySide_ >= 0) close(librarySide_);
  if (ourSide_ >= 0) close(ourSide_);
}

int ModbusServer::Run(const volatile std::sig_atomic_t& stop) {
  for (const SimModule& module : modules_)
    log_.Note("station " + std::to_string(module.ActiveAddress()) + " at " + Describe(module.ActiveLine()) + " on " +
              line_.Name());
  while (stop == 0) {
    bool failed = false;
    const auto frame = ReadFrame(milliseconds(200), failed);
    if (failed) {
      log_.Note(std::string("the line failed: ") + std::strerror(errno));
      return 1;
    }
    if (frame) Handle(*frame, stop);
  }
  return 0;
}

std::optional<ModbusServer::Frame> ModbusServer::ReadFrame(milliseconds wait, bool& failed) {
  const int fd = line_.Fd();
  pollfd p{fd, POLLIN, 0};
  const int ready = poll(&p, 1, static_cast<int>(wait.count()));
  if (ready < 0) {
    failed = errno != EINTR;
    return std::nullopt;
  }
  if (ready == 0) return std::nullopt;

  const auto gap = std::max(
      kMinGap,
      milliseconds(static_cast<long>(std::ceil(3.5 * 1000.0 * CharacterSeconds(modules_.front().ActiveLine())))));
  Frame frame;
  frame.firstByte = Clock::now();
  for (;;) {
    std::uint8_t buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      const auto room = MODBUS_RTU_MAX_ADU_LENGTH - static_cast<std::ptrdiff_t>(frame.bytes.size());
      frame.overrun = frame.overrun || n > room;
      frame.bytes.insert(frame.bytes.end(), buffer,
                         buffer + std::min<std::ptrdiff_t>(n, std::max<std::ptrdiff_t>(room, 0)));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      if (n == 0) errno = EPIPE;  // a device that hung up
      failed = true;
      return std::nullopt;
    }
    if (poll(&p, 1, static_cast<int>(gap.count())) <= 0) break;
  }
  if (frame.bytes.empty()) return std::nullopt;
  return frame;
}

void ModbusServer::Handle(const Frame& frame, const volatile std::sig_atomic_t& stop) {
  log_.Frame("rx", frame.bytes);
  if (frame.overrun) {
    BadFrame(frame, "longer than any Modbus RTU frame");
    return;
  }
  const std::uint8_t station = frame.bytes.front();
  std::vector<SimModule*> addressed;
  for (SimModule& module : modules_)
    if (station == module.ActiveAddress() || station == MODBUS_BROADCAST_ADDRESS) addressed.push_back(&module);
  if (addressed.empty()) {
    ++counters_.otherStation;
    log_.Detail("not answered: for station " + std::to_string(station));
    return;
  }
  // A module whose line runs at other settings than the request's receives garbage.
  const auto peer = line_.PeerParams();
  std::erase_if(addressed, [&](const SimModule* module) {
    if (!peer || *peer == ToLineParams(module->ActiveLine())) return false;
    log_.Detail("not answered: the line is set to " + Describe(*peer) + ", the module at station " +
                std::to_string(module->ActiveAddress()) + " runs at " + Describe(module->ActiveLine()) +
                " (a real module would receive garbage)");
    return true;
  });
  if (addressed.empty()) {
    ++counters_.wrongLine;
    return;
  }
  std::vector<std::vector<std::uint8_t>> replies;
  for (SimModule* module : addressed) {
    auto reply = Answer(frame, *module);
    if (!reply) return;  // a frame that is not sound is not sound for any of them
    replies.push_back(std::move(*reply));
  }
  if (replies.size() == 1) {
    Send(replies.front(), frame, addressed.front()->ActiveLine(), stop);
  } else {
    ++counters_.collisions;
    log_.Detail(std::to_string(replies.size()) + " modules answer at once: their replies collide");
    Send(Collide(replies), frame, addressed.front()->ActiveLine(), stop);
  }
  afterRequest_();
  for (SimModule* module : addressed) RestartWhenAsked(*module);
}

void ModbusServer::RestartWhenAsked(SimModule& module) {
  if (!module.TakeRestartRequest()) return;
  module.Restart();
  if (const std::string error = line_.Follow(ToLineParams(module.ActiveLine())); !error.empty())
    log_.Note("after the restart: " + error);
  log_.Note("restarted: station " + std::to_string(module.ActiveAddress()) + " at " + Describe(module.ActiveLine()) +
            ", identifier " + std::to_string(module.Identifier()));
}

std::optional<std::vector<std::uint8_t>> ModbusServer::Answer(const Frame& frame, SimModule& module) {
  ReadAll(librarySide_);
  ReadAll(ourSide_);
  // Own station: libmodbus takes it and station 0 (broadcast); every other station was
  // filtered out before, so libmodbus never expects another station's reply next.
  modbus_set_slave(context_, module.ActiveAddress());
  if (write(ourSide_, frame.bytes.data(), frame.bytes.size()) != static_cast<ssize_t>(frame.bytes.size())) {
    BadFrame(frame, std::string("cannot hand the frame to libmodbus: ") + std::strerror(errno));
    return std::nullopt;
  }
  std::uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
  const int length = modbus_receive(context_, request);
  const int receiveError = errno;
  const bool leftover = !ReadAll(librarySide_).empty();
  if (length <= 0 || static_cast<std::size_t>(length) != frame.bytes.size() || leftover) {
    BadFrame(frame, length < 0 && receiveError == EMBBADCRC   ? "CRC error"
                    : length < 0 && receiveError == ETIMEDOUT ? "truncated"
                                                              : "length does not match its function");
    return std::nullopt;
  }

  // libmodbus 3.1.6 carries out a station-0 request but never replies to it; the module
  // does, under its own address. modbus_reply does not check the CRC again.
  request[0] = static_cast<std::uint8_t>(module.ActiveAddress());
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  const Outcome outcome = Serve(module, std::span(request, static_cast<std::size_t>(length)), seconds);
  int sent = 0;
  if (outcome.exception != ModbusException::None) {
    sent = modbus_reply_exception(context_, request, static_cast<unsigned>(outcome.exception));
  } else {
    std::copy(outcome.values.begin(), outcome.values.end(), mapping_->tab_registers + outcome.first);
    sent = modbus_reply(context_, request, length, mapping_);
  }
  if (sent <= 0) {
    log_.Note(std::string("libmodbus framed no reply: ") + modbus_strerror(errno));
    return std::nullopt;
  }
  ++counters_.served;
  return ReadAll(ourSide_);
}

void ModbusServer::Send(const std::vector<std::uint8_t>& reply, const Frame& request, const ModuleLine& moduleLine,
                        const volatile std::sig_atomic_t& stop) {
  const int fd = line_.Fd();
  if (!line_.IsPty()) {
    // A real line paces itself; wait until the reply has left before anything changes.
    for (std::size_t done = 0; done < reply.size();) {
      const ssize_t n = write(fd, reply.data() + done, reply.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if ((errno != EAGAIN && errno != EINTR) || !WaitWritable(fd, 1000)) {
        log_.Note(std::string("reply not sent: ") + std::strerror(errno));
        return;
      }
    }
    tcdrain(fd);
    log_.Frame("tx", reply);
    return;
  }
  // A pseudo-terminal passes bytes at once, so each byte is handed over when it would have
  // arrived on a wire at the module's rate: after the request's own transfer time and the
  // 3.5-character silence that ends it, one character time per byte.
  const auto character = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(CharacterSeconds(moduleLine)));
  const auto begin =
      std::max(Clock::now(),
               request.firstByte + character * static_cast<long>(request.bytes.size() + 3) + character / 2);
  for (std::size_t i = 0; i < reply.size(); ++i) {
    std::this_thread::sleep_until(begin + character * static_cast<long>(i + 1));
    if (stop != 0) return;
    if (write(fd, &reply[i], 1) != 1 &&
        !(errno == EAGAIN && WaitWritable(fd, 100) && write(fd, &reply[i], 1) == 1)) {
      log_.Note("reply dropped after " + std::to_string(i) + " bytes: nobody reads the line");
      return;
    }
  }
  log_.Frame("tx", reply);
}

void ModbusServer::BadFrame(const Frame& frame, const std::string& why) {
  ++counters_.badFrames;
  log_.Note("bad frame (" + why + "), not answered; " + std::to_string(counters_.badFrames) + " so far" +
            (log_.Verbose() ? ": " + Hex(frame.bytes) : std::string()));
}

}  // namespace tq70::sim
