#pragma once
// Value codings of the module's registers: signed tenths, the fault marker, unsigned
// display, and the station and register words of the numbers an operator types into the
// window's boxes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tq70::Module1 {

inline constexpr int FaultValue = -2048;
// The offsets the module applies, in tenths of a degree (-12.8 to 12.7 degrees); the
// register takes any 16-bit value.
inline constexpr int kOffsetMinTenths = -128;
inline constexpr int kOffsetMaxTenths = 127;

// The module's baud-rate register holds a code: the position in this list of rates (0
// where the module has no rate for the code).
inline constexpr std::array<std::int32_t, 12> kModuleBaudRates = {0,     0,     1200,  2400,  4800,  9600,
                                                                   19200, 38400, 43000, 56000, 57600, 115200};
inline constexpr int kBaudCode9600 = 5;
inline constexpr int kBaudCode43000 = 8;  // listed, but no PC port runs at it

// Two reply bytes (a high, B low) as a signed 16-bit value, in single precision.
void byte_to_Integer(float& Nums, std::uint8_t a, std::uint8_t B);

// Nums / 10 in single precision: "25.3", "-0.5", "25", "0.1", "-3276.8".
std::string TenthsText(float Nums);
// Nums / 10 always with one decimal and '.', whatever the locale: "25.0", "-0.5".
std::string TenthsOneDecimal(float Nums);
// Same, but FaultValue shows "错误" (temperature registers).
std::string TemperatureText(float Nums);
// hi*256+lo in decimal, no sign: "65535".
std::string UnsignedText(std::uint8_t hi, std::uint8_t lo);

// Why a box's text could not be encoded.
enum class NumberError { None, NotANumber, OutOfRange };

template <typename T>
struct Encoded {
  T value{};
  NumberError error = NumberError::None;
  explicit operator bool() const { return error == NumberError::None; }
};

// A decimal number as typed in a box, read the same whatever the locale:
//  - blanks and tabs around it are ignored;
//  - an optional "+" or "-", then digits with at most one "." (".5", "5." and "5" all
//    count), at least one digit in all;
//  - anything else is not a number: empty or blank-only text, letters, an exponent
//    ("1e3"), hex ("0x10"), "nan", "inf", a comma ("1,5"), a second sign or point.
// Digits beyond what a double holds come back as +/-infinity (huge) or 0 (tiny), so the
// encoders report a huge number as out of range rather than as not a number.
std::optional<double> ParseDecimal(std::string_view text);

// The encoders never throw: bad text comes back as NotANumber, a value that does not
// fit as OutOfRange, with an empty value.

// The station a request goes to, from the target-station box: the number rounded half to
// even, its low byte (1 -> 0x01, 256 -> 0x00, -1 -> 0xFF). Numbers beyond the 32-bit
// range are OutOfRange.
Encoded<std::uint8_t> StationByte(std::string_view slaveaddrText);
// Offset box to the register's word: tenths rounded half to even, which must fit a signed
// 16-bit value, as its two's complement (-0.5 -> 0xFFFB).
Encoded<std::uint16_t> EncodeOffset(std::string_view justText);
// Station-address box to the register's word: n rounded, high byte the low byte of
// n / 256 toward zero, low byte the low byte of n % 256 with n's sign (300 -> 0x012C,
// -1 -> 0x00FF).
Encoded<std::uint16_t> EncodeStationAddress(std::string_view addrText);

// Codes of the module's own registers, position = code: thermocouple type (0x0258..),
// parity (0x0023) and stop bits (0x0022), as the window lists them (baud: above).
inline constexpr std::string_view kSensorTypeLetters = "KJRSTEBN";
inline constexpr const char* kModuleParityNames[] = {"NONE", "ODD", "EVEN"};
inline constexpr const char* kModuleStopBitNames[] = {"1.0", "1.5", "2.0"};

// The letter of a type code, or nothing for a code outside the list.
std::optional<char> SensorTypeLetter(int code);
// The code of a letter (either case), or nothing.
std::optional<int> SensorTypeCode(char letter);
// The rate of a module baud code (0 for one the module does not support), and back
// (nothing for a rate the module does not have).
int ModuleBaudRate(int code);
std::optional<int> ModuleBaudCode(int rate);

}  // namespace tq70::Module1
