#pragma once
// Which bytes of a take answer a request, by the Modbus RTU rule: the request's station
// (any station for a request to station 0, since the module answers under its own
// address), the same function (or the function with 0x80 set: an exception), the length
// the function gives and a good CRC. Bytes around the answer (line noise, an RS-485
// adapter's echo of our own request, a second reply) are not part of it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/ByteArray.h"

namespace tq70::Module1 {

inline constexpr std::uint8_t kBroadcastStation = 0;
inline constexpr std::uint8_t kFirstStation = 1;  // the stations a module may have
inline constexpr std::uint8_t kLastStation = 247;
// The one range rule for station addresses, for the window, the profiles and tq70ctl:
// an address a module may be given, and one a request may go to (0 reaches the single
// module on a line, whatever its address).
template <typename Number>
constexpr bool IsModuleStation(Number n) { return n >= kFirstStation && n <= kLastStation; }
template <typename Number>
constexpr bool IsRequestStation(Number n) { return n >= kBroadcastStation && n <= kLastStation; }
// The two ranges as the faces write them, first and last joined by `joint`: "1 to 247",
// "1~247", "0~247".
inline std::string ModuleStationRange(std::string_view joint) {
  return std::to_string(kFirstStation) + std::string(joint) + std::to_string(kLastStation);
}
inline std::string RequestStationRange(std::string_view joint) {
  return std::to_string(kBroadcastStation) + std::string(joint) + std::to_string(kLastStation);
}
inline constexpr std::uint8_t kExceptionFlag = 0x80;
inline constexpr std::uint8_t kReadHoldingRegisters = 0x03;
inline constexpr std::uint8_t kWriteSingleRegister = 0x06;
inline constexpr std::uint8_t kWriteMultipleRegisters = 0x10;

// What a request frame lets us expect back.
struct ReplyExpectation {
  std::uint8_t station = 0;   // kBroadcastStation: any station may answer
  std::uint8_t function = 0;  // 03, 06 or 10
  std::uint16_t count = 0;    // registers asked, for function 03
  ByteArray request;          // the frame sent: an adapter's echo of it is no answer

  // Bytes of a complete normal reply: 5 + 2 x count for 03, 8 for 06 and 10.
  std::size_t ReplyLength() const;
  // The longest reply the request can get (the normal one; an exception is shorter).
  std::size_t LongestReply() const { return ReplyLength(); }
};

inline constexpr std::size_t kExceptionLength = 5;

// The Modbus exception codes a module may answer with, named in both of the project's
// languages (the window names only the first four).
struct ExceptionNaming {
  std::uint8_t code;
  const char* english;
  const char* chinese;  // empty: the window gives the code alone
};
inline constexpr ExceptionNaming kExceptionNames[] = {
    {1, "illegal function", "非法功能"},
    {2, "illegal data address", "非法数据地址"},
    {3, "illegal data value", "非法数据值"},
    {4, "server device failure", "从站设备故障"},
    {6, "server device busy", ""},
};

// The expectation of a well-formed request frame (station, function 03/06/10, CRC);
// nothing for a frame this rule cannot follow.
std::optional<ReplyExpectation> ExpectationOf(std::span<const std::uint8_t> request);

struct FoundReply {
  std::size_t offset = 0;  // first byte of the answer within the take
  std::size_t length = 0;
  bool exception = false;
  std::uint8_t exceptionCode = 0;  // Modbus exception code when exception is true

  std::span<const std::uint8_t> In(std::span<const std::uint8_t> take) const {
    return take.subspan(offset, length);
  }
};

// How many bytes at the start of the take repeat the request just sent: a two-wire
// adapter's echo, whole, or as much of it as has come when the take is a beginning of
// it.
std::size_t EchoLength(const ReplyExpectation& expected, std::span<const std::uint8_t> take);

// The first frame in the take, after the echo, that answers the expectation, or nothing.
// A write of one register is answered by its own copy: with nothing after the echo, the
// copy itself is the answer.
std::optional<FoundReply> FindReply(const ReplyExpectation& expected, std::span<const std::uint8_t> take);

// Whether a take that holds no answer is the beginning of one: after the echo, nothing
// yet or the first bytes of a normal or exception answer (station, function, byte
// count). The rest of such a take may still come while the request's time runs.
bool BeginsAnswer(const ReplyExpectation& expected, std::span<const std::uint8_t> take);

// Whether an answer to `earlier` would pass for an answer to `next` (same function, a
// station both may hear): a late answer to an unanswered request must not reach the next
// such request.
bool CouldAnswerBoth(const ReplyExpectation& earlier, const ReplyExpectation& next);

}  // namespace tq70::Module1
