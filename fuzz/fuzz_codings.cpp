// The numbers an operator types: any text is read or refused without an exception, a
// number is read as the C library reads the same decimal text, and every encoder refuses
// exactly the text that is no number (a refusal carries no value). The first two input
// bytes, as a register value, also go through the tenths display and back.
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

// A refused encoding carries no value. Text that is no number is refused as such by
// every encoder, a number never is.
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
  return 0;
}
