#pragma once
// What the first bytes of a Modbus RTU frame say about its length, as a request and as a
// reply, for the public function codes; and whether a frame is shaped as a request and
// whether one frame answers another. A frame cutter that cannot trust the silences it sees
// cuts by these lengths and the CRC.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tq70::listen {

inline constexpr std::size_t kShortestFrame = 4;  // station, function, CRC
inline constexpr std::size_t kLongestFrame = 256;
inline constexpr std::size_t kCrcBytes = 2;

// The lengths a frame beginning with `head` may have: up to two (a request's and a
// reply's). A length the head is still too short to tell is left out and `more` says how
// many bytes would tell it. An unknown function code gives no length (`known` false).
struct FrameLengths {
  std::size_t lengths[2] = {0, 0};
  std::size_t count = 0;
  std::size_t more = 0;  // bytes the head must reach before every length is known; 0: known
  bool known = true;     // the function code is one these rules follow

  void Add(std::size_t n);
};
FrameLengths LengthsOf(std::span<const std::uint8_t> head);

// True when the last two bytes are the CRC of the ones before (at least one of those).
bool CrcHolds(std::span<const std::uint8_t> frame);

// A whole frame with a good CRC that has a request's shape for its function (a read's
// eight bytes, a block write's byte count...).
bool IsRequestShape(std::span<const std::uint8_t> frame);
// Whether `reply` (a whole frame with a good CRC) answers `request`: the same station
// (any for a request to station 0, which the module answers under its own address), the
// same function or its exception, and the reply's shape for that request.
bool Answers(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply);
// The length of the reply to `request` that `head` begins (its station, its function or
// the exception, and for a read the byte count the request makes); nothing when head
// cannot begin that reply or the function gives no length to expect.
std::optional<std::size_t> ReplyLengthFor(std::span<const std::uint8_t> request, std::span<const std::uint8_t> head);
// An exception reply: the function's top bit set.
bool IsException(std::span<const std::uint8_t> frame);

// The register range a request of function 03, 04, 06, 10 names (first, count); count 0
// for other functions.
struct RegisterRange {
  std::uint16_t first = 0;
  std::uint16_t count = 0;
};
RegisterRange RangeOf(std::span<const std::uint8_t> request);

}  // namespace tq70::listen
