// Reply matching on arbitrary requests and takes, held against a plain reading of the
// Modbus RTU rule written here on its own: the first position in the take where a frame
// starts that carries the request's station (any for station 0), its function with the
// length the function gives (03: 5 + 2 x registers asked, 06 and 10: 8) or the function
// with 0x80 set in 5 bytes, and a good CRC; the search starts after an echo of the
// request at the take's start (the whole request, or the whole take when the take is a
// beginning of it), except that a write of one register is answered by its own copy.
// A take without an answer begins one when, after the echo, it is empty or a strict
// beginning of a normal or exception answer (station, function, byte count).
//
// Input: one byte giving the request's length n, n request bytes (framed with their CRC
// here when the byte's top bit is set), then the take.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz/FuzzCheck.h"
#include "fuzz/ReferenceCrc.h"
#include "protocol/Module1.h"
#include "protocol/ReplyFrame.h"

using namespace tq70;

namespace {

using fuzz::BitwiseCrc;

bool Sound(const std::uint8_t* p, std::size_t n) {
  if (n < 3) return false;
  const std::uint16_t crc = BitwiseCrc(p, n - 2);
  return p[n - 2] == (crc & 0xFF) && p[n - 1] == (crc >> 8);
}

struct Plain {
  std::size_t offset, length;
  bool exception;
};

std::size_t PlainEcho(const ByteArray& request, const ByteArray& take) {
  std::size_t same = 0;
  while (same < request.size() && same < take.size() && request[same] == take[same]) ++same;
  return same == request.size() || same == take.size() ? same : 0;
}

std::optional<Plain> PlainFindFrom(const ByteArray& request, const ByteArray& take, std::size_t first) {
  const std::uint8_t station = request[0], function = request[1];
  const std::size_t count = static_cast<std::size_t>(request[4] << 8 | request[5]);
  const std::size_t normal = function == 0x03 ? 5 + 2 * count : 8;
  for (std::size_t i = first; i < take.size(); ++i) {
    if (station != 0 && take[i] != station) continue;
    if (i + 1 >= take.size()) break;
    if (take[i + 1] == function && i + normal <= take.size() && (function != 0x03 || take[i + 2] == 2 * count) &&
        Sound(&take[i], normal))
      return Plain{i, normal, false};
    if (take[i + 1] == (function | 0x80) && i + 5 <= take.size() && Sound(&take[i], 5)) return Plain{i, 5, true};
  }
  return std::nullopt;
}

std::optional<Plain> PlainFind(const ByteArray& request, const ByteArray& take) {
  const std::size_t echo = PlainEcho(request, take);
  if (const auto found = PlainFindFrom(request, take, echo)) return found;
  if (echo > 0 && request[1] == 0x06) return PlainFindFrom(request, take, 0);
  return std::nullopt;
}

bool PlainBegins(const ByteArray& request, const ByteArray& take) {
  const std::uint8_t station = request[0], function = request[1];
  const std::size_t count = static_cast<std::size_t>(request[4] << 8 | request[5]);
  const std::size_t normal = function == 0x03 ? 5 + 2 * count : 8;
  const ByteArray rest(take.begin() + static_cast<std::ptrdiff_t>(PlainEcho(request, take)), take.end());
  if (rest.empty()) return true;
  if (station != 0 && rest[0] != station) return false;
  if (rest.size() == 1) return true;
  if (rest[1] == (function | 0x80)) return rest.size() < 5;
  if (rest[1] != function) return false;
  if (function == 0x03 && rest.size() >= 3 && rest[2] != 2 * count) return false;
  return rest.size() < normal;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool frameIt = (data[0] & 0x80) != 0;
  const std::size_t n = data[0] & 0x1F;
  if (size < 1 + n) return 0;
  ByteArray request(data + 1, data + 1 + n);
  if (frameIt) {
    const std::uint16_t crc = BitwiseCrc(request.data(), request.size());
    request.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    request.push_back(static_cast<std::uint8_t>(crc >> 8));
  }
  const ByteArray take(data + 1 + n, data + size);

  const auto expected = Module1::ExpectationOf(request);
  if (!expected) return 0;
  // What the rule accepts as a request: a sound frame of function 03 (8 bytes, 1..125
  // registers), 06 (8 bytes) or 10.
  FUZZ_REQUIRE(Sound(request.data(), request.size()));
  FUZZ_REQUIRE(request[1] == 0x03 || request[1] == 0x06 || request[1] == 0x10);

  const auto found = Module1::FindReply(*expected, take);
  const auto plain = PlainFind(request, take);
  FUZZ_REQUIRE(found.has_value() == plain.has_value());
  FUZZ_REQUIRE(Module1::EchoLength(*expected, take) == PlainEcho(request, take));
  if (!found) {
    FUZZ_REQUIRE(Module1::BeginsAnswer(*expected, take) == PlainBegins(request, take));
    return 0;
  }
  FUZZ_REQUIRE(found->offset == plain->offset);
  FUZZ_REQUIRE(found->length == plain->length);
  FUZZ_REQUIRE(found->exception == plain->exception);
  FUZZ_REQUIRE(found->offset + found->length <= take.size());
  if (found->exception) FUZZ_REQUIRE(found->exceptionCode == take[found->offset + 2]);
  return 0;
}
