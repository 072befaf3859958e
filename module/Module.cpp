/*
 * Drives one module over a Link. ModuleClient builds request frames with Module1 and sends them
 * through Transact, which turns every exchange other than a normal reply into a ModuleError;
 * Describe words that error in English or Chinese. ReadWords unpacks a reply's register words, and
 * ReadTemps, ReadConfig and ReadInfo decode them, while WriteAndVerify pairs each write with the
 * read that checks it. The client keeps the station it addresses and the station byte of the last
 * normal reply, which differ when station 0 is used.
 */
#include "module/Module.h"

#include "protocol/Codings.h"
#include "serial/Global.h"

namespace tq70::module {
namespace {

using Module1::Req;

// Passes the word's high and low bytes to Module1::byte_to_Integer, which fills a float, then
// narrows that float to 16 bits.
std::int16_t Signed(std::uint16_t word) {
  float value = 0;
  Module1::byte_to_Integer(value, static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word & 0xFFU));
  return static_cast<std::int16_t>(value);
}

}  // namespace

std::string ModuleError::Describe(Kind kind, const Subject& subject, const Detail& detail, Language language) {
  const bool zh = language == Language::Chinese;
  const std::string what = SubjectName(subject, language);
  switch (kind) {
    case Kind::Refused: {
      const std::string name = ExceptionName(detail.exceptionCode, language);
      if (!zh)
        return "the module refused " + what + ": " + name + " (exception " + std::to_string(detail.exceptionCode) + ")";
      const char digits[] = "0123456789ABCDEF";
      // The Chinese text prints the exception code as two hex digits (2 gives "02", 0x1A gives
      // "1A") and leaves out an empty name; the English prints the code in decimal.
      const std::string code{digits[detail.exceptionCode >> 4], digits[detail.exceptionCode & 0xFU]};
      return "模块拒绝了" + what + ": 异常码 " + code + (name.empty() ? "" : " " + name);
    }
    case Kind::NoReply:
      if (zh)
        return what + "无有效应答 (共 " + std::to_string(detail.attempts) + " 次, 每次等待 " +
               std::to_string(detail.timeoutMs) + " ms)";
      return "no valid reply to " + what + " after " + std::to_string(detail.attempts) + " attempt" +
             (detail.attempts == 1 ? "" : "s") + " of " + std::to_string(detail.timeoutMs) + " ms";
    case Kind::PortFailed:
      if (subject.act == Subject::Act::NewSettings) return zh ? "串口不接受新设置" : "the port refused the new settings";
      return zh ? what + "时串口停止工作" : "the port stopped working during " + what;
    case Kind::Mismatch:
      // A mismatch found by the post-restart check concerns the whole configuration; any other
      // mismatch is one register's read-back.
      if (subject.act == Subject::Act::Check)
        return zh ? "重启后模块的设置与配置文件不同"
                  : "after the restart the module holds other settings than the profile";
      return zh ? RegisterName(subject.reg, subject.channel, language) + "的回读值与写入值不同"
                : "read-back of " + RegisterName(subject.reg, subject.channel, language) +
                      " differs from what was written";
  }
  // Reached only for a Kind value outside the enumerators.
  return what;
}

std::optional<SerialLine> LineOf(const ModuleConfig& config) {
  SerialLine line;
  line.rate = Module1::ModuleBaudRate(config.baudCode);
  // A code with rate 0 has no rate, and a negative Global::BaudToCode means this PC cannot use the
  // rate; either gives no line.
  if (line.rate == 0 || Global::BaudToCode(line.rate) < 0) return std::nullopt;
  static constexpr Parity kParities[] = {Parity::None, Parity::Odd, Parity::Even};
  if (config.parityCode >= std::size(kParities)) return std::nullopt;
  line.parity = kParities[config.parityCode];
  if (config.stopCode >= std::size(Module1::kModuleStopBitNames)) return std::nullopt;
  // Parity codes 0, 1 and 2 are none, odd and even. Every stop code other than 0 within the name
  // list sets two stop bits, so code 1 runs as 2.
  line.twoStopBits = config.stopCode != 0;
  return line;
}

std::optional<double> Degrees(std::int16_t tenths, bool faultMarker) {
  // The fault marker is tested only when asked for, so an offset may hold any 16-bit value; -5
  // tenths gives -0.5.
  if (faultMarker && tenths == Module1::FaultValue) return std::nullopt;
  return tenths / 10.0;
}

std::vector<std::uint16_t> Words(const ByteArray& reply) {
  std::vector<std::uint16_t> words;
  // The byte count is halved, so an odd count drops its last byte, and the loop also stops where
  // the reply ends. A count byte of 4 in a 9-byte reply gives two words, from bytes 3-4 and 5-6.
  if (reply.size() < 5) return words;
  const std::size_t count = reply[2] / 2U;
  for (std::size_t i = 0; i < count && 3 + 2 * i + 1 < reply.size(); ++i)
    words.push_back(static_cast<std::uint16_t>(reply[3 + 2 * i] << 8 | reply[4 + 2 * i]));
  return words;
}

ModuleClient::ModuleClient(Link& link, std::uint8_t station, Timing timing)
    : link_(link), station_(station), timing_(timing) {}

ByteArray ModuleClient::Frame(Req kind, int channel, std::vector<std::uint16_t> words) const {
  return Module1::FrameOf(Module1::RequestOf(station_, kind, channel, std::move(words)));
}

ByteArray ModuleClient::Transact(const ByteArray& request, const Subject& subject) {
  return Transact(request, subject, timing_);
}

ByteArray ModuleClient::Transact(const ByteArray& request, const Subject& subject, Timing timing) {
  const Exchange x = link_.Transact(request, timing.timeoutMs, timing.retries, timing.beginMs);
  switch (x.status) {
    case Exchange::Status::Reply:
      // The first byte of a normal reply is the answering station, kept so that a request to
      // station 0 shows the module's real address.
      answeredBy_ = x.reply.front();
      return x.reply;
    case Exchange::Status::Exception:
      throw ModuleError(ModuleError::Kind::Refused, subject, {x.attempts, timing.timeoutMs, x.exceptionCode});
    case Exchange::Status::NoReply:
      throw ModuleError(ModuleError::Kind::NoReply, subject, {x.attempts, timing.timeoutMs, 0});
    case Exchange::Status::PortFailed:
      throw ModuleError(ModuleError::Kind::PortFailed, subject);
    case Exchange::Status::BadRequest:
      // A frame the link calls malformed leaves the switch and ends in the logic_error below, not
      // in a ModuleError.
      break;
  }
  throw std::logic_error("a malformed request frame for " + SubjectName(subject));
}

std::vector<std::uint16_t> ModuleClient::ReadWords(Req kind, int channel) {
  return Words(Transact(Frame(kind, channel), {Subject::Act::Read, kind, channel}));
}

void ModuleClient::WriteAndVerify(Req write, int channel, std::vector<std::uint16_t> words, Req read,
                                  const std::vector<std::uint16_t>& expected) {
  const Subject subject{Subject::Act::Write, write, channel};
  Transact(Frame(write, channel, std::move(words)), subject);
  const std::vector<std::uint16_t> back = ReadWords(read, channel);
  // The read-back is compared with `expected`, which may differ in form from the written words;
  // the Mismatch names the write as its subject.
  if (back != expected) throw ModuleError(ModuleError::Kind::Mismatch, subject);
}

std::array<std::int16_t, kChannels> ModuleClient::ReadTemps() {
  const auto words = ReadWords(Req::AllTempsRead);
  std::array<std::int16_t, kChannels> temps{};
  for (std::size_t i = 0; i < temps.size(); ++i) temps[i] = Signed(words[i]);
  return temps;
}

ModuleConfig ModuleClient::ReadConfig() {
  ModuleConfig c;
  // Offsets and types come from block reads, and the four line settings each take the first word
  // of their own register. Any failing read throws, so a partly filled configuration is never
  // returned.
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

void ModuleClient::Restart() { Transact(Frame(Req::Restart), {Subject::Act::Restart, Req::Restart, 0}); }

}  // namespace tq70::module
