/*
 * Turns a sent request into a ReplyExpectation, then judges the received bytes (the take) against
 * it. EchoLength measures an adapter's copy of the request at the take's start. FindFrom slides
 * from an offset, testing station, function, byte count, length and CRC at each position.
 * FindReply searches after the echo and, for a single write, falls back to the echo itself.
 * BeginsAnswer says whether a take with no answer may still grow into one.
 */
#include "protocol/ReplyFrame.h"

#include <algorithm>

#include "protocol/Module1.h"

namespace tq70::Module1 {
namespace {

constexpr std::size_t kRequestLength = 8;  // station, function, register, count or value, CRC
constexpr std::size_t kReadHeader = 3;     // station, function, byte count
constexpr std::size_t kCrcLength = 2;
constexpr std::size_t kWriteReplyLength = 8;
constexpr std::uint16_t kMaxReadCount = 125;  // the most registers one 03 request may ask

bool CrcGood(std::span<const std::uint8_t> frame) {
  if (frame.size() < kCrcLength + 1) return false;
  const std::size_t body = frame.size() - kCrcLength;
  const std::uint16_t crc = Crc16(frame.data(), body);
  return frame[body] == (crc & 0xFFU) && frame[body + 1] == (crc >> 8);
}

bool StationAnswers(std::uint8_t expected, std::uint8_t got) {
  return expected == kBroadcastStation || expected == got;
}

std::optional<FoundReply> FindFrom(const ReplyExpectation& expected, std::span<const std::uint8_t> take,
                                   std::size_t first) {
  const std::size_t normal = expected.ReplyLength();
  // Stops once fewer than five bytes remain, the shortest frame; this also keeps the reads at i +
  // 1 and i + 2 inside the take.
  for (std::size_t i = first; i + kExceptionLength <= take.size(); ++i) {
    const std::uint8_t station = take[i];
    const std::uint8_t function = take[i + 1];
    if (!StationAnswers(expected.station, station)) continue;
    if (function == expected.function) {
      // A read reply whose byte count is not twice the registers asked is skipped before any CRC
      // is computed: 8 registers need 16.
      if (expected.function == kReadHoldingRegisters && take[i + 2] != 2U * expected.count) continue;
      if (i + normal <= take.size() && CrcGood(take.subspan(i, normal))) return FoundReply{i, normal, false, 0};
    } else if (function == (expected.function | kExceptionFlag)) {
      if (CrcGood(take.subspan(i, kExceptionLength))) return FoundReply{i, kExceptionLength, true, take[i + 2]};
    }
  }
  return std::nullopt;
}

}  // namespace

std::size_t ReplyExpectation::ReplyLength() const {
  // Example: 8 registers give 3 + 16 + 2 = 21 bytes.
  if (function == kReadHoldingRegisters) return kReadHeader + 2U * count + kCrcLength;
  return kWriteReplyLength;
}

std::optional<ReplyExpectation> ExpectationOf(std::span<const std::uint8_t> request) {
  if (request.size() < kRequestLength || !CrcGood(request)) return std::nullopt;
  ReplyExpectation e;
  e.request.assign(request.begin(), request.end());
  e.station = request[0];
  e.function = request[1];
  switch (e.function) {
    case kReadHoldingRegisters:
      e.count = static_cast<std::uint16_t>(request[4] << 8 | request[5]);
      // The count is big-endian in bytes 4 and 5; a read of 0 or more than 125 registers gets no
      // expectation.
      if (request.size() != kRequestLength || e.count == 0 || e.count > kMaxReadCount) return std::nullopt;
      return e;
    case kWriteSingleRegister:
      if (request.size() != kRequestLength) return std::nullopt;
      return e;
    // A multiple-register write is taken at any length of eight or more, since its size grows with
    // its words.
    case kWriteMultipleRegisters:
      return e;
    default:
      return std::nullopt;
  }
}

std::size_t EchoLength(const ReplyExpectation& expected, std::span<const std::uint8_t> take) {
  const auto& request = expected.request;
  const auto differs = std::mismatch(request.begin(), request.end(), take.begin(), take.end());
  const auto same = static_cast<std::size_t>(differs.first - request.begin());
  // A take that matches the request for a while and then differs is no echo: it gives 0, and the
  // whole take is searched.
  return same == request.size() || same == take.size() ? same : 0;
}

std::optional<FoundReply> FindReply(const ReplyExpectation& expected, std::span<const std::uint8_t> take) {
  const std::size_t echo = EchoLength(expected, take);
  // Searching from after the echo keeps a single write's echo, itself a well-formed reply, from
  // passing as the answer when a real one follows.
  if (auto found = FindFrom(expected, take, echo)) return found;
  // A write of one register is answered by its own copy: when nothing follows the echo,
  // the copy is the answer (the module's, or an echo of a silent one: the two look alike).
  if (echo > 0 && expected.function == kWriteSingleRegister) return FindFrom(expected, take, 0);
  return std::nullopt;
}

bool BeginsAnswer(const ReplyExpectation& expected, std::span<const std::uint8_t> take) {
  const auto rest = take.subspan(EchoLength(expected, take));
  if (rest.empty()) return true;
  if (!StationAnswers(expected.station, rest[0])) return false;
  if (rest.size() == 1) return true;
  if (rest[1] == (expected.function | kExceptionFlag)) return rest.size() < kExceptionLength;
  if (rest[1] != expected.function) return false;
  if (expected.function == kReadHoldingRegisters && rest.size() > 2 && rest[2] != 2U * expected.count) return false;
  // Once the rest reaches the full reply length without being an answer, it cannot become one.
  return rest.size() < expected.ReplyLength();
}

bool CouldAnswerBoth(const ReplyExpectation& earlier, const ReplyExpectation& next) {
  const bool stations = earlier.station == kBroadcastStation || next.station == kBroadcastStation ||
                        earlier.station == next.station;
  return stations && earlier.function == next.function;
}

}  // namespace tq70::Module1
