// Decoding of reply values for display, and encoding of the numbers typed into boxes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/Rounding.h"
#include "protocol/Codings.h"

namespace tq70::Module1 {
namespace {

// Returns what byte_to_Integer leaves in a zeroed float for the two register bytes; the tests
// expect the signed 16-bit value in tenths, so FF FB gives -5.
float Decode(std::uint8_t hi, std::uint8_t lo) {
  float value = 0.0F;
  byte_to_Integer(value, hi, lo);
  return value;
}

// One register reading and the two texts it must display as: the plain tenths text, and the
// temperature text that may instead be the fault marker.
struct DisplayCase {
  std::uint8_t hi;
  std::uint8_t lo;
  const char* tenths;
  const char* temperature;
};

// Whole values drop the decimal (00 FA is 250 tenths, shown as "25"). Only F8 00 (-2048 tenths)
// turns into the fault marker in the temperature text; F8 01 still reads "-204.7".
TEST(Display, SignedTenthsAndFaultMarker) {
  const DisplayCase cases[] = {
      {0x00, 0xFD, "25.3", "25.3"},     {0xFF, 0xFB, "-0.5", "-0.5"},       {0x00, 0xFA, "25", "25"},
      {0x03, 0xE8, "100", "100"},       {0x00, 0x01, "0.1", "0.1"},         {0x7F, 0xFF, "3276.7", "3276.7"},
      {0x80, 0x00, "-3276.8", "-3276.8"}, {0x00, 0x00, "0", "0"},           {0xFF, 0xFF, "-0.1", "-0.1"},
      {0xFF, 0x80, "-12.8", "-12.8"},   {0xF8, 0x01, "-204.7", "-204.7"},   {0xF8, 0x00, "-204.8", "错误"},
  };
  for (const auto& c : cases) {
    const float v = Decode(c.hi, c.lo);
    EXPECT_EQ(TenthsText(v), c.tenths) << int{c.hi} << ' ' << int{c.lo};
    EXPECT_EQ(TemperatureText(v), c.temperature) << int{c.hi} << ' ' << int{c.lo};
  }
  // A negative zero must not show a sign.
  EXPECT_EQ(TenthsText(-0.0F), "0");  // no "-0"
}

// Every 16-bit value, against the text written with whole-number arithmetic only.
TEST(Display, EveryRegisterValueShowsItsExactTenths) {
  // Walks all 65536 register values. ASSERT rather than EXPECT stops at the first mismatch instead
  // of printing thousands of failures.
  for (int raw = 0; raw <= 0xFFFF; ++raw) {
    // Two's complement by hand: 0xFFFB is 65531, which becomes 65531 - 65536 = -5.
    const int v = raw > 32767 ? raw - 65536 : raw;
    const int magnitude = v < 0 ? -v : v;
    std::string expected = v < 0 ? "-" : "";
    expected += std::to_string(magnitude / 10);
    // The fraction is appended only when nonzero. -5 gives "-" + "0" + ".5" = "-0.5", and 250
    // gives just "25".
    if (magnitude % 10 != 0) expected.append(".").append(std::to_string(magnitude % 10));

    const float decoded = Decode(static_cast<std::uint8_t>(raw >> 8), static_cast<std::uint8_t>(raw & 0xFF));
    // Exact float equality holds because every 16-bit integer is representable in a float.
    ASSERT_EQ(decoded, static_cast<float>(v)) << raw;
    ASSERT_EQ(TenthsText(decoded), expected) << raw;
  }
}

// The same bytes read without a sign: 80 00 is 32768 here, where Decode gives -32768.
TEST(Display, UnsignedHasNoSign) {
  EXPECT_EQ(UnsignedText(0x01, 0x2C), "300");
  EXPECT_EQ(UnsignedText(0x80, 0x00), "32768");
  EXPECT_EQ(UnsignedText(0x00, 0x01), "1");
  EXPECT_EQ(UnsignedText(0xFF, 0xFF), "65535");
  EXPECT_EQ(UnsignedText(0x00, 0x00), "0");
}

// Spaces and tabs around the number, a leading sign, a bare leading or trailing point, and leading
// zeros are all accepted.
TEST(ParseDecimal, AcceptedForms) {
  const std::pair<const char*, double> cases[] = {
      {"1.5", 1.5}, {" 1.5 ", 1.5}, {"\t-2\t", -2.0}, {"+3", 3.0}, {".5", 0.5}, {"5.", 5.0},
      {"-.25", -0.25}, {"007", 7.0}, {"-0", 0.0}, {"12.70", 12.7},
  };
  for (const auto& [text, value] : cases) {
    const auto parsed = ParseDecimal(text);
    ASSERT_TRUE(parsed.has_value()) << '"' << text << '"';
    EXPECT_EQ(*parsed, value) << '"' << text << '"';
  }
}

// Exponents, hex, nan and inf, commas, a lone sign or point, and inner spaces are refused. A
// leading newline is refused too, although tabs are trimmed.
TEST(ParseDecimal, RejectedForms) {
  const char* cases[] = {"",    " ",   "\t",   "abc",  "1e3", "1E3", "0x10", "nan", "NaN", "inf",
                         "-inf", "1,5", "1.2.3", ".",   "-",   "+",   "+-1",  "--1", "1 2", "1-",
                         "5a",  "\n5"};
  for (const char* text : cases) EXPECT_FALSE(ParseDecimal(text).has_value()) << '"' << text << '"';
}

// Ties go to the even neighbour in both directions. -0.5 rounds to zero, and EXPECT_EQ does not
// tell -0.0 from 0.0.
TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  const std::pair<double, double> cases[] = {
      {0.5, 0.0},  {1.5, 2.0},   {2.5, 2.0},   {3.5, 4.0}, {-0.5, 0.0}, {-1.5, -2.0},
      {-2.5, -2.0}, {2.4, 2.0},  {2.6, 3.0},   {-2.6, -3.0}, {7.0, 7.0}, {1e300, 1e300},
  };
  for (const auto& [x, rounded] : cases) EXPECT_EQ(RoundHalfEven(x), rounded) << x;
}

// The expected result of encoding one text: the value applies only when the error is None.
template <typename T>
struct EncodeCase {
  const char* text;
  T encoded;  // unused when refused
  NumberError error;
};

// Checks the error for each case, checks the value only on success, and checks that the result
// converts to true exactly when there is no error.
template <typename T>
void ExpectEncodings(Encoded<T> (*encode)(std::string_view), std::initializer_list<EncodeCase<T>> cases) {
  for (const auto& c : cases) {
    const Encoded<T> result = encode(c.text);
    EXPECT_EQ(result.error, c.error) << '"' << c.text << '"';
    if (c.error == NumberError::None) {
      EXPECT_EQ(result.value, c.encoded) << '"' << c.text << '"';
    }
    EXPECT_EQ(static_cast<bool>(result), c.error == NumberError::None) << '"' << c.text << '"';
  }
}

constexpr NumberError kOk = NumberError::None;
constexpr NumberError kNaN = NumberError::NotANumber;
constexpr NumberError kRange = NumberError::OutOfRange;
// Four hundred nines lie beyond the largest double, so the encoders must report OutOfRange rather
// than NotANumber.
const std::string kHugeNumber(400, '9');                       // beyond a double
// Smaller than the least double; EncodeOffset must accept it as zero.
const std::string kTinyNumber = "0." + std::string(400, '0') + "1";  // below a double

// The number is rounded half to even, then its low byte is kept: 300 is 0x12C, giving 0x2C, and -1
// gives 0xFF. Anything beyond the 32-bit signed range is refused, even though its low byte would
// exist.
TEST(StationByte, LowByteOfTheRoundedNumber) {
  ExpectEncodings<std::uint8_t>(StationByte, {
                                                 {"0", 0x00, kOk},
                                                 {"1", 0x01, kOk},
                                                 {"247", 0xF7, kOk},
                                                 {"255", 0xFF, kOk},
                                                 {"256", 0x00, kOk},
                                                 {"-1", 0xFF, kOk},
                                                 {"300", 0x2C, kOk},
                                                 {"2.5", 0x02, kOk},
                                                 {"3.5", 0x04, kOk},
                                                 {" 7 ", 0x07, kOk},
                                                 {"2147483647", 0xFF, kOk},
                                                 {"-2147483648", 0x00, kOk},
                                                 {"2147483648", 0, kRange},
                                                 {"-2147483649", 0, kRange},
                                                 {kHugeNumber.c_str(), 0, kRange},
                                                 {"", 0, kNaN},
                                                 {" ", 0, kNaN},
                                                 {"abc", 0, kNaN},
                                                 {"1e3", 0, kNaN},
                                             });
}

TEST(EncodeOffset, TenthsRoundedHalfToEven) {
  ExpectEncodings<std::uint16_t>(EncodeOffset, {
                                                   {"0.05", 0x0000, kOk},
                                                   {"0.15", 0x0002, kOk},
                                                   {"0.25", 0x0002, kOk},
                                                   {"0.35", 0x0004, kOk},
                                                   {"-0.25", 0xFFFE, kOk},
                                                   {"2.55", 0x001A, kOk},
                                                   {"1.5", 0x000F, kOk},
                                                   {"-0.5", 0xFFFB, kOk},
                                                   {"12.7", 0x007F, kOk},
                                                   {"-12.8", 0xFF80, kOk},
                                                   {"20", 0x00C8, kOk},
                                                   {"0", 0x0000, kOk},
                                                   {" +.5 ", 0x0005, kOk},
                                                   {"3276.7", 0x7FFF, kOk},
                                                   {"-3276.8", 0x8000, kOk},
                                                   {"3276.8", 0, kRange},
                                                   {"3276.75", 0, kRange},
                                                   {"-3276.9", 0, kRange},
                                                   {kHugeNumber.c_str(), 0, kRange},
                                                   {kTinyNumber.c_str(), 0x0000, kOk},
                                                   {"", 0, kNaN},
                                                   {" ", 0, kNaN},
                                                   {"abc", 0, kNaN},
                                                   {"1e3", 0, kNaN},
                                                   {"0x10", 0, kNaN},
                                                   {"1,5", 0, kNaN},
                                                   {"nan", 0, kNaN},
                                               });
}

// The expected values fit a high byte taken as the rounded number divided by 256 with truncation
// and a low byte as its low byte. So -1 gives 00 FF rather than FF FF, and -300 gives FF D4.
TEST(EncodeStationAddress, HighAndLowPartsOfTheRoundedNumber) {
  ExpectEncodings<std::uint16_t>(EncodeStationAddress, {
                                                           {"1", 0x0001, kOk},
                                                           {"300", 0x012C, kOk},
                                                           {"0", 0x0000, kOk},
                                                           {"65535", 0xFFFF, kOk},
                                                           {"-1", 0x00FF, kOk},
                                                           {"-300", 0xFFD4, kOk},
                                                           {"2.5", 0x0002, kOk},
                                                           {"99999999999", 0, kRange},
                                                           {"", 0, kNaN},
                                                           {"abc", 0, kNaN},
                                                       });
}

}  // namespace
}  // namespace tq70::Module1

namespace tq70::Module1 {
namespace {

// Type codes 0 to 7 survive a round trip through their letters, and letter lookup also accepts
// lower case. Rates the list marks unsupported, and codes past its end, both give 0.
TEST(ModuleCodes, TypeLettersAndRatesBothWays) {
  for (int code = 0; code < 8; ++code) EXPECT_EQ(SensorTypeCode(*SensorTypeLetter(code)), code);
  EXPECT_EQ(SensorTypeCode('j'), 1);
  EXPECT_FALSE(SensorTypeCode('X'));
  EXPECT_FALSE(SensorTypeLetter(8));
  EXPECT_FALSE(SensorTypeLetter(-1));
  EXPECT_EQ(ModuleBaudRate(5), 9600);
  EXPECT_EQ(ModuleBaudRate(1), 0);   // listed, not supported
  EXPECT_EQ(ModuleBaudRate(12), 0);  // beyond the list
  EXPECT_EQ(ModuleBaudCode(43000), 8);
  EXPECT_FALSE(ModuleBaudCode(0));
  EXPECT_FALSE(ModuleBaudCode(300));
}

// Unlike TenthsText, whole values keep ".0", and negative zero shows as "0.0".
TEST(Display, OneDecimalAlways) {
  const std::pair<float, const char*> cases[] = {{250, "25.0"}, {253, "25.3"}, {-5, "-0.5"}, {0, "0.0"},
                                                 {-0.0F, "0.0"}, {-32768, "-3276.8"}, {32767, "3276.7"}};
  for (const auto& [tenths, text] : cases) EXPECT_EQ(TenthsOneDecimal(tenths), text) << tenths;
}

}  // namespace
}  // namespace tq70::Module1
