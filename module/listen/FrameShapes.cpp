/*
 * Derives from a frame's first bytes the lengths it may have for each public function code.
 * LengthsOf gives up to two candidates, a request's and a reply's, and `more` says how many bytes
 * a byte-count length still needs. The cutter tries these lengths against CrcHolds.
 * IsRequestShape, Answers and ReplyLengthFor then tell requests from replies and pair them, and
 * RangeOf reads the register range a request names.
 */
#include "module/listen/FrameShapes.h"

#include <algorithm>

#include "protocol/Module1.h"
#include "protocol/ReplyFrame.h"

namespace tq70::listen {
namespace {

using Module1::kExceptionFlag;

// The public function codes, by the shape of their frames.
enum Function : std::uint8_t {
  kReadCoils = 0x01,
  kReadDiscreteInputs = 0x02,
  kReadHolding = 0x03,
  kReadInput = 0x04,
  kWriteCoil = 0x05,
  kWriteRegister = 0x06,
  kReadExceptionStatus = 0x07,
  kDiagnostics = 0x08,
  kEventCounter = 0x0B,
  kEventLog = 0x0C,
  kWriteCoils = 0x0F,
  kWriteRegisters = 0x10,
  kReportServerId = 0x11,
  kReadFileRecord = 0x14,
  kWriteFileRecord = 0x15,
  kMaskWrite = 0x16,
  kReadWriteRegisters = 0x17,
  kReadFifo = 0x18,
};

constexpr std::size_t kFixed = 8;         // station, function, two words, CRC
constexpr std::size_t kCounted = 5;       // station, function, byte count, CRC (+ the bytes)
// The byte count sits at offset 6, after the two-byte first address and quantity, so a write of 4
// registers (8 data bytes) is 9 + 8 = 17 bytes.
constexpr std::size_t kBlockWrite = 9;    // station, function, first, count, byte count, CRC (+ the bytes)
constexpr std::size_t kBare = 4;          // station, function, CRC
constexpr std::size_t kExceptionLength = Module1::kExceptionLength;

// head[at] as a byte count once the head reaches it; otherwise the bytes still needed.
void Counted(FrameLengths& f, std::span<const std::uint8_t> head, std::size_t at, std::size_t base) {
  // With `at` 2 and a two-byte head, `more` becomes 3. Once that byte arrives, a count of 6 gives
  // 5 + 6 = 11.
  if (head.size() > at) {
    f.Add(base + head[at]);
  } else {
    // The max keeps the larger need when two counted lengths wait, as function 0x17 does at
    // offsets 2 and 10.
    f.more = std::max(f.more, at + 1);
  }
}

}  // namespace

void FrameLengths::Add(std::size_t n) {
  // A length over 256 cannot be a frame, so a spoiled count gives no candidate instead of a huge
  // one.
  if (n > kLongestFrame) return;
  for (std::size_t i = 0; i < count; ++i)
    if (lengths[i] == n) return;
  // Equal lengths are added once, and a third distinct length would be dropped.
  if (count < 2) lengths[count++] = n;
}

FrameLengths LengthsOf(std::span<const std::uint8_t> head) {
  FrameLengths f;
  // Without the function code nothing is known yet, so the head must reach two bytes.
  if (head.size() < 2) {
    f.more = 2;
    return f;
  }
  const std::uint8_t function = head[1];
  // Any function with the exception bit is an exception reply, whose length is fixed whatever the
  // low bits are.
  if ((function & kExceptionFlag) != 0) {
    f.Add(kExceptionLength);
    return f;
  }
  switch (function) {
    // An 8-byte request, or a reply of 5 plus the count at offset 2: a count of 4 gives 9.
    case kReadCoils:
    case kReadDiscreteInputs:
    case kReadHolding:
    case kReadInput:
      f.Add(kFixed);
      Counted(f, head, 2, kCounted);
      break;
    case kWriteCoil:
    case kWriteRegister:
    case kDiagnostics:
      f.Add(kFixed);
      break;
    case kReadExceptionStatus:
      // The request is bare, and the reply adds one status byte, giving 5.
      f.Add(kBare);
      f.Add(kCounted);
      break;
    case kEventCounter:
      f.Add(kBare);
      f.Add(kFixed);
      break;
    case kEventLog:
    case kReportServerId:
      f.Add(kBare);
      Counted(f, head, 2, kCounted);
      break;
    case kWriteCoils:
    case kWriteRegisters:
      f.Add(kFixed);
      Counted(f, head, 6, kBlockWrite);
      break;
    case kReadFileRecord:
    case kWriteFileRecord:
      Counted(f, head, 2, kCounted);
      break;
    case kMaskWrite:
      // Address, AND mask and OR mask, two bytes each, make 10 in both directions.
      f.Add(10);
      break;
    case kReadWriteRegisters:
      Counted(f, head, 2, kCounted);
      // The request's write byte count follows the read start, read quantity, write start and
      // write quantity at offset 10: 13 plus that count.
      Counted(f, head, 10, 13);
      break;
    case kReadFifo:
      f.Add(6);
      if (head.size() > 3) {
        // The reply's two-byte count at offsets 2 and 3 covers everything between it and the CRC:
        // a value of 6 gives 12.
        f.Add(6 + static_cast<std::size_t>(head[2] << 8 | head[3]));
      } else {
        f.more = std::max<std::size_t>(f.more, 4);
      }
      break;
    default:
      // With no length at all, the cutter can only resync on a silence or a later good frame.
      f.known = false;
      break;
  }
  return f;
}

bool CrcHolds(std::span<const std::uint8_t> frame) {
  if (frame.size() < kCrcBytes + 1) return false;
  const std::size_t body = frame.size() - kCrcBytes;
  const std::uint16_t crc = Module1::Crc16(frame.data(), body);
  // The CRC is stored low byte first. A frame of fewer than three bytes has no body and never
  // holds.
  return frame[body] == (crc & 0xFFU) && frame[body + 1] == (crc >> 8);
}

bool IsException(std::span<const std::uint8_t> frame) {
  // The exact length is required, so a longer frame whose function has the top bit set is not
  // taken as an exception.
  return frame.size() == kExceptionLength && (frame[1] & kExceptionFlag) != 0;
}

bool IsRequestShape(std::span<const std::uint8_t> frame) {
  if (frame.size() < kShortestFrame || IsException(frame)) return false;
  switch (frame[1]) {
    case kReadCoils:
    case kReadDiscreteInputs:
    case kReadHolding:
    case kReadInput:
    case kWriteCoil:
    case kWriteRegister:
    case kDiagnostics:
      return frame.size() == kFixed;
    case kReadExceptionStatus:
    case kEventCounter:
    case kEventLog:
    case kReportServerId:
      return frame.size() == kBare;
    case kWriteCoils:
    case kWriteRegisters:
      // The size check before frame[6] keeps the read inside a short frame.
      return frame.size() > 6 && frame.size() == kBlockWrite + frame[6];
    case kReadFileRecord:
    case kWriteFileRecord:
      return frame.size() == kCounted + frame[2];
    case kMaskWrite:
      return frame.size() == 10;
    case kReadWriteRegisters:
      return frame.size() > 10 && frame.size() == 13U + frame[10];
    case kReadFifo:
      return frame.size() == 6;
    default:
      // An unknown function is taken for a request, so the next frame of that function can be
      // paired as its reply.
      return true;  // a function these rules do not follow: the first frame of a pair asks
  }
}

bool Answers(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply) {
  if (request.size() < kShortestFrame || reply.size() < kShortestFrame) return false;
  // A request to the broadcast station accepts a reply from any station.
  if (request[0] != Module1::kBroadcastStation && request[0] != reply[0]) return false;
  // For an exception of the request's function, only its length decides.
  if (reply[1] == (request[1] | kExceptionFlag)) return reply.size() == kExceptionLength;
  if (reply[1] != request[1]) return false;
  switch (request[1]) {
    case kReadCoils:
    case kReadDiscreteInputs: {
      // The quantity is in bits, rounded up to bytes: 10 coils need 2 bytes, a 7-byte reply.
      const unsigned bits = static_cast<unsigned>(request[4] << 8 | request[5]);
      return reply.size() == kCounted + reply[2] && reply[2] == (bits + 7) / 8;
    }
    case kReadHolding:
    case kReadInput: {
      const unsigned words = static_cast<unsigned>(request[4] << 8 | request[5]);
      // 3 registers need 6 bytes, an 11-byte reply.
      return reply.size() == kCounted + reply[2] && reply[2] == 2 * words;
    }
    case kWriteCoil:
    case kWriteRegister:
    case kDiagnostics:
    case kMaskWrite:
      // These replies echo the request byte for byte.
      return std::equal(request.begin(), request.end(), reply.begin(), reply.end());
    case kWriteCoils:
    case kWriteRegisters:
      // The reply repeats station, function, address and quantity, the first six bytes, in 8
      // bytes.
      return reply.size() == kFixed && std::equal(request.begin(), request.begin() + 6, reply.begin());
    default:  // any other frame of the function, but not a copy of the request
      // A copy is the request repeated, not an answer.
      return !std::equal(request.begin(), request.end(), reply.begin(), reply.end());
  }
}

std::optional<std::size_t> ReplyLengthFor(std::span<const std::uint8_t> request, std::span<const std::uint8_t> head) {
  if (request.size() < kFixed || head.size() < 2) return std::nullopt;
  if (request[0] != Module1::kBroadcastStation && request[0] != head[0]) return std::nullopt;
  if (head[1] == (request[1] | kExceptionFlag)) return kExceptionLength;
  if (head[1] != request[1]) return std::nullopt;
  switch (request[1]) {
    case kReadHolding:
    case kReadInput: {
      const std::size_t bytes = 2U * static_cast<std::size_t>(request[4] << 8 | request[5]);
      // The count byte must equal what the request asked for: 2 registers give 4 and a 9-byte
      // reply. A head of only two bytes gives nothing yet, and the caller falls back to LengthsOf.
      if (head.size() < 3 || head[2] != bytes) return std::nullopt;
      return kCounted + bytes;
    }
    case kWriteCoil:
    case kWriteRegister:
    case kWriteCoils:
    case kWriteRegisters:
      return kFixed;
    default:
      return std::nullopt;
  }
}

RegisterRange RangeOf(std::span<const std::uint8_t> request) {
  // A frame too short for address and quantity gives count 0.
  if (request.size() < kFixed) return {};
  const auto first = static_cast<std::uint16_t>(request[2] << 8 | request[3]);
  switch (request[1]) {
    case kReadHolding:
    case kReadInput:
    case kWriteRegisters:
      return {first, static_cast<std::uint16_t>(request[4] << 8 | request[5])};
    case kWriteRegister:
      // A single write names one register at its address.
      return {first, 1};
    default:
      return {};
  }
}

}  // namespace tq70::listen
