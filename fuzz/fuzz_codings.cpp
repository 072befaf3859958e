// The numbers an operator types: any text is read or refused without an exception, a
// number is read as the C library reads the same decimal text, and every encoding that
// succeeds is made of two-digit upper-case hex pieces ("HH" or "HH LL"). The first two
// input bytes, as a register value, also go through the tenths display and back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "protocol/Codings.h"

using namespace tq70::Module1;

namespace {

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool IsPair(std::string_view s) { return s.size() == 2 && IsUpperHex(s[0]) && IsUpperHex(s[1]); }

bool IsHighLow(std::string_view s) { return s.size() == 5 && IsPair(s.substr(0, 2)) && s[2] == ' ' && IsPair(s.substr(3)); }

// A refused encoding carries no value; an accepted one has the given shape. Text that is
// no number is refused as such by every encoder, a number never is.
template <typename Shape>
void CheckEncoded(const Encoded<std::string>& e, bool isNumber, Shape shape) {
  if (e) {
    FUZZ_REQUIRE(shape(e.value));
  } else {
    FUZZ_REQUIRE(e.value.empty());
  }
  FUZZ_REQUIRE((e.error == NumberError::NotANumber) == !isNumber);
}

template <typename T>
void CheckEncoded(const Encoded<T>& e, bool isNumber) {
  if (!e) FUZZ_REQUIRE(e.value == 0);
  FUZZ_REQUIRE((e.error == NumberError::NotANumber) == !isNumber);
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::optional<double> number = ParseDecimal(text);
  if (number) {
    // Correctly rounded both ways (the fuzzers run in the "C" locale).
    const std::string plain(TrimBlanks(text));
    char* end = nullptr;
    const double c = std::strtod(plain.c_str(), &end);
    FUZZ_REQUIRE(end == plain.c_str() + plain.size());
    FUZZ_REQUIRE(*number == c);
  }
  CheckEncoded(StationPrefix(text), number.has_value(), IsPair);
  CheckEncoded(StationByte(text), number.has_value());
  CheckEncoded(EncodeOffset(text), number.has_value());
  CheckEncoded(EncodeStationAddress(text), number.has_value());

  if (size >= 2) {
    float nums = 0;
    byte_to_Integer(nums, data[0], data[1]);
    const std::string shown = TenthsText(nums);
    const std::optional<double> back = ParseDecimal(shown);
    FUZZ_REQUIRE(back && std::lround(*back * 10) == std::lround(nums));
    FUZZ_REQUIRE((TemperatureText(nums) == "错误") == (nums == FaultValue));
  }
  if (size >= 4) {
    const auto position = static_cast<int>(static_cast<std::uint32_t>(data[0]) | (data[1] << 8) | (data[2] << 16) |
                                           (static_cast<std::uint32_t>(data[3]) << 24));
    FUZZ_REQUIRE(IsPair(CodeText(position)));
  }
  return 0;
}
