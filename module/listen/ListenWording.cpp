/*
 * Turns what the listener hears into display text in English or Chinese. It covers clock and stamp
 * times to the millisecond, a frame's role and hex, and an exchange's request, carried values and
 * outcome. It also covers a station row's held values grouped by age and a serial line's settings.
 * Chinese is chosen only for Language::Chinese; every other value gets English. An exchange line
 * is built from RequestName, the field texts of ValuesOf and OutcomeText, in that order.
 */
#include "module/listen/ListenWording.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "module/TemperatureCsv.h"
#include "module/Wording.h"
#include "module/listen/FrameShapes.h"
#include "module/listen/RegisterFields.h"
#include "protocol/Module1.h"
#include "protocol/ReplyFrame.h"

namespace tq70::listen {
namespace {

constexpr std::int64_t kUsPerSecond = 1'000'000;
// StampText inserts the milliseconds at this index, right after the seconds and before any zone
// suffix; a shorter stamp is left without them.
constexpr std::size_t kSecondsEnd = 19;  // "2024-05-01T12:00:01" before the zone

std::chrono::system_clock::time_point TimeOf(std::int64_t wallUs) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::microseconds(wallUs)));
}

// The millisecond part of a microsecond time, with its dot: 1,234,567 µs is 1234 ms, of which 234
// remains, giving ".234".
std::string Millis(std::int64_t wallUs) {
  char ms[8];
  std::snprintf(ms, sizeof ms, ".%03d", static_cast<int>((wallUs / 1000) % 1000));
  return ms;
}

std::string Hex2(std::uint8_t b) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

}  // namespace

std::string ClockText(std::int64_t wallUs) {
  // Only whole seconds go to localtime_r and Millis adds the rest, so the clock never rounds up
  // into the next second.
  const std::time_t t = static_cast<std::time_t>(wallUs / kUsPerSecond);
  std::tm local{};
  // A time the C library cannot convert yields a placeholder of the same length instead of an
  // empty string.
  if (localtime_r(&t, &local) == nullptr) return "??:??:??.???";
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text + Millis(wallUs);
}

std::string StampText(std::int64_t wallUs) {
  std::string text = module::TemperatureCsv::LocalTime(TimeOf(wallUs));
  if (text.size() >= kSecondsEnd) text.insert(kSecondsEnd, Millis(wallUs));
  return text;
}

std::string RoleName(FrameRole role, Language language) {
  const bool zh = language == Language::Chinese;
  switch (role) {
    case FrameRole::Request: return zh ? "请求" : "request";
    case FrameRole::Reply: return zh ? "应答" : "reply";
    case FrameRole::Orphan: return zh ? "无请求的应答" : "reply without request";
    case FrameRole::CrcFailed: return zh ? "CRC 错误" : "CRC failed";
    case FrameRole::NoFrame: return zh ? "非帧字节" : "not a frame";
  }
  return {};
}

std::string FrameLine(const RoledFrame& f, std::int64_t wallUs, Language language) {
  const bool zh = language == Language::Chinese;
  std::string line = ClockText(wallUs) + " ";
  // Only bytes that form no frame lack a station; every other role shows byte 0, the address the
  // frame carries.
  if (f.role != FrameRole::NoFrame) line += (zh ? "站 " : "station ") + std::to_string(f.frame.bytes[0]) + " ";
  return line + RoleName(f.role, language) + " " + Module1::GetHEXString(f.frame.bytes);
}

std::string RequestName(const Exchange& x, Language language) {
  const bool zh = language == Language::Chinese;
  const ByteArray& request = x.request.bytes;
  const RegisterRange range = RangeOf(request);
  auto span = [&] {
    const std::string first = std::to_string(range.first);
    // A single register shows as its address, a range as first to last: first 40 with count 8
    // gives "40-47".
    return range.count <= 1 ? first : first + "-" + std::to_string(range.first + range.count - 1);
  };
  // Byte 1 is the function code; any function other than the read and the two writes is shown as
  // its hex.
  switch (request[1]) {
    case Module1::kReadHoldingRegisters: return (zh ? "读 " : "read ") + span();
    case Module1::kWriteSingleRegister:
    case Module1::kWriteMultipleRegisters: return (zh ? "写 " : "write ") + span();
    default: return (zh ? "功能 " : "function ") + Hex2(request[1]);
  }
}

std::string OutcomeText(const Exchange& x, Language language) {
  const bool zh = language == Language::Chinese;
  switch (x.outcome) {
    case Exchange::Outcome::Reply: return (zh ? "应答 " : "reply ") + MsText(x.ReplyMs()) + " ms";
    case Exchange::Outcome::TimedOut: return zh ? "超时" : "timed out";
    case Exchange::Outcome::BadReply: return zh ? "应答 CRC 错误" : "reply failed its CRC";
    case Exchange::Outcome::Exception: {
      // The exception's name is added only when module::ExceptionName returns one; the reply time
      // follows either way.
      const std::string name = module::ExceptionName(x.exceptionCode, language);
      return (zh ? "异常 " : "exception ") + Hex2(x.exceptionCode) + (name.empty() ? "" : " " + name) + ", " +
             MsText(x.ReplyMs()) + " ms";
    }
  }
  return {};
}

std::string ExchangeLine(const Exchange& x, std::int64_t wallUs, Language language) {
  const bool zh = language == Language::Chinese;
  std::string line = ClockText(wallUs) + (zh ? " 站 " : " station ") + std::to_string(x.Station()) + " " +
                     RequestName(x, language) + ": ";
  // Each carried value is followed by a comma, so the outcome always closes the line and no
  // separator trails.
  for (const FieldValue& v : ValuesOf(x)) line += FieldText(v, language) + ", ";
  return line + OutcomeText(x, language);
}

std::string ValuesText(const StationRow& row, std::int64_t nowUs, Language language) {
  std::string text;
  // groupAt is the stamp of the group being written; -1 means none yet, so the first value always
  // opens a group and closeGroup writes nothing before it.
  std::int64_t groupAt = -1;
  auto closeGroup = [&] {
    // The age is in whole seconds, truncated: 2.5 s since the group's stamp shows as "(2 s)".
    if (groupAt >= 0) text += " (" + std::to_string((nowUs - groupAt) / kUsPerSecond) + " s)";
  };
  // Values come in register order; adjacent values with the same stamp share one group and one
  // age, and a new stamp closes the group and starts another after "; ".
  for (const auto& [reg, held] : row.values) {
    if (held.atUs != groupAt) {
      closeGroup();
      if (!text.empty()) text += "; ";
      groupAt = held.atUs;
    } else {
      text += ", ";
    }
    text += FieldName(held.value, language) + " " + ValueText(held.value);
  }
  closeGroup();
  return text;
}

std::string LineText(const SerialLine& line) {
  // Any parity other than even or odd shows as N; 19200 baud, 8 bits, even, one stop bit gives
  // "19200 8E1".
  const char parity = line.parity == Parity::Even ? 'E' : line.parity == Parity::Odd ? 'O' : 'N';
  return std::to_string(line.rate) + " " + std::to_string(line.dataBits) + parity + (line.twoStopBits ? "2" : "1");
}

std::string MsText(double ms) {
  char text[32];
  // Below 10 ms one decimal, otherwise none: 1.54 shows as "1.5", 38.4 as "38".
  std::snprintf(text, sizeof text, ms < 10 ? "%.1f" : "%.0f", ms);
  return text;
}

}  // namespace tq70::listen
