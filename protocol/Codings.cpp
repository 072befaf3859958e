/*
 * Converts between the module's register values and text. Reply byte pairs become signed counts
 * through byte_to_Integer, and counts become tenths text, with the fault marker's text for
 * temperatures. Box text goes through ParseDecimal, is rounded half to even and range-checked into
 * a station byte, an offset word or a station-address word. Each of these comes back as an Encoded
 * value carrying a NumberError instead of throwing. Sensor-type letters and baud rates map to and
 * from their positions in the header's tables.
 */
#include "protocol/Codings.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "core/Rounding.h"

namespace tq70::Module1 {
namespace {

constexpr const char* kFaultText = "错误";

// Only space and tab count as blanks; a newline or other whitespace stays in the text, and
// ParseDecimal then refuses it.
bool IsBoxBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimBoxBlanks(std::string_view text) {
  while (!text.empty() && IsBoxBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBoxBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The box's text as a whole number, halves to even; beyond the 32-bit range is refused.
Encoded<std::int32_t> WholeNumber(std::string_view text) {
  const std::optional<double> number = ParseDecimal(text);
  if (!number) return {0, NumberError::NotANumber};
  const double whole = RoundHalfEven(*number);
  // An infinite parse result fails the upper bound, so a 400-digit number is OutOfRange, just like
  // "3000000000".
  if (!(whole >= std::numeric_limits<std::int32_t>::min() && whole <= std::numeric_limits<std::int32_t>::max()))
    return {0, NumberError::OutOfRange};
  return {static_cast<std::int32_t>(whole), NumberError::None};
}

}  // namespace

void byte_to_Integer(float& Nums, std::uint8_t a, std::uint8_t B) {
  // Both bytes promote to int, giving 0..65535 before the sign fold: 0xFF 0xFE gives 65534, then
  // -2.
  int v = a * 256 + B;
  if (v > 32767) v -= 65536;
  Nums = static_cast<float>(v);
}

std::string TenthsText(float Nums) {
  // Single precision as the module's value is shown; every 16-bit count lands within a
  // small fraction of its exact tenth, so rounding to one decimal gives it back.
  const float value = Nums / 10.0F;
  std::array<char, 400> buffer{};  // room for any double in fixed notation
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<double>(value),
                                       std::chars_format::fixed, 1);
  if (ec != std::errc{}) return {};
  std::string text(buffer.data(), end);
  // Drops a trailing ".0" so whole degrees show bare: 250 gives "25.0", then "25".
  if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
  // Negative zero, or a small negative that rounds to zero, prints "-0.0", which the line above
  // has cut to "-0".
  if (text == "-0") text = "0";
  return text;
}

std::string TenthsOneDecimal(float Nums) {
  const float value = Nums / 10.0F;
  std::array<char, 400> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<double>(value),
                                       std::chars_format::fixed, 1);
  if (ec != std::errc{}) return {};
  std::string text(buffer.data(), end);
  if (text == "-0.0") text = "0.0";
  return text;
}

std::string TemperatureText(float Nums) {
  // The comparison is exact: the bytes 0xF8 0x00 give -2048, which a float holds exactly, so that
  // count shows the fault text instead of "-204.8".
  return Nums == static_cast<float>(FaultValue) ? std::string(kFaultText) : TenthsText(Nums);
}

std::string UnsignedText(std::uint8_t hi, std::uint8_t lo) { return std::to_string(hi * 256U + lo); }

std::optional<double> ParseDecimal(std::string_view text) {
  text = TrimBoxBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Only digits and at most one point, with at least one digit.
  std::size_t digits = 0;
  std::size_t points = 0;
  // Records whether the part before the point has a nonzero digit; this later decides whether an
  // out-of-range parse was huge or tiny.
  bool nonZeroBeforePoint = false;
  for (const char c : text) {
    if (IsDigit(c)) {
      ++digits;
      if (points == 0 && c != '0') nonZeroBeforePoint = true;
    } else if (c == '.') {
      ++points;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || points > 1) return std::nullopt;

  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) {
    // Too many digits for a double: huge becomes infinity (refused by every encoder as
    // out of range), tiny becomes zero.
    value = nonZeroBeforePoint ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

Encoded<std::uint8_t> StationByte(std::string_view slaveaddrText) {
  const Encoded<std::int32_t> n = WholeNumber(slaveaddrText);
  if (!n) return {0, n.error};
  return {static_cast<std::uint8_t>(n.value), NumberError::None};  // two's complement low byte
}

Encoded<std::uint16_t> EncodeOffset(std::string_view justText) {
  const std::optional<double> number = ParseDecimal(justText);
  if (!number) return {0, NumberError::NotANumber};
  // Scaled before rounding, so a halfway tenth goes to even: "1.25" gives 12.5, then 12 (0x000C),
  // and "3276.8" gives 32768, which is OutOfRange. The limit is the register's 16 bits, wider than
  // kOffsetMinTenths..kOffsetMaxTenths.
  const double tenths = RoundHalfEven(*number * 10.0);
  if (!(tenths >= std::numeric_limits<std::int16_t>::min() && tenths <= std::numeric_limits<std::int16_t>::max()))
    return {0, NumberError::OutOfRange};
  // Going through int16 to uint16 gives the two's complement word: -5 gives 0xFFFB.
  return {static_cast<std::uint16_t>(static_cast<std::int16_t>(tenths)), NumberError::None};
}

Encoded<std::uint16_t> EncodeStationAddress(std::string_view addrText) {
  const Encoded<std::int32_t> n = WholeNumber(addrText);
  if (!n) return {0, n.error};
  // Division truncates toward zero and the remainder keeps the sign of n: -1 gives 00 FF.
  const auto high = static_cast<std::uint8_t>(n.value / 256);
  // Example: -300 gives -1 and -44, so the high byte is 0xFF, the low byte 0xD4, and the word
  // 0xFFD4.
  const auto low = static_cast<std::uint8_t>(n.value % 256);
  return {static_cast<std::uint16_t>(high << 8 | low), NumberError::None};
}


}  // namespace tq70::Module1

namespace tq70::Module1 {

std::optional<char> SensorTypeLetter(int code) {
  if (code < 0 || code >= static_cast<int>(kSensorTypeLetters.size())) return std::nullopt;
  return kSensorTypeLetters[static_cast<std::size_t>(code)];
}

std::optional<int> SensorTypeCode(char letter) {
  // Lower case is raised first, so 'k' and 'K' both give code 0; any other character finds no
  // position.
  const char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
  const std::size_t at = kSensorTypeLetters.find(upper);
  if (at == std::string_view::npos) return std::nullopt;
  return static_cast<int>(at);
}

int ModuleBaudRate(int code) {
  if (code < 0 || code >= static_cast<int>(std::size(kModuleBaudRates))) return 0;
  return kModuleBaudRates[code];
}

std::optional<int> ModuleBaudCode(int rate) {
  // Refused first because the table holds 0 for codes 0 and 1; without this check a rate of 0
  // would match code 0.
  if (rate <= 0) return std::nullopt;
  for (int code = 0; code < static_cast<int>(std::size(kModuleBaudRates)); ++code)
    if (kModuleBaudRates[code] == rate) return code;
  return std::nullopt;
}

}  // namespace tq70::Module1
