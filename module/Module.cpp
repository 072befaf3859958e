#include "module/Module.h"

#include "protocol/Codings.h"
#include "protocol/Module1.h"
#include "serial/Global.h"

namespace tq70::module {
namespace {

using Module1::Req;

std::int16_t Signed(std::uint16_t word) {
  float value = 0;
  Module1::byte_to_Integer(value, static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word & 0xFFU));
  return static_cast<std::int16_t>(value);
}

}  // namespace

std::string RegisterName(Req kind, int channel) {
  const std::string ch = " CH" + std::to_string(channel);
  switch (kind) {
    case Req::TempRead: return "the temperature" + ch;
    case Req::OffsetRead:
    case Req::OffsetWrite: return "the offset" + ch;
    case Req::TypeRead:
    case Req::TypeWrite: return "the type" + ch;
    case Req::StationRead:
    case Req::StationWrite: return "the station address";
    case Req::BaudRead:
    case Req::BaudWrite: return "the baud rate";
    case Req::ModuleTempRead: return "the module temperature";
    case Req::IdRead: return "the identifier";
    case Req::StopRead:
    case Req::StopWrite: return "the stop bits";
    case Req::ParityRead:
    case Req::ParityWrite: return "the parity";
    case Req::Restart: return "the restart code";
    case Req::AllTempsRead: return "the temperatures";
    case Req::AllOffsetsRead:
    case Req::AllOffsetsWrite: return "the offsets";
    case Req::AllTypesRead:
    case Req::AllTypesWrite: return "the types";
    case Req::Probe: return "the probe";
  }
  return "a register";
}

std::string ExceptionName(std::uint8_t code) {
  switch (code) {
    case 1: return "illegal function";
    case 2: return "illegal data address";
    case 3: return "illegal data value";
    case 4: return "server device failure";
    case 6: return "server device busy";
    default: return "exception " + std::to_string(code);
  }
}

std::optional<LineSettings> LineOf(const ModuleConfig& config) {
  LineSettings line;
  line.rate = Module1::ModuleBaudRate(config.baudCode);
  if (line.rate == 0 || Global::BaudToCode(line.rate) < 0) return std::nullopt;
  static constexpr Parity kParities[] = {Parity::None, Parity::Odd, Parity::Even};
  if (config.parityCode >= std::size(kParities)) return std::nullopt;
  line.parity = kParities[config.parityCode];
  if (config.stopCode >= std::size(Module1::kModuleStopBitNames)) return std::nullopt;
  line.twoStopBits = config.stopCode != 0;
  return line;
}

std::optional<double> Degrees(std::int16_t tenths, bool faultMarker) {
  if (faultMarker && tenths == Module1::FaultValue) return std::nullopt;
  return tenths / 10.0;
}

std::vector<std::uint16_t> Words(const ByteArray& reply) {
  std::vector<std::uint16_t> words;
  if (reply.size() < 5) return words;
  const std::size_t count = reply[2] / 2U;
  for (std::size_t i = 0; i < count && 3 + 2 * i + 1 < reply.size(); ++i)
    words.push_back(static_cast<std::uint16_t>(reply[3 + 2 * i] << 8 | reply[4 + 2 * i]));
  return words;
}

ModuleClient::ModuleClient(Link& link, std::uint8_t station, Timing timing)
    : link_(link), station_(station), timing_(timing) {}

ByteArray ModuleClient::Frame(Req kind, int channel, std::string_view values) const {
  return Module1::MakeFrame(Module1::Compose(Module1::TwoDigit(station_), Module1::Row(kind, channel), values));
}

ByteArray ModuleClient::Transact(const ByteArray& request, std::string_view what) {
  return Transact(request, what, timing_);
}

ByteArray ModuleClient::Transact(const ByteArray& request, std::string_view what, Timing timing) {
  const Exchange x = link_.Transact(request, timing.timeoutMs, timing.retries);
  const std::string subject(what);
  switch (x.status) {
    case Exchange::Status::Reply:
      answeredBy_ = x.reply.front();
      return x.reply;
    case Exchange::Status::Exception:
      throw ModuleError(ModuleError::Kind::Refused,
                        "the module refused " + subject + ": " + ExceptionName(x.exceptionCode) + " (exception " +
                            std::to_string(x.exceptionCode) + ")",
                        x.exceptionCode);
    case Exchange::Status::NoReply:
      throw ModuleError(ModuleError::Kind::NoReply,
                        "no valid reply to " + subject + " after " + std::to_string(x.attempts) + " attempt" +
                            (x.attempts == 1 ? "" : "s") + " of " + std::to_string(timing.timeoutMs) + " ms");
    case Exchange::Status::PortFailed:
      throw ModuleError(ModuleError::Kind::PortFailed, "the port stopped working during " + subject);
    case Exchange::Status::BadRequest:
      break;
  }
  throw std::logic_error("a malformed request frame for " + subject);
}

std::vector<std::uint16_t> ModuleClient::ReadWords(Req kind, int channel) {
  return Words(Transact(Frame(kind, channel), "the read of " + RegisterName(kind, channel)));
}

void ModuleClient::WriteAndVerify(Req write, int channel, std::string_view values, Req read,
                                  const std::vector<std::uint16_t>& expected, std::string_view what) {
  Transact(Frame(write, channel, values), "the write of " + std::string(what));
  const std::vector<std::uint16_t> back = ReadWords(read, channel);
  if (back != expected)
    throw ModuleError(ModuleError::Kind::Mismatch, "read-back of " + std::string(what) + " differs from what was written");
}

std::array<std::int16_t, kChannels> ModuleClient::ReadTemps() {
  const auto words = ReadWords(Req::AllTempsRead);
  std::array<std::int16_t, kChannels> temps{};
  for (std::size_t i = 0; i < temps.size(); ++i) temps[i] = Signed(words[i]);
  return temps;
}

ModuleConfig ModuleClient::ReadConfig() {
  ModuleConfig c;
  const auto offsets = ReadWords(Req::AllOffsetsRead);
  const auto types = ReadWords(Req::AllTypesRead);
  for (std::size_t i = 0; i < kChannels; ++i) {
    c.offsets[i] = Signed(offsets[i]);
    c.types[i] = types[i];
  }
  c.station = ReadWords(Req::StationRead).front();
  c.baudCode = ReadWords(Req::BaudRead).front();
  c.parityCode = ReadWords(Req::ParityRead).front();
  c.stopCode = ReadWords(Req::StopRead).front();
  return c;
}

ModuleInfo ModuleClient::ReadInfo() {
  ModuleInfo info;
  info.id = ReadWords(Req::IdRead).front();
  info.moduleTemp = Signed(ReadWords(Req::ModuleTempRead).front());
  return info;
}

void ModuleClient::Restart() { Transact(Frame(Req::Restart), "the restart"); }

}  // namespace tq70::module
