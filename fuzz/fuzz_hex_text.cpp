// Request text to bytes and frames. Any text either parses or is refused with
// HexTextError (no other exception, no crash); parsed bytes survive a dump and re-parse,
// and a frame built from the text carries the same bytes and a CRC that CheckCRC accepts.
//
// Input: one mode byte, then the text. Mode % 8: 0-4 the blank delimiter the console
// uses, 5 an empty delimiter, 6 and 7 a delimiter of the next one or two input bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "protocol/Module1.h"

using namespace tq70;
using namespace tq70::Module1;

namespace {

std::optional<ByteArray> Parse(std::string_view text, std::string_view delimiter) {
  try {
    return GetByteArrForHexString(text, delimiter);
  } catch (const HexTextError& e) {
    FUZZ_REQUIRE(*e.what() != '\0');
    return std::nullopt;
  }
}

std::optional<ByteArray> Frame(std::string_view text) {
  try {
    return MakeFrame(text);
  } catch (const HexTextError&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string_view delimiter = " ";
  switch (data[0] % 8) {
    case 5:
      delimiter = {};
      break;
    case 6:
    case 7: {
      const std::size_t n = std::min<std::size_t>(data[0] % 8 - 5U, input.size());
      delimiter = input.substr(0, n);
      input.remove_prefix(n);
      break;
    }
    default:
      break;
  }

  const std::optional<ByteArray> bytes = Parse(input, delimiter);
  if (bytes) {
    FUZZ_REQUIRE(!bytes->empty());
    const std::string dump = GetHEXString(*bytes);
    FUZZ_REQUIRE(dump.size() == bytes->size() * 3 - 1);
    FUZZ_REQUIRE(Parse(dump, " ") == bytes);
  }
  if (delimiter == " ") {
    // MakeFrame reads the text exactly as GetByteArrForHexString does with a blank.
    const std::optional<ByteArray> frame = Frame(input);
    FUZZ_REQUIRE(frame.has_value() == bytes.has_value());
    if (frame) {
      FUZZ_REQUIRE(frame->size() == bytes->size() + 2);
      FUZZ_REQUIRE(std::equal(bytes->begin(), bytes->end(), frame->begin()));
      if (frame->size() <= 32767) FUZZ_REQUIRE(CheckCRC(*frame, static_cast<std::int16_t>(frame->size())));
    }
  }
  return 0;
}
