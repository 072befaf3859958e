/*
 * Turns an exchange into the register values it carries, then names and codes them. A lookup table
 * built from the register map gives each known register its kind, channel and coding. ValuesOf
 * cuts the words out of a 03 reply or a 06 or 10 request and pairs each with its register. The
 * text and number helpers then read a value through its coding.
 */
#include "module/listen/RegisterFields.h"

#include <map>

#include "module/Module.h"
#include "module/ModuleSettings.h"
#include "module/listen/FrameShapes.h"
#include "protocol/Codings.h"
#include "protocol/ReplyFrame.h"

namespace tq70::listen {
namespace {

using Module1::Req;

// Each single register of the map: the row that reads it (or, for the restart register,
// the one that writes it).
const std::map<std::uint16_t, FieldValue>& Fields() {
  // Built once on first use. Rows spanning several registers and probes are skipped, and of the
  // rest only reads and the restart write are kept; a later row for the same register replaces an
  // earlier one.
  static const std::map<std::uint16_t, FieldValue> fields = [] {
    std::map<std::uint16_t, FieldValue> m;
    for (const Module1::RequestRow& row : Module1::RegisterMap()) {
      if (row.count != 1 || row.kind == Req::Probe) continue;
      const bool read = row.function == Module1::kReadHoldingRegisters;
      if (!read && row.kind != Req::Restart) continue;
      FieldValue v;
      v.reg = row.reg;
      v.kind = row.kind;
      v.channel = row.channel;
      v.coding = row.coding;
      m[row.reg] = v;
    }
    return m;
  }();
  return fields;
}

struct Names {
  const char* chinese;
  const char* english;
};

// The short names the listening monitor gives the module's fields.
Names NamesOf(Req kind) {
  switch (kind) {
    case Req::TempRead: return {"温度", "temperature"};
    case Req::OffsetRead: return {"偏移", "offset"};
    case Req::TypeRead: return {"类型", "type"};
    case Req::StationRead: return {"站地址", "station address"};
    case Req::BaudRead: return {"波特率", "baud rate"};
    case Req::ModuleTempRead: return {"模块温度", "module temperature"};
    case Req::IdRead: return {"ID", "identifier"};
    case Req::StopRead: return {"停止位", "stop bits"};
    case Req::ParityRead: return {"校验", "parity"};
    case Req::Restart: return {"重启码", "restart code"};
    default: return {"寄存器", "register"};
  }
}

std::vector<std::uint16_t> WordsAfter(const ByteArray& bytes, std::size_t first, std::size_t count) {
  std::vector<std::uint16_t> words;
  // Words are big-endian byte pairs starting at first; reading stops after count words or before
  // the last kCrcBytes bytes, so a short frame gives fewer words.
  for (std::size_t i = 0; i < count && first + 2 * i + 1 < bytes.size() - kCrcBytes; ++i)
    words.push_back(static_cast<std::uint16_t>(bytes[first + 2 * i] << 8 | bytes[first + 2 * i + 1]));
  return words;
}

}  // namespace

FieldValue FieldAt(std::uint16_t reg) {
  const auto& fields = Fields();
  const auto it = fields.find(reg);
  if (it != fields.end()) return it->second;
  FieldValue plain;
  plain.reg = reg;
  return plain;
}

std::vector<FieldValue> ValuesOf(const Exchange& x) {
  const ByteArray& request = x.request.bytes;
  const RegisterRange range = RangeOf(request);
  std::vector<std::uint16_t> words;
  bool written = false;
  switch (request[1]) {
    case Module1::kReadHoldingRegisters:
      if (x.outcome != Exchange::Outcome::Reply) return {};
      // A read's words follow the station, function and byte count, so they start at byte 3; only
      // a normal reply yields them.
      words = WordsAfter(x.reply->bytes, 3, range.count);
      break;
    case Module1::kWriteSingleRegister:
      // A single write's value follows the register address at byte 4; a multiple write's words
      // start at byte 7, after address, count and byte count.
      words = WordsAfter(request, 4, 1);
      written = true;
      break;
    case Module1::kWriteMultipleRegisters:
      words = WordsAfter(request, 7, range.count);
      written = true;
      break;
    default:
      return {};
  }
  std::vector<FieldValue> values;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Word i belongs to register range.first + i.
    FieldValue v = FieldAt(static_cast<std::uint16_t>(range.first + i));
    v.raw = words[i];
    v.written = written;
    values.push_back(v);
  }
  return values;
}

std::string ValueText(const FieldValue& v) { return module::ValueText(v.coding, v.raw); }

std::optional<double> NumberOf(const FieldValue& v) {
  // The raw word read as signed: 0xFFFB becomes -5.
  const auto tenths = static_cast<std::int16_t>(v.raw);
  switch (v.coding) {
    case Coding::Temperature: return module::Degrees(tenths, true);
    case Coding::Offset: return module::Degrees(tenths, false);
    case Coding::Baud: {
      const int rate = Module1::ModuleBaudRate(v.raw);
      // A baud code that ModuleBaudRate turns into 0 has no number.
      return rate != 0 ? std::optional<double>(rate) : std::nullopt;
    }
    case Coding::Number: return v.raw;
    default: return std::nullopt;
  }
}

std::string FieldName(const FieldValue& v, Language language) {
  const bool zh = language == Language::Chinese;
  const Names names = NamesOf(v.kind.value_or(Req::Probe));
  const std::string name = zh ? names.chinese : names.english;
  // A register outside the map gets the generic name followed by its address, as in "register
  // 100".
  if (!v.kind) return name + " " + std::to_string(v.reg);
  // A channel of 0 gets no CH prefix; channel 3 gives "CH3 temperature".
  if (v.channel > 0) return "CH" + std::to_string(v.channel) + " " + name;
  return name;
}

std::string FieldText(const FieldValue& v, Language language) {
  return FieldName(v, language) + (v.written ? " → " : " ") + ValueText(v);
}

}  // namespace tq70::listen
