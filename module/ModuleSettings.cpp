/*
 * Turns operator values for the module's settings into register codes and turns codes back into
 * text. The parsers return a SettingCode that holds either a code or the reason it is refused, and
 * ParseSetting reuses the numeric checks StationCode, BaudCode and TypeCode. RowsOf gives each
 * setting its single and block register rows; WriteOf and WriteOfAll join them with WordOf into a
 * SettingWrite, the words sent plus the words the verifying read must give back. The text
 * functions mark a code outside their list with "?".
 */
#include "module/ModuleSettings.h"

#include <charconv>
#include <stdexcept>

#include "protocol/ReplyFrame.h"

namespace tq70::module {
namespace {

using Module1::Req;

// A whole number in decimal, nothing else around it.
std::optional<long long> Whole(std::string_view text) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars takes a leading minus but not a plus or spaces, and reports values beyond long long
  // as an error. Requiring the end pointer at the text's end rejects trailing characters, so "1.0"
  // and "5x" fail; empty text is refused explicitly.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

template <std::size_t N>
SettingCode KeyCode(const char* const (&keys)[N], std::string_view text) {
  // The key's position is the code, and matching is exact and case-sensitive: "odd" gives 1, "Odd"
  // gives NotKey.
  for (std::size_t code = 0; code < N; ++code)
    if (text == keys[code]) return {static_cast<std::uint16_t>(code), SettingFault::None};
  return {0, SettingFault::NotKey};
}

// The writes and reads of each setting: one register or one channel's, and the block.
struct SettingRows {
  Req write, read, blockWrite, blockRead;
};

SettingRows RowsOf(Setting setting) {
  switch (setting) {
    // Req::Probe in both block columns marks a setting that has no block row, which WriteOfAll
    // then refuses.
    case Setting::Station: return {Req::StationWrite, Req::StationRead, Req::Probe, Req::Probe};
    case Setting::Baud: return {Req::BaudWrite, Req::BaudRead, Req::Probe, Req::Probe};
    case Setting::Parity: return {Req::ParityWrite, Req::ParityRead, Req::Probe, Req::Probe};
    case Setting::Stop: return {Req::StopWrite, Req::StopRead, Req::Probe, Req::Probe};
    case Setting::Offset: return {Req::OffsetWrite, Req::OffsetRead, Req::AllOffsetsWrite, Req::AllOffsetsRead};
    case Setting::Type: return {Req::TypeWrite, Req::TypeRead, Req::AllTypesWrite, Req::AllTypesRead};
  }
  // Reached only for a value outside the enumerators.
  throw std::invalid_argument("no such module setting");
}

}  // namespace

SettingCode StationCode(long long station) {
  if (!Module1::IsModuleStation(station)) return {0, SettingFault::OutOfRange};
  return {static_cast<std::uint16_t>(station), SettingFault::None};
}

SettingCode BaudCode(long long rate) {
  // The range guard keeps the cast to int from overflowing before the module's rate table is
  // consulted.
  const auto code = rate > 0 && rate < 1'000'000'000 ? Module1::ModuleBaudCode(static_cast<int>(rate)) : std::nullopt;
  if (!code) return {0, SettingFault::NotModuleRate};
  // LineOf gets a configuration with this baud code and parity and stop at code 0, so only the
  // rate decides whether the PC's port can run it.
  if (!LineOf(ModuleConfig{1, static_cast<std::uint16_t>(*code), 0, 0, {}, {}})) return {0, SettingFault::PortCannotRun};
  return {static_cast<std::uint16_t>(*code), SettingFault::None};
}

SettingCode TypeCode(long long code) {
  // The range is checked before the cast, so -1 (nothing chosen in a list) and values above 0xFFFF
  // give NotKey; a code in range must still have a sensor letter.
  if (code < 0 || code > 0xFFFF || !Module1::SensorTypeLetter(static_cast<int>(code))) return {0, SettingFault::NotKey};
  return {static_cast<std::uint16_t>(code), SettingFault::None};
}

SettingCode ParseSetting(Setting setting, std::string_view text) {
  switch (setting) {
    case Setting::Station:
    case Setting::Baud: {
      const auto n = Whole(text);
      // Text that is not a whole number counts as NotANumber for a station but as NotModuleRate
      // for a baud rate.
      if (!n) return {0, setting == Setting::Station ? SettingFault::NotANumber : SettingFault::NotModuleRate};
      return setting == Setting::Station ? StationCode(*n) : BaudCode(*n);
    }
    case Setting::Parity:
      return KeyCode(kParityKeys, text);
    case Setting::Stop:
      // The decimal spellings map straight to codes 0 and 2, while "1", "1.5" and "2" are key
      // positions 0, 1 and 2.
      if (text == "1.0") return {0, SettingFault::None};
      if (text == "2.0") return {2, SettingFault::None};
      return KeyCode(kStopKeys, text);
    case Setting::Offset: {
      const auto encoded = Module1::EncodeOffset(text);
      // Any EncodeOffset error other than OutOfRange is reported as NotANumber.
      if (!encoded) return {0, encoded.error == Module1::NumberError::OutOfRange ? SettingFault::OutOfRange
                                                                                : SettingFault::NotANumber};
      return {encoded.value, SettingFault::None};
    }
    case Setting::Type: {
      // Only single-character text is looked up, and the resulting code passes through TypeCode,
      // so letters and numeric codes meet the same check.
      const auto code = text.size() == 1 ? Module1::SensorTypeCode(text[0]) : std::nullopt;
      return code ? TypeCode(*code) : SettingCode{0, SettingFault::NotKey};
    }
  }
  return {0, SettingFault::NotKey};
}

std::string ModuleRateList(std::string_view separator, bool withoutUnchosen) {
  std::string list;
  for (int code = 0; code < static_cast<int>(std::size(Module1::kModuleBaudRates)); ++code) {
    const int rate = Module1::kModuleBaudRates[static_cast<std::size_t>(code)];
    // Codes whose rate is 0 are left out, and the separator goes only between entries.
    if (rate == 0 || (withoutUnchosen && code == Module1::kBaudCode43000)) continue;
    list += (list.empty() ? "" : std::string(separator)) + std::to_string(rate);
  }
  return list;
}

std::uint16_t WordOf(Setting setting, std::uint16_t code) {
  if (setting == Setting::Station || setting == Setting::Offset) return code;
  return CodeWord(code);
}

std::uint16_t CodeWord(std::uint16_t code) { return code & 0x00FFU; }

SettingWrite WriteOf(Setting setting, std::uint16_t code, int channel) {
  const SettingRows rows = RowsOf(setting);
  // The write carries the word from WordOf, but the read-back is expected to return the code as
  // given; channel stays 0 for a module-wide register.
  return {rows.write, channel, {WordOf(setting, code)}, rows.read, {code}};
}

SettingWrite WriteOfAll(Setting setting, std::span<const std::uint16_t, kChannels> codes) {
  const SettingRows rows = RowsOf(setting);
  if (rows.blockWrite == Req::Probe) throw std::invalid_argument("the setting has no block write");
  // The expected values and the words both keep the span's order, CH1 first.
  SettingWrite w{rows.blockWrite, 0, {}, rows.blockRead, {codes.begin(), codes.end()}};
  for (const std::uint16_t code : codes) w.words.push_back(WordOf(setting, code));
  return w;
}

std::string TypeText(std::uint16_t code) {
  const auto letter = Module1::SensorTypeLetter(code);
  // A code without a letter shows as "?" and the number: code 12 gives "?12".
  return letter ? std::string(1, *letter) : "?" + std::to_string(code);
}

std::string BaudText(std::uint16_t code) {
  const int rate = Module1::ModuleBaudRate(code);
  return rate != 0 ? std::to_string(rate) : "?" + std::to_string(code);
}

std::string ParityText(std::uint16_t code) {
  return code < std::size(Module1::kModuleParityNames) ? Module1::kModuleParityNames[code] : "?" + std::to_string(code);
}

std::string StopText(std::uint16_t code) {
  return code < std::size(Module1::kModuleStopBitNames) ? Module1::kModuleStopBitNames[code] : "?" + std::to_string(code);
}

std::string LineText(std::uint16_t baudCode, std::uint16_t parityCode, std::uint16_t stopCode, Language language) {
  const bool zh = language == Language::Chinese;
  // Rows are indexed by code and columns by language, English first, so Chinese parity code 2
  // reads kParity[2][1].
  static constexpr const char* kParity[][2] = {{"no parity", "无校验"}, {"odd parity", "奇校验"}, {"even parity", "偶校验"}};
  static constexpr const char* kStop[][2] = {{"1 stop bit", "1 停止位"}, {"1.5 stop bits", "1.5 停止位"}, {"2 stop bits", "2 停止位"}};
  const int rate = Module1::ModuleBaudRate(baudCode);
  // A code without a text is shown by number with its kind, e.g. "baud code 12".
  const std::string baud = rate != 0 ? std::to_string(rate) : (zh ? "波特率代码 " : "baud code ") + std::to_string(baudCode);
  const std::string parity = parityCode < std::size(kParity) ? kParity[parityCode][zh ? 1 : 0]
                                                              : (zh ? "校验代码 " : "parity code ") + std::to_string(parityCode);
  const std::string stop = stopCode < std::size(kStop) ? kStop[stopCode][zh ? 1 : 0]
                                                        : (zh ? "停止位代码 " : "stop-bit code ") + std::to_string(stopCode);
  return baud + ", " + parity + ", " + stop;
}

std::string OffsetText(std::int16_t tenths) { return Module1::TenthsText(static_cast<float>(tenths)); }

std::string ValueText(Module1::Coding coding, std::uint16_t word) {
  using Module1::Coding;
  // For the temperature and offset codings the word is read as signed tenths: 0xFFFB becomes -5.
  const auto tenths = static_cast<std::int16_t>(word);
  switch (coding) {
    case Coding::Temperature: return Module1::TemperatureText(static_cast<float>(tenths));
    case Coding::Offset: return OffsetText(tenths);
    case Coding::Type: return TypeText(word);
    case Coding::Baud: return BaudText(word);
    case Coding::Parity: return ParityText(word);
    case Coding::Stop: return StopText(word);
    case Coding::Number: break;
  }
  // The Number coding, and any value outside the switch, shows the word as unsigned decimal.
  return std::to_string(word);
}

std::optional<std::int16_t> OffsetTenths(std::string_view degreesText, Module1::NumberError* error) {
  const SettingCode offset = ParseSetting(Setting::Offset, degreesText);
  if (error != nullptr)
    *error = offset.fault == SettingFault::None         ? Module1::NumberError::None
             : offset.fault == SettingFault::OutOfRange ? Module1::NumberError::OutOfRange
                                                        : Module1::NumberError::NotANumber;
  if (!offset) return std::nullopt;
  // The code is the offset's 16-bit two's complement, so the cast gives back the signed tenths:
  // 0xFFFB returns -5.
  return static_cast<std::int16_t>(offset.code);
}

}  // namespace tq70::module
